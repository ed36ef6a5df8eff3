#pragma once

// The sidebar of one viewer window, runtime class "MRPSidebarController" (a view controller whose
// view comes from the interface "MRPSidebarView"). The viewer hook makes one per viewer window,
// lays out its view and its collapse/expand tab beside the message list, and from then on the
// sidebar owns what it shows:
//   - a stack of panes (any view controllers), one of which fills the content area at a time,
//     cross-fading from one to the next;
//   - its toggle state (1 expanded, anything else collapsed), slid by two constraints and kept
//     in the settings under SidebarVisibleState;
//   - its hidden state, which takes the sidebar and its tab out of the window while the window is
//     too short or, when asked, while no single message is selected.
//
// Runtime interface (besides the accessors of the properties below): initWithNibName:bundle:,
// awakeFromNib, setConversationTableView:, pushController:, pushController:slideDirection:,
// resetWithController:, popController, transitionToViewController:slideDirection:animate:,
// viewFrameDidChange:, toggleHiddenBecauseNoSelectionWithHidden:, setHidden:,
// updateSidebarWithToggleState:animate:, hideSidebar:, showSidebar:, showPrefsPanel:,
// showAddPersonWindow:, showAddPersonWindow:completionBlock:,
// showAddPersonWindowWithCustomer:completionBlock:, showAddPersonWindowForMessage:completionBlock:,
// showSearchPerson:completionBlock:, showSearchPersonWindow:,
// showSearchPersonWindow:completionBlock:, minimumSidebarHeight, loadCustomer,
// messageSelectionChanged:, conversationSelectionChanged:, customerLoadingFinished:,
// connectionCompleted:, networkStatusChanged:, displayListLoaded:, sequenceChanged:,
// authorizationRemoved:, insertAsDefaultUser:, and the editors' and person pane's actions.
// Main thread only.
//
// The selection road (sidebar_selection.cpp): a change of the message list's selection takes the
// viewer's one selected message, picks its address by the lookup rules, makes the person's record
// from the cache and, while the sidebar is expanded, asks the CRM client to load it; the pane
// shows what the cache knows at once and what the answer says when it arrives. One load per
// person is awaited at a time: the same person chosen again within 5 seconds of the load's start
// changes nothing, and a later choice cancels the old load first. What else arrives by
// notification (sidebar_notices.cpp): sign-in and configuration errors, the signed-in user, the
// editors' lists, the connection state and the removal of the CRM authorisation.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/observing.h"
#include "plugin/sidebar/responder_proxy.h"

namespace qv::sidebar {

inline constexpr const char* kSidebarControllerClass = "MRPSidebarController";
inline constexpr const char* kSidebarInterface = "MRPSidebarView";
inline constexpr const char* kNotFoundControllerClass = "MRPNotAvailableController";
inline constexpr const char* kNotFoundInterface = "MRPNotAvailableView";
inline constexpr const char* kCustomerControllerClass = "MRPCustomerController";
inline constexpr const char* kCustomerInterface = "MRPCustomerView";

// Every pane transition cross-fades for this long each way.
inline constexpr double kPaneFadeDuration = 0.1;
inline constexpr double kSidebarSlideDuration = 0.1;
inline constexpr double kTabSlideDuration = 0.08;
// Added to the viewer's title-area height to give the shortest window that shows the sidebar.
inline constexpr double kMinimumContentHeight = 375.0;

// The stack operations pass a direction on to the transition; every direction cross-fades.
enum SlideDirection : long { kSlideBack = 1, kSlideForward = 2, kSlideReset = 3 };

class SidebarController final : public ui::ViewController {
 public:
  explicit SidebarController(objc::Class* cls) noexcept : ViewController(cls) {}

  // A new sidebar from its interface (sends initWithNibName:bundle:).
  static std::shared_ptr<SidebarController> make();

  // --- Construction
  void initialize();
  void awakeFromNib();
  void setConversationTableView(const std::shared_ptr<ui::TableView>& table);
  const std::shared_ptr<ui::TableView>& conversationTableView() const { return table_; }

  // --- The pane stack
  void pushController(const objc::Id& pane, long direction = kSlideForward);
  void resetWithController(const objc::Id& pane);
  objc::Id popController();
  void transitionToViewController(const objc::Id& pane, long direction, bool animate);
  const std::vector<objc::Id>& controllerStack() const { return stack_; }
  const objc::Id& currentController() const { return current_; }
  const std::vector<std::shared_ptr<ui::View>>& allControllerViews() const { return paneViews_; }

