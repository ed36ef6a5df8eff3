/*
 * Builds a sidebar, connects it to its notifications and panes, and takes it apart again. Making
 * one allocates the runtime object and sends it the interface initialiser; initialize must have
 * created the responder proxy before awakeFromNib uses it. awakeFromNib then subscribes the
 * handlers, makes the two panes, joins the responder chain and shows the first pane and connection
 * state. Handlers hold the controller weakly and mostly reach it by selector, and tearDown ends
 * the subscriptions before it releases the rest.
 */
#include "plugin/sidebar/sidebar_controller.h"

#include "platform/appkit/interface.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_object.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/os_version.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/sidebar_seams.h"

namespace qv::sidebar {
namespace {

using objc::Id;

// A pane controller of the named class from its interface, or nil while the class is missing.
Id makePane(const char* className, const char* interface) {
  // A class that can't be resolved is reported and gives nil, and the callers go on without that
  // pane.
  objc::Class* cls = core::MRPClassFromString(className);
  if (cls == nullptr) {
    paneNotBuilt(className);
    return nullptr;
  }
  return objc::send<Id>(objc::createInstance(cls),
                        "initWithNibName:bundle:", std::string(interface), Id());
}

}  // namespace

std::shared_ptr<SidebarController> SidebarController::make() {
  // The object to keep is the one the initialiser returns, not the allocated one; the cast gives
  // null if that is nil or of another type.
  const Id allocated = objc::createInstance(objc::getClass(kSidebarControllerClass));
  return std::dynamic_pointer_cast<SidebarController>(
      objc::send<Id>(allocated, "initWithNibName:bundle:", std::string(kSidebarInterface), Id()));
}

void SidebarController::initialize() {
  moc_ = objc::send<Id>(core::sidebarModule(), "moc");
  // This sets aside capacity only; the stack may grow beyond three panes.
  stack_.reserve(3);
  proxy_ = ResponderProxy::make();
  toggleState_ = 1;
}

void SidebarController::awakeFromNib() {
  auto& center = ns::NotificationCenter::defaultCenter();
  // The controller owns the observer tokens, so a strong reference in a handler would form a cycle
  // and keep it alive.
  const objc::WeakId weakSelf = weak_from_this();
  // Each handler is sent by name with the notification, so a subclass's override runs.
  const auto forward = [weakSelf](const char* selector) {
    // The selector is captured as a bare pointer, which works because the callers pass string
    // literals; a temporary string's buffer would be gone by the time a notification arrives.
    return [weakSelf, selector](const ns::Notification& notification) {
      if (const Id me = weakSelf.lock()) {
        objc::send<void(Id)>(me, selector, Id(ns::NotificationObject::make(notification)));
      }
    };
  };
  const auto observe = [&](std::string_view name, const char* selector) {
    observers_.push_back(center.addObserver(std::string(name), nullptr, forward(selector)));
  };
  // From 12 on this notification isn't observed. The selection handler fed by
  // setConversationTableView is independent of the release.
  if (core::MRPOSVersion() < 12) {
    observe(core::kMRPMessageSelectionChangedNotification, "messageSelectionChanged:");
  }
  observe(crm::kMRPLoadFoundCustomerNotification, "customerLoadingFinished:");
  observe(crm::kMRPLoadDidNotFindCustomerNotification, "customerLoadingFinished:");
  observe(crm::kMRPSequenceUpdatedSuccessfullyNotification, "sequenceChanged:");
  observe(crm::kMRPSequenceUpdatedFailedNotification, "sequenceChanged:");
  observe(crm::kMRPLoadBasicFailureNotification, "connectionCompleted:");
  observe(crm::kMRPInitializationLoadedNotification, "connectionCompleted:");
  observe(crm::kMRPLoadSucceededNotification, "displayListLoaded:");
  observe(crm::kQVLInfusionsoftAuthorizationRemovedNotification, "authorizationRemoved:");
  observe(core::kNetworkStatusAvailable, "networkStatusChanged:");
  observe(core::kNetworkStatusUnavailable, "networkStatusChanged:");
  // Only this view's frame changes are wanted, so the view is passed as the sender. Asking for it
  // only if loaded avoids forcing a load here.
  if (const auto own = viewIfLoaded()) {
    observers_.push_back(center.addObserver(ui::kViewFrameDidChangeNotification, own,
                                            forward("viewFrameDidChange:")));
  }

  // The tab's frame follows its constraints too (see sidebar_frames.cpp).
  if (const auto tab = sidebarTabView()) {
    observers_.push_back(center.addObserver(
        ui::kViewFrameDidChangeNotification, tab, [weakSelf](const ns::Notification&) {
          const auto me = std::dynamic_pointer_cast<SidebarController>(weakSelf.lock());
          if (me) me->layOutFrames();
        }));
  }

  // The panes must exist before notFound_ is pushed and their views are collected below.
  makePanes();
  if (const auto tab = sidebarTabView()) tab->setWantsLayer(true);

  const Id me = self();
  proxy_->addProxyResponder(me);
  if (const Id viewer = messageViewer()) proxy_->insertIntoResponderChainAfter(viewer);

  pushController(notFound_);
  std::vector<std::shared_ptr<ui::View>> views;
  // A pane that is missing or has no view is left out, so the list holds from zero to two views.
  for (const Id& pane : {customerPane_, notFound_}) {
    if (auto view = paneView(pane)) views.push_back(std::move(view));
  }
  setAllControllerViews(std::move(views));
  // The network notifications report only later changes, so the present state is read once here.
  showConnectionState(core::MRPUtilities::networkReachable());
}

void SidebarController::makePanes() {
  notFound_ = makePane(kNotFoundControllerClass, kNotFoundInterface);
  customerPane_ = makePane(kCustomerControllerClass, kCustomerInterface);
  const auto view = paneView(customerPane_);
  // Without a customer pane or its view there is no button to connect. The viewer of this moment
  // becomes the button's target; a later setMessageViewer doesn't change it.
  if (!view) return;
  const auto button = ui::as<ui::Control>(objc::send<Id>(customerPane_, "findPersonButton"));
  if (button) {
    button->setTarget(messageViewer());
    button->setAction(objc::sel("showQuorvellaPersonSearch:"));
  }
}

void SidebarController::setConversationTableView(const std::shared_ptr<ui::TableView>& table) {
  // Setting the same table again keeps the running subscription. Otherwise the old one is removed
  // first, so two tables are never followed at once, and a null table just stops the following.
  if (table == table_) return;
  tableObserver_.remove();
  table_ = table;
  if (!table_) return;
  const objc::WeakId weakSelf = weak_from_this();
  tableObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      ui::kTableViewSelectionDidChangeNotification, table_,
      [weakSelf](const ns::Notification& notification) {
        if (const Id me = weakSelf.lock()) {
          objc::send<void(Id)>(
              me, "conversationSelectionChanged:", Id(ns::NotificationObject::make(notification)));
        }
      });
}

