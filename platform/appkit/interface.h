#pragma once

// Interface definitions: code that builds a view tree (or another top-level object) and names its
// outlets, registered under a name, the way a resource file would be found by name.
//
//   const ui::InterfaceRegistrar kSidebar{"SidebarView", [](ui::InterfaceBuilder& b) {
//     auto root = ui::View::make({0, 0, 300, 600});
//     auto name = ui::TextField::label("Name");
//     root->addSubview(name);
//     b.setTopLevel(root);
//     b.connect("view", root);
//     b.connect("nameField", name);
//   }};
//
// Loading an interface for an owner runs the definition, then connects each outlet to the owner
// by sending its setter (outlet "nameField": setNameField:) when the owner responds to it, and
// finally sends awakeFromNib to every view of the top-level tree (depth first) and then to the
// owner. An outlet the owner has no setter for is logged and skipped. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/objc/runtime.h"

namespace ui {

class InterfaceBuilder {
 public:
  explicit InterfaceBuilder(objc::Id owner) : owner_(std::move(owner)) {}

  // The object the interface is loaded for ("File's Owner"); the definition may connect the
  // targets of its controls to it.
  const objc::Id& owner() const { return owner_; }

  void setTopLevel(objc::Id object) { topLevel_ = std::move(object); }
  const objc::Id& topLevel() const { return topLevel_; }

  void connect(std::string outlet, objc::Id object) {
    outlets_.emplace_back(std::move(outlet), std::move(object));
  }
  const std::vector<std::pair<std::string, objc::Id>>& outlets() const { return outlets_; }

 private:
  objc::Id owner_;
  objc::Id topLevel_;
  std::vector<std::pair<std::string, objc::Id>> outlets_;
};

using InterfaceDefinition = std::function<void(InterfaceBuilder&)>;

struct LoadedInterface {
  objc::Id topLevel;
  std::vector<std::pair<std::string, objc::Id>> outlets;
};

// Registers a definition; false (and no change) when the name is taken or empty.
bool registerInterface(std::string name, InterfaceDefinition definition);
bool hasInterface(std::string_view name);

// Builds the named interface for the owner (see above). An error when no definition has that name
// or the definition sets no top-level object.
ns::Result<LoadedInterface> loadInterface(std::string_view name, const objc::Id& owner);

// Registers a definition from a static initialiser.
class InterfaceRegistrar {
 public:
  InterfaceRegistrar(std::string name, InterfaceDefinition definition);
};

}  // namespace ui
