/*
 * Registers the two runtime list classes and gives C++ code a way in and out of them. The
 * registrars attach the count and index methods, make wraps a vector in a new instance, and
 * stringsOf and objectsOf unwrap an object received through the runtime. The items are const once
 * constructed, so the methods read them without a lock.
 */
#include "platform/mail/lists.h"

namespace mail {
namespace {

void addStringListMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](StringList& self, objc::SEL) {
    return static_cast<unsigned long>(self.items().size());
  }));
  objc::addMethod(&cls, objc::sel("stringAtIndex:"),
                  objc::imp([](StringList& self, objc::SEL, unsigned long index) {
                    // With 2 items, indexes 0 and 1 answer a text and index 2 already counts as
                    // past the end.
                    return index < self.items().size() ? self.items()[index] : std::string();
                  }));
}

void addObjectListMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ObjectList& self, objc::SEL) {
    return static_cast<unsigned long>(self.items().size());
  }));
  objc::addMethod(&cls, objc::sel("objectAtIndex:"),
                  objc::imp([](ObjectList& self, objc::SEL, unsigned long index) {
                    return index < self.items().size() ? self.items()[index] : objc::Id();
                  }));
  objc::addMethod(&cls, objc::sel("firstObject"), objc::imp([](ObjectList& self, objc::SEL) {
    return self.items().empty() ? objc::Id() : self.items().front();
  }));
}

const objc::ClassRegistrar kStringListRegistrar{{.name = kStringListClassName,
                                                 .factory = objc::instanceFactory<StringList>(),
                                                 .setup = &addStringListMethods}};
const objc::ClassRegistrar kObjectListRegistrar{{.name = kObjectListClassName,
                                                 .factory = objc::instanceFactory<ObjectList>(),
                                                 .setup = &addObjectListMethods}};

// One template serves both lists; if constexpr drops the branch that does not fit, since a
// std::string has no description() to call.
template <class Items>
std::string describe(const Items& items) {
  std::string text = "(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += i == 0 ? "\n    " : ",\n    ";
    if constexpr (std::is_same_v<typename Items::value_type, std::string>) {
      text += items[i];
    } else {
      text += items[i] ? items[i]->description() : std::string("(null)");
    }
  }
  // Items a and b come out on indented lines of their own, with a comma after a and the closing
  // parenthesis on a last line; an empty list gives just ().
  text += items.empty() ? ")" : "\n)";
  return text;
}

}  // namespace

std::shared_ptr<StringList> StringList::make(std::vector<std::string> items) {
  return std::make_shared<StringList>(objc::getClass(kStringListClassName), std::move(items));
}

std::string StringList::description() const {
  return describe(items_);
}

std::shared_ptr<ObjectList> ObjectList::make(std::vector<objc::Id> items) {
  return std::make_shared<ObjectList>(objc::getClass(kObjectListClassName), std::move(items));
}

std::string ObjectList::description() const {
  return describe(items_);
}

// The cast yields null for nil and for a foreign type alike, so both end in the empty result. The
// texts are copied out and outlive the list.
std::vector<std::string> stringsOf(const objc::Id& list) {
  const auto* strings = dynamic_cast<const StringList*>(list.get());
  return strings != nullptr ? strings->items() : std::vector<std::string>();
}

std::vector<objc::Id> objectsOf(const objc::Id& list) {
  const auto* objects = dynamic_cast<const ObjectList*>(list.get());
  return objects != nullptr ? objects->items() : std::vector<objc::Id>();
}

}  // namespace mail
