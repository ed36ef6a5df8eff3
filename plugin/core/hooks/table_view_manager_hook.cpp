// TableViewManager_MRP: marks the current thread while the client selects messages in the
// message list or runs its delete-key handler, so that the viewer and the sidebar can tell a
// selection the client makes from one the user makes.

#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/hooks/thread_marks.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;

void selectMessages(objc::Object& self, SEL, Id messages, bool scrollIfNeeded) {
  const ScopedThreadMark mark(kQVLSelectingMessagesKey, messages);
  objc::send<void(Id, bool)>(&self, "MRP__selectMessages:scrollIfNeeded:", messages,
                             scrollIfNeeded);
}

void deleteKeyPressed(objc::Object& self, SEL) {
  const ScopedThreadMark mark(kQVLAmDeletingMessagesKey, BoxedValue::number(true));
  objc::send<void>(&self, "MRP_deleteKeyPressed");
}

const objc::ClassRegistrar kTableViewManagerHook{
    {.name = "TableViewManager_MRP", .superclass = "MRPSwizzle", .setup = [](objc::Class& cls) {
       addLoadStep(cls, objc::imp([](objc::Class& provider, SEL) { swizzle(provider); }));
       objc::addMethod(&cls, objc::sel("_selectMessages:scrollIfNeeded:"),
                       objc::imp(&selectMessages));
       objc::addMethod(&cls, objc::sel("deleteKeyPressed"), objc::imp(&deleteKeyPressed));
     }}};

}  // namespace
}  // namespace qv::core
