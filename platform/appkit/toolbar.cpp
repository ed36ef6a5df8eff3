/*
 * Stores a toolbar as an ordered list of identifier strings and exposes it to the runtime. Item
 * objects are not kept: the items method builds them from the strings on request, while insertion
 * and removal edit the strings alone. Insertion pulls a bad index into range, whereas removal
 * ignores it.
 */
#include "platform/appkit/toolbar.h"

#include "platform/appkit/object_factory.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// A carrier for one identifier, readable through itemIdentifier. It has no link back to its
// toolbar.
class ToolbarItem final : public objc::Object {
 public:
  explicit ToolbarItem(objc::Class* cls) noexcept : Object(cls) {}
  std::string identifier;
};

void addToolbarMethods(objc::Class& cls) {
  // Each call makes fresh items in toolbar order, so two calls return different objects for the
  // same position; compare items by identifier, not by pointer. An array fetched earlier does not
  // follow later insertions or removals.
  objc::addMethod(&cls, objc::sel("items"), objc::imp([](Toolbar& self, SEL) -> Id {
    std::vector<Id> items;
    for (const auto& identifier : self.identifiers()) {
      auto item = makeObject<ToolbarItem>(kToolbarItemClass);
      item->identifier = identifier;
      items.push_back(item);
    }
    return ns::ArrayObject::make(std::move(items));
  }));
  objc::addMethod(&cls, objc::sel("insertItemWithItemIdentifier:atIndex:"),
                  objc::imp([](Toolbar& self, SEL, std::string identifier, long index) {
                    self.insertItem(std::move(identifier), index);
                  }));
  objc::addMethod(&cls, objc::sel("removeItemAtIndex:"),
                  objc::imp([](Toolbar& self, SEL, long index) { self.removeItemAtIndex(index); }));
}

const objc::ClassRegistrar kToolbarRegistrar{{.name = kToolbarClass,
                                              .factory = objc::instanceFactory<Toolbar>(),
                                              .setup = &addToolbarMethods}};
const objc::ClassRegistrar kToolbarItemRegistrar{
    {.name = kToolbarItemClass,
     .factory = objc::instanceFactory<ToolbarItem>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("itemIdentifier"),
                       objc::imp([](ToolbarItem& self, SEL) { return self.identifier; }));
     }}};

}  // namespace

std::shared_ptr<Toolbar> Toolbar::make(std::vector<std::string> identifiers) {
  auto toolbar = makeObject<Toolbar>(kToolbarClass);
  if (toolbar) toolbar->identifiers_ = std::move(identifiers);
  return toolbar;
}

// The index is limited to 0 up to the size: with 3 items, -2 inserts at the front and 7 appends.
// An identifier already in the list is inserted again, as duplicates are not checked.
void Toolbar::insertItem(std::string identifier, long index) {
  const auto size = static_cast<long>(identifiers_.size());
  const long at = index < 0 ? 0 : (index > size ? size : index);
  identifiers_.insert(identifiers_.begin() + at, std::move(identifier));
}

void Toolbar::removeItemAtIndex(long index) {
  // The index equal to the size is refused here though insertItem accepts it, since there is no
  // element to erase at the end position.
  if (index < 0 || index >= static_cast<long>(identifiers_.size())) return;
  identifiers_.erase(identifiers_.begin() + index);
}

}  // namespace ui
