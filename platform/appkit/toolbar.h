#pragma once

// A window's toolbar: an ordered list of items named by their identifiers. Inserting at an index
// past the end appends.
//
// Runtime class "NSToolbar": items → "NSArray" of "NSToolbarItem" (itemIdentifier),
// insertItemWithItemIdentifier:atIndex:, removeItemAtIndex:. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kToolbarClass = "NSToolbar";
inline constexpr const char* kToolbarItemClass = "NSToolbarItem";

class Toolbar final : public objc::Object {
 public:
  explicit Toolbar(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<Toolbar> make(std::vector<std::string> identifiers = {});

  const std::vector<std::string>& identifiers() const { return identifiers_; }
  void insertItem(std::string identifier, long index);
  void removeItemAtIndex(long index);

 private:
  std::vector<std::string> identifiers_;
};

}  // namespace ui
