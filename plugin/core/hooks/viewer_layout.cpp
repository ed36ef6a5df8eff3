/*
 * Builds a viewer's sidebar once, then swaps the right edge of the split view each time the
 * sidebar shows or hides. The build finds the split view and its superview, creates the sidebar
 * controller, ties controller and viewer together, adds the views and replaces the superview's
 * constraints. The controller is the shared state: placeSidebar leaves on it the constraints that
 * hold only while the sidebar shows, and adjustSplitViewForSidebar reads them back. So the build
 * has to come before a swap can do anything.
 */
#include "plugin/core/hooks/viewer_layout.h"

#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "platform/appkit/visual_format.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/viewer_selection.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"

namespace qv::core {
namespace {

using objc::Id;
using Constraints = std::vector<std::shared_ptr<ui::LayoutConstraint>>;

// A format that cannot be made yields an empty list, so only its own constraints are lost. Callers
// that need a particular constraint must check for empty.
Constraints format(std::string_view text, const ui::LayoutMetrics& metrics,
                   const ui::LayoutViews& views) {
  auto made = ui::constraintsWithVisualFormat(text, metrics, views);
  if (!made) {
    ns::logLine("Sidebar layout: " + made.error());
    return {};
  }
  return std::move(*made);
}

// The path to the table depends on the release: below 11 through the container view, at 11 through
// messageListController, and from 12 on through messageListViewController.
Id messageListTable(const Id& viewer, long release) {
  if (release < 11) {
    return objc::send<Id>(objc::send<Id>(viewer, "messageListContainerView"),
                          "messageListTableView");
  }
  const char* owner = release == 11 ? "messageListController" : "messageListViewController";
  return objc::send<Id>(objc::send<Id>(viewer, owner), "messagesTableView");
}

void registerSidebar(const Id& sidebar, const Id& window) {
  const Id principal = objc::send<Id>(MRPClassFromString(kExternalClassName), "sharedInstance");
  objc::send<void(Id, Id)>(principal, "addSidebarController:forWindow:", sidebar, window);
}

Id listOf(const Constraints& constraints) {
  return mail::ObjectList::make({constraints.begin(), constraints.end()});
}

// Adds the constraints of the split view, the sidebar, its tab and (on 10.9) the container, and
// hands the ones the sidebar slides and swaps to it.
// Without a view the sidebar is 0 wide and the constraints that name it cannot be made (logged);
// the rest are still added.
void placeSidebar(const Id& viewer, const Id& sidebar, const std::shared_ptr<ui::View>& container,
                  const std::shared_ptr<ui::View>& sibling, const std::shared_ptr<ui::View>& view,
                  const std::shared_ptr<ui::View>& tab, long release) {
  const double top = objc::send<double>(viewer, "contentViewHeightDifferenceForQuorvella");
  // The width the view has at this moment becomes its fixed width in the horizontal format.
  const double width = view ? view->bounds().width() : 0.0;
  ui::LayoutViews views{{"MailSplitView", sibling}};
  if (view) views.emplace("QuorvellaSidebar", view);
  const ui::LayoutMetrics metrics{{"topDistance", top}, {"quorvellaWidth", width}};
  const Constraints siblingVertical = format("V:|-(0)-[MailSplitView]-(0)-|", metrics, views);
  const Constraints sidebarVertical =
      format("V:|-(topDistance)-[QuorvellaSidebar]-(0)-|", metrics, views);
  const Constraints horizontal = format(
      "H:|-(0)-[MailSplitView]-(0)-[QuorvellaSidebar(quorvellaWidth)]-(0)-|", metrics, views);
  // The three groups are joined only for adding; sidebarVertical and horizontal are still needed
  // apart below, to pick out what the controller gets.
  Constraints all = siblingVertical;
  all.insert(all.end(), sidebarVertical.begin(), sidebarVertical.end());
  all.insert(all.end(), horizontal.begin(), horizontal.end());
  container->addConstraints(all);

  Constraints tabHorizontal;
  if (tab) {
    // The tab must be in the container before its formats are made, because "|" in a format stands
    // for the view's superview.
    container->addSubview(tab, ui::Ordering::above, sibling.get());
    const ui::LayoutViews tabViews{{"SidebarTabView", tab}};
    // The negative distance pushes half the tab past the container's right edge: a tab 20 wide
    // gets -10, so its right edge lies 10 beyond it. With a top offset of 22 the tab starts at 32.
    const ui::LayoutMetrics tabMetrics{{"topSpace", top + 10.0},
                                       {"sidebarTabHeight", tab->bounds().height()},
                                       {"sidebarTabWidth", tab->bounds().width()},
                                       {"locationFromRight", -tab->bounds().width() * 0.5}};
    container->addConstraints(
        format("V:|-(topSpace)-[SidebarTabView(sidebarTabHeight)]", tabMetrics, tabViews));
    tabHorizontal =
        format("H:[SidebarTabView(sidebarTabWidth)]-(locationFromRight)-|", tabMetrics, tabViews);
    container->addConstraints(tabHorizontal);
  }

  if (release == 9) {
    // The container's own edges are tied to its superview and a neighbour there, so these
    // constraints go on the superview.
    const auto outer = container->superview();
    const auto other = ui::as<ui::View>(objc::send<Id>(viewer, "mailboxesContainer"));
    if (outer && other) {
      const ui::LayoutViews outerViews{{"container", container}, {"otherView", other}};
      outer->addConstraints(format("V:|-(0)-[container]-(0)-|", {}, outerViews));
      outer->addConstraints(format("H:[otherView]-(0)-[container]-(0)-|", {}, outerViews));
    }
  }

  Constraints whenVisible;
  std::shared_ptr<ui::LayoutConstraint> rightLink;
  // A gap between two views has the right-hand view as first item and the left-hand one as second,
  // which identifies the split view to sidebar link. The link to the container's right edge has
  // the sidebar as second item. The width constraint has no second item and matches neither.
  for (const auto& constraint : horizontal) {
    if (constraint->firstItem() == Id(view) && constraint->secondItem() == Id(sibling)) {
      whenVisible.push_back(constraint);
    } else if (view && constraint->secondItem() == Id(view)) {
      rightLink = constraint;
    }
  }
  // The right link is left out of this list, so hiding the sidebar does not remove it.
  whenVisible.insert(whenVisible.end(), sidebarVertical.begin(), sidebarVertical.end());
  objc::send<void(Id)>(sidebar, "setConstraintsWhenVisible:", listOf(whenVisible));
  objc::send<void(Id)>(sidebar, "setSidebarContainerRightLinkConstraint:", rightLink);
  for (const auto& constraint : tabHorizontal) {
    // The tab's width constraint has no second item, so the first one that has one is the link to
    // the right edge.
    if (constraint->secondItem()) {
      objc::send<void(Id)>(sidebar, "setSidebarTabContainerRightLinkConstraint:", constraint);
      break;
    }
  }
}

// With no stored value the controller keeps its own state. The update reads the state back from
// the controller, so both cases take the same path, and nothing is animated while the window is
// being built.
void restoreToggleState(const Id& sidebar) {
  const SettingsDomain domain;
  if (const auto stored = domain.objectForKey(keys::kSidebarVisibleState)) {
    objc::send<void(long)>(sidebar, "setToggleState:", static_cast<long>(stored->integerValue()));
  }
  objc::send<void(long, bool)>(sidebar, "updateSidebarWithToggleState:animate:",
                               objc::send<long>(sidebar, "toggleState"), false);
}

}  // namespace

void buildSidebarForViewer(const Id& viewer, long release) {
  const auto sibling = ui::as<ui::View>(objc::send<Id>(viewer, "quorvellaSidebarSiblingView"));
  const auto container = sibling ? sibling->superview() : nullptr;
  if (!container) return;
  objc::Class* cls = MRPClassFromString(kSidebarControllerClassName);
  if (cls == nullptr) return;

  const Id sidebar =
      objc::send<Id>(objc::createInstance(cls),
                     "initWithNibName:bundle:", std::string(kSidebarInterfaceName), Id());
  if (!sidebar) return;
  // The controller gets its viewer, pane and table before its view is first asked for below, so
  // code that runs when the view loads can already use them.
  objc::send<void(Id)>(sidebar, "setMessageViewer:", viewer);
  objc::send<void(Id)>(viewer, "setMrpSidebarController:", sidebar);
  objc::send<void(Id)>(
      sidebar, "setMessagePaneController:", objc::send<Id>(viewer, "viewingPaneViewController"));
  objc::send<void(Id)>(sidebar, "setConversationTableView:", messageListTable(viewer, release));
  observeSidebarVisibility(viewer, sidebar);
  registerSidebar(sidebar, sibling->window());

  const auto view = ui::as<ui::View>(objc::send<Id>(sidebar, "view"));
  const auto tab = ui::as<ui::View>(objc::send<Id>(sidebar, "sidebarTabView"));
  if (view) container->addSubview(view, ui::Ordering::below, sibling.get());
  // Otherwise the autoresizing masks would be turned into constraints that compete with the ones
  // added here. The view and the tab may be null and are skipped.
  for (const auto& item : {container, sibling, view, tab}) {
    if (item) item->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  // The old constraints go first so they cannot conflict with the new edges. A copy is passed, so
  // removal does not walk a list it is changing.
  container->removeConstraints(Constraints(container->constraints()));
  placeSidebar(viewer, sidebar, container, sibling, view, tab, release);
  // This comes last because showing or hiding the sidebar relies on the constraints placeSidebar
  // has just handed over.
  restoreToggleState(sidebar);
}

void adjustSplitViewForSidebar(const Id& viewer, bool sidebarVisible) {
  const Id sidebar = objc::send<Id>(viewer, "mrpSidebarController");
  const auto sibling = ui::as<ui::View>(objc::send<Id>(viewer, "quorvellaSidebarSiblingView"));
  const auto container = sibling ? sibling->superview() : nullptr;
  if (!sidebar || !container) return;
  auto link =
      ui::as<ui::LayoutConstraint>(objc::send<Id>(sidebar, "siblingContainerLinkConstraint"));
  // The link is made on the first call and kept on the controller, so a later call removes the
  // very object an earlier one added.
  if (!link) {
    const Constraints made = format("H:[MailSplitView]-(0)-|", {}, {{"MailSplitView", sibling}});
    if (made.empty()) return;
    link = made.back();
    objc::send<void(Id)>(sidebar, "setSiblingContainerLinkConstraint:", link);
  }
  Constraints whenVisible;
  for (const Id& item : mail::objectsOf(objc::send<Id>(sidebar, "constraintsWhenVisible"))) {
    if (auto constraint = ui::as<ui::LayoutConstraint>(item)) whenVisible.push_back(constraint);
  }
  // The old set is removed before the new one is added. Together they would ask for two right
  // edges: with a sidebar 200 wide, one at the container's edge and one 200 to its left.
  if (sidebarVisible) {
    container->removeConstraint(*link);
    container->addConstraints(whenVisible);
  } else {
    container->removeConstraints(whenVisible);
    container->addConstraint(link);
  }
}

}  // namespace qv::core