  // --- Visibility
  void viewFrameDidChange();
  void toggleHiddenBecauseNoSelectionWithHidden(bool hidden);
  void setHidden(bool hidden);
  bool hidden() const { return hidden_; }
  bool hiddenViaNoSelection() const { return hiddenViaNoSelection_; }
  double previousMRPHeight() const { return previousHeight_; }
  double minimumSidebarHeight() const;

  // --- Toggle
  void updateSidebarWithToggleState(long state, bool animate);
  long toggleState() const { return toggleState_; }
  void setToggleState(long state) { toggleState_ = state; }

  // --- Links set by the viewer hook
  objc::Id messageViewer() const { return messageViewer_.lock(); }
  void setMessageViewer(const objc::Id& viewer) { messageViewer_ = viewer; }
  objc::Id messagePaneController() const { return messagePane_.lock(); }
  void setMessagePaneController(const objc::Id& pane) { messagePane_ = pane; }

  struct Layout {
    std::vector<std::shared_ptr<ui::LayoutConstraint>> constraintsWhenVisible;
    std::shared_ptr<ui::LayoutConstraint> siblingContainerLink;
    std::shared_ptr<ui::LayoutConstraint> sidebarContainerRightLink;
    std::shared_ptr<ui::LayoutConstraint> sidebarTabContainerRightLink;
  };
  Layout& layout() { return layout_; }
  // Sets the frames that the right-edge constraints describe (see sidebar_frames.cpp).
  void layOutFrames();

  // --- Outlets
  std::shared_ptr<ui::View> sidebarTabView() const { return tabView_.lock(); }
  void setSidebarTabView(const std::shared_ptr<ui::View>& view) { tabView_ = view; }
  // The tab's button: it collapses an expanded sidebar and expands a collapsed one.
  void setSidebarTabButton(const std::shared_ptr<ui::Control>& button) { tabButton_ = button; }
  std::shared_ptr<ui::View> placeholderView() const { return placeholder_.lock(); }
  void setPlaceholderView(const std::shared_ptr<ui::View>& view) { placeholder_ = view; }
  std::shared_ptr<ui::View> mainContentView() const { return contentArea_.lock(); }
  void setMainContentView(const std::shared_ptr<ui::View>& view) { contentArea_ = view; }

  const std::shared_ptr<ResponderProxy>& responderProxy() const { return proxy_; }

  // --- Objects kept for the rest of the sidebar
  objc::Id remoteController();
  objc::Id moc() const { return moc_; }
  objc::Id customer() const { return customer_; }
  void setCustomer(const objc::Id& customer) { customer_ = customer; }
  objc::Id currentMessage() const { return currentMessage_; }
  void setCurrentMessage(const objc::Id& message) { currentMessage_ = message; }
  objc::Id notFoundController() const { return notFound_; }
  objc::Id customerController() const { return customerPane_; }
  objc::Id currentMessageResponder() const { return currentMessageResponder_.lock(); }
  void setCurrentMessageResponder(const objc::Id& responder) {
    currentMessageResponder_ = responder;
  }

  // --- Windows of the viewer
  void showAddPersonWindowWithCustomer(const objc::Id& customer, const objc::Id& block);
  void showAddPersonWindowForMessage(const objc::Id& message, const objc::Id& block);
  void showAddPersonWindow(const objc::Id& block);
  void showSearchPerson(const objc::Id& customer, const objc::Id& block);
  objc::Id searchPersonController() const { return searchPerson_; }
  void setSearchPersonController(const objc::Id& controller) { searchPerson_ = controller; }

  // --- Values the interface and the rest of the sidebar bind. Each setter brackets its change
  // with key-value change notices under the property's name, so observers of the runtime
  // property see every change, including those the controller makes itself.
  objc::Id editPersonController() const { return editPerson_; }
  void setEditPersonController(const objc::Id& controller);
  void setAllControllerViews(std::vector<std::shared_ptr<ui::View>> views);
  void setPreviousMRPHeight(double height);
  objc::Id authenticatedUser() const { return authenticatedUser_; }
  void setAuthenticatedUser(const objc::Id& user);
  // The lists for the editors (object lists).
  objc::Id applicationUsers() const { return applicationUsers_; }
  void setApplicationUsers(const objc::Id& users);
  objc::Id tagCategories() const { return tagCategories_; }
  void setTagCategories(const objc::Id& categories);
  objc::Id applicationSequences() const { return applicationSequences_; }
  void setApplicationSequences(const objc::Id& sequences);
  // The pending load of a person (a dictionary).
  objc::Id currentlyLoadingCustomer() const { return currentlyLoading_; }
  void setCurrentlyLoadingCustomer(const objc::Id& load);
  // The connection icon's file path and tool tip.
  const std::string& infusionsoftConnectionImagePath() const { return connectionImagePath_; }
  void setInfusionsoftConnectionImagePath(std::string path);
  const std::string& infusionsoftConnectionTooltip() const { return connectionTooltip_; }
  void setInfusionsoftConnectionTooltip(std::string tooltip);