Id SidebarController::remoteController() {
  // A nil answer isn't remembered, so the next call asks the module again.
  if (!remote_) remote_ = objc::send<Id>(core::sidebarModule(), "remoteController");
  return remote_;
}

double SidebarController::minimumSidebarHeight() const {
  // The viewer is asked on each call, since its part can vary: a difference of 60 gives 60 + 375 =
  // 435.
  return objc::send<double>(messageViewer(), "contentViewHeightDifferenceForQuorvella") +
         kMinimumContentHeight;
}

void SidebarController::tearDown() {
  // Subscriptions go first, so no notification handler meets a half-emptied controller. The fields
  // below are assigned directly instead of through their setters, so observers of the bound
  // properties get no change notices during teardown.
  observers_.clear();
  tableObserver_.remove();
  table_ = nullptr;
  remote_ = nullptr;
  moc_ = nullptr;
  customer_ = nullptr;
  currentMessage_ = nullptr;
  notFound_ = nullptr;
  customerPane_ = nullptr;
  editPerson_ = nullptr;
  editors_.clear();
  searchPerson_ = nullptr;
  current_ = nullptr;
  currentMessageResponder_.reset();
  authenticatedUser_ = nullptr;
  applicationUsers_ = nullptr;
  tagCategories_ = nullptr;
  applicationSequences_ = nullptr;
  currentlyLoading_ = nullptr;
  connectionImagePath_.clear();
  connectionTooltip_.clear();
  messageViewer_.reset();
  messagePane_.reset();
  stack_.clear();
  paneViews_.clear();
  layout_ = {};
  // The proxy is emptied before it is released because others may have taken a share of it through
  // responderProxy. The check allows for a controller that never ran initialize.
  if (proxy_) proxy_->clear();
  proxy_ = nullptr;
}

}  // namespace qv::sidebar
