// The sidebar's bound values: each change bracketed with key-value change notices.

#include <string_view>
#include <utility>

#include "platform/objc/observing.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

// The store must lie between the two notices, because observers may read the old value at the
// first and the new one at the second. There is no comparison, so setting an equal value notifies
// too. The key must be the property's exact name.
template <class T, class V>
void change(objc::Object& self, std::string_view key, T& member, V&& value) {
  objc::willChangeValueForKey(self, key);
  member = std::forward<V>(value);
  objc::didChangeValueForKey(self, key);
}

}  // namespace

void SidebarController::setEditPersonController(const objc::Id& controller) {
  change(*this, "editPersonController", editPerson_, controller);
}

// The views are taken by value and moved in, so a caller that extends the list passes a changed
// copy and sets it whole.
void SidebarController::setAllControllerViews(std::vector<std::shared_ptr<ui::View>> views) {
  change(*this, "allControllerViews", paneViews_, std::move(views));
}

void SidebarController::setPreviousMRPHeight(double height) {
  change(*this, "previousMRPHeight", previousHeight_, height);
}

// Does not touch the list of users; connectionCompleted follows up with insertAsDefaultUser.
void SidebarController::setAuthenticatedUser(const objc::Id& user) {
  change(*this, "authenticatedUser", authenticatedUser_, user);
}

void SidebarController::setApplicationUsers(const objc::Id& users) {
  change(*this, "applicationUsers", applicationUsers_, users);
}

void SidebarController::setTagCategories(const objc::Id& categories) {
  change(*this, "tagCategories", tagCategories_, categories);
}

void SidebarController::setApplicationSequences(const objc::Id& sequences) {
  change(*this, "applicationSequences", applicationSequences_, sequences);
}

void SidebarController::setCurrentlyLoadingCustomer(const objc::Id& load) {
  change(*this, "currentlyLoadingCustomer", currentlyLoading_, load);
}

// An empty path stands for an image that was not found.
void SidebarController::setInfusionsoftConnectionImagePath(std::string path) {
  change(*this, "infusionsoftConnectionImagePath", connectionImagePath_, std::move(path));
}

void SidebarController::setInfusionsoftConnectionTooltip(std::string tooltip) {
  change(*this, "infusionsoftConnectionTooltip", connectionTooltip_, std::move(tooltip));
}

}  // namespace qv::sidebar