  // --- The selection road (sidebar_selection.cpp)
  void conversationSelectionChanged(const ns::Notification& notification);
  void messageSelectionChanged(const ns::Notification& notification);
  void loadCustomer();
  void customerLoadingFinished(const ns::Notification& notification);
  // The person's load identifier while it is awaited, else nothing.
  std::optional<std::string> pendingLoadFor(const std::string& address) const;

  // --- Notices (sidebar_notices.cpp)
  void connectionCompleted(const ns::Notification& notification);
  void networkStatusChanged(const std::string& name);
  // The icon and tool tip for a reachable or unreachable CRM service.
  void showConnectionState(bool reachable);
  void displayListLoaded(const ns::Notification& notification);
  void insertAsDefaultUser(const objc::Id& user);
  void sequenceChanged(const ns::Notification& notification);
  void authorizationRemoved();

  // The editors, each made on first use and kept under its class name (nil until then).
  objc::Id editorController(const std::string& className) const {
    const auto found = editors_.find(className);
    return found == editors_.end() ? nullptr : found->second;
  }
  void keepEditorController(const std::string& className, objc::Id editor) {
    editors_[className] = std::move(editor);
  }

  // A CRM client other than the principal's (the tests' recording fake); nil reads the
  // principal's again.
  void useRemoteController(objc::Id client) { remote_ = std::move(client); }
  // A CRM cache context other than the principal's (the tests').
  void useMoc(objc::Id moc) { moc_ = std::move(moc); }

  // What dealloc does before the superclass's teardown.
  void tearDown();

 private:
  std::shared_ptr<ui::View> paneView(const objc::Id& pane) const;
  std::shared_ptr<ui::View> outgoingView(const std::shared_ptr<ui::View>& incoming) const;
  void fadeOut(const std::shared_ptr<ui::View>& outgoing, const std::shared_ptr<ui::View>& incoming,
               bool animate);
  void restoreMessageResponder();
  void makePanes();
  void observeNotices();
  // The pending load record: {"loadedAt": seconds since 2001, the address: its identifier}.
  void setPendingLoad(double loadedAt, const std::string& address, const std::string& identifier);
  // The record's "loadedAt", when a load is pending.
  std::optional<double> pendingLoadedAt() const;
  void slideTo(long state, double sidebarDuration, double tabDuration);

  objc::WeakId messageViewer_;
  objc::WeakId messagePane_;
  std::weak_ptr<ui::View> tabView_;
  std::weak_ptr<ui::Control> tabButton_;
  std::weak_ptr<ui::View> placeholder_;
  std::weak_ptr<ui::View> contentArea_;
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ResponderProxy> proxy_;

  objc::Id moc_;
  objc::Id remote_;
  objc::Id customer_;
  objc::Id currentMessage_;
  objc::Id notFound_;
  objc::Id customerPane_;
  objc::Id editPerson_;
  objc::Id searchPerson_;
  objc::Id current_;
  objc::WeakId currentMessageResponder_;
  objc::Id authenticatedUser_;
  objc::Id applicationUsers_;
  objc::Id tagCategories_;
  objc::Id applicationSequences_;
  objc::Id currentlyLoading_;

  std::string connectionImagePath_;
  std::string connectionTooltip_;

  std::vector<objc::Id> stack_;
  std::vector<std::shared_ptr<ui::View>> paneViews_;
  Layout layout_;

  bool hidden_ = false;
  bool hiddenViaNoSelection_ = false;
  long toggleState_ = 1;
  double previousHeight_ = 0;
  bool layingOut_ = false;
  std::optional<ui::Size> tabSize_;

  std::vector<ns::ObserverToken> observers_;
  ns::ObserverToken tableObserver_;
  std::map<std::string, objc::Id> editors_;
};

}  // namespace qv::sidebar
