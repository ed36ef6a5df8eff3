/*
 * Wraps the client's two selection methods so that a pick in a conversation is also announced
 * through the notification center. When the hook class loads, conversationMethodTest chooses which
 * wrapper is grafted for the running release, or none at all. The chosen wrapper calls the
 * client's method, then sends quorvellaSelectNewMessageAtIndex: to the same object, which posts
 * the notice with its own address as text.
 */
#include "plugin/core/hooks/conversation_view_controller_hook.h"

#include <cstdio>
#include <string>

#include "platform/foundation/notification_center.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/os_version.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;

constexpr const char* kConversationSelector = "conversationView:didSelectIndex:";
constexpr const char* kCollectionSelector = "collectionView:didSelectIndex:";
constexpr const char* kSelectNewSelector = "quorvellaSelectNewMessageAtIndex:";

// The posting object's address, as the user info cannot carry the object itself.
std::string addressText(const objc::Object& object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&object));
  return text;
}

// The index is not passed on: observers get a null object and only the sender's address, so they
// must look up the selection themselves.
void selectNewMessage(objc::Object& self, SEL, unsigned long) {
  ns::NotificationCenter::defaultCenter().post(kMRPMessageSelectionChangedNotification, nullptr,
                                               ns::Dictionary{{"sender", addressText(self)}});
}

// The client's selection method first, then the notice.
const objc::Imp* selectionHook(const char* original) {
  // The lambda keeps the bare pointer, so the name must outlive the hook; the callers pass string
  // literals.
  return objc::imp([original](objc::Object& self, SEL, Id view, unsigned long index) {
    objc::send<void(Id, unsigned long)>(&self, original, view, index);
    objc::send<void(unsigned long)>(&self, kSelectNewSelector, index);
  });
}

void load(objc::Class& provider, SEL) {
  if (const auto test = conversationMethodTest(MRPOSVersion())) {
    swizzleWithMethodsPassingTest(provider, &*test);
  }
}

const objc::ClassRegistrar kConversationHook{
    {.name = kConversationHookClass, .superclass = "MRPSwizzle", .setup = [](objc::Class& cls) {
       addLoadStep(cls, objc::imp(&load));
       objc::addMethod(&cls, objc::sel(kConversationSelector),
                       selectionHook("MRP_conversationView:didSelectIndex:"));
       objc::addMethod(&cls, objc::sel(kCollectionSelector),
                       selectionHook("MRP_collectionView:didSelectIndex:"));
       objc::addMethod(&cls, objc::sel(kSelectNewSelector), objc::imp(&selectNewMessage));
     }}};

}  // namespace

// Release 10 yields 1 for the collection selector and a skip for the conversation one; release 12
// yields no test, and load then grafts nothing.
std::optional<MethodTest> conversationMethodTest(long release) {
  if (release > 11) return std::nullopt;
  return [release](std::string_view selector) -> long {
    if (selector == kConversationSelector) return release <= 9 ? 1 : kMethodTestSkip;
    if (selector == kCollectionSelector) return release <= 9 ? kMethodTestSkip : 1;
    return 1;
  };
}

}  // namespace qv::core
