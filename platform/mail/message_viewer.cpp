/*
 * Opens viewer windows and publishes their parts to plug-ins under the names each release uses.
 * open makes the table manager, then the pane that observes its table, then sends the set-up
 * message that builds the window from both. Set-up assembles the view tree, records the viewer in
 * a shared list and lays the panes out. The class methods read that list to find the living
 * viewers or the frontmost one, while the instance accessors answer nil on releases that lack the
 * part.
 */
#include "platform/mail/message_viewer.h"

#include <algorithm>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/responder.h"
#include "platform/foundation/notification_center.h"
#include "platform/mail/lists.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// Starting widths of the two left panes; the viewing pane gets what remains.
constexpr double kMailboxesWidth = 180;
constexpr double kMessageListWidth = 340;

// The view holding the content split view (and whatever plug-ins add beside it).
class ContainerView final : public ui::View {
 public:
  explicit ContainerView(objc::Class* cls) noexcept : View(cls) {}

  // Each subview takes the full height, but a width change goes to split views alone. When the
  // container grows from 800 to 900, a split view of 500 becomes 600 and a plug-in's view of 300
  // beside it stays at 300. Shrinking stops at zero, so no width turns negative.
  void resizeSubviewsWithOldSize(ui::Size oldSize) override {
    const ui::Size size = frame().size;
    for (const auto& view : subviews()) {
      ui::Rect rect = view->frame();
      rect.size.height = size.height;
      if (std::dynamic_pointer_cast<ui::SplitView>(view))
        rect.size.width = std::max(0.0, rect.size.width + size.width - oldSize.width);
      view->setFrame(rect);
    }
  }
};

// The view holding the message list's table, which fills it.
class ListContainerView final : public ui::View {
 public:
  explicit ListContainerView(objc::Class* cls) noexcept : View(cls) {}

  // Works from the current bounds, so the old size isn't needed and rounding can't add up over
  // many resizes.
  void resizeSubviewsWithOldSize(ui::Size) override {
    for (const auto& view : subviews())
      view->setFrame(bounds());
  }
};

// Looks at direct subviews only, in their order. A table nested deeper, for instance inside
// another view, isn't found.
std::shared_ptr<ui::TableView> firstTableIn(const ui::View& view) {
  for (const auto& subview : view.subviews()) {
    if (auto table = std::dynamic_pointer_cast<ui::TableView>(subview)) return table;
  }
  return nullptr;
}

// The viewers whose windows were built, oldest first; the gone ones are dropped when read.
std::vector<std::weak_ptr<MessageViewer>>& builtViewers() {
  // A function-local static is made on first use, so it is ready whichever caller comes first. The
  // weak references keep no viewer alive.
  static std::vector<std::weak_ptr<MessageViewer>> viewers;
  return viewers;
}

// Answers nil before the window is built as well as on the wrong release. The value is computed by
// the caller before this check, so its expression must cope with a missing window itself.
Id answerOn(const MessageViewer& viewer, bool onRelease, Id value) {
  return onRelease && viewer.window() ? std::move(value) : Id();
}

void addViewerMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("_setupUIAndOrderFront:andMakeKey:",
      objc::imp([](MessageViewer& self, SEL, bool orderFront, bool makeKey) {
        self.setUpInterface(orderFront, makeKey);
      }));
  // An item is enabled when this viewer responds to its action. Something other than a menu item,
  // or an item with an empty action name, is refused before the lookup.
  add("validateMenuItem:", objc::imp([](MessageViewer& self, SEL, Id item) {
        const auto menuItem = ui::as<ui::MenuItem>(item);
        return menuItem && !menuItem->action().name().empty() &&
               objc::respondsToSelector(&self, menuItem->action());
      }));
  // From this class's superclass, not the receiver's: a subclass instance would run this again.
  objc::Class* const base = cls.superclass();
  add("dealloc", objc::imp([base](MessageViewer& self, SEL) {
        objc::sendSuper<void>(self, base, "dealloc");
      }));
  add("selectedMessagesDidChangeInMessageList",
      objc::imp([](MessageViewer& self, SEL) { self.selectionChangedAgain(); }));
  add("tableManager",
      objc::imp([](MessageViewer& self, SEL) -> Id { return self.tableManager(); }));
  add("viewingPaneViewController",
      objc::imp([](MessageViewer& self, SEL) -> Id { return self.viewingPane(); }));
  add("searchField", objc::imp([](MessageViewer& self, SEL) -> Id { return self.searchField(); }));
  add("mailboxesContainer",
      objc::imp([](MessageViewer& self, SEL) -> Id { return self.mailboxesContainer(); }));
  // Below minor 11 the split view itself is handed out; from 11 on, contentSplitViewController
  // takes its place. On any one release, one of the two answers nil.
  add("contentSplitView", objc::imp([](MessageViewer& self, SEL) {
        return answerOn(self, self.release().minor < 11, self.mailSplitView());
      }));
  add("contentSplitViewController", objc::imp([](MessageViewer& self, SEL) {
        return answerOn(self, self.release().minor >= 11, self.contentSplitController());
      }));
  add("messageListContainerView", objc::imp([](MessageViewer& self, SEL) {
        return answerOn(self, self.release().minor < 11, self.messageListContainer());
      }));
  // The same controller is published under two names: this one on minor 11 alone,
  // messageListViewController from 12 on.
  add("messageListController", objc::imp([](MessageViewer& self, SEL) {
        return answerOn(self, self.release().minor == 11, self.messageList());
      }));
  add("messageListViewController", objc::imp([](MessageViewer& self, SEL) {
        return answerOn(self, self.release().minor >= 12, self.messageList());
      }));
  // The window's content view, which setUpInterface sets to the outer split view, not to the
  // container view inside it. contentView below gives the same view on minors 11 to 13.
  add("viewerContainer", objc::imp([](MessageViewer& self, SEL) {
        const auto window = self.window();
        return answerOn(self, self.release().minor == 10, window ? window->contentView() : nullptr);
      }));
  add("contentView", objc::imp([](MessageViewer& self, SEL) {
        const auto window = self.window();
        const int minor = self.release().minor;
        return answerOn(self, minor >= 11 && minor <= 13, window ? window->contentView() : nullptr);
      }));
  // Added to the metaclass, which makes it a class method: it is sent to the class, not to a
  // viewer.
  objc::addMethod(cls.metaclass(), objc::sel("allMessageViewers"),
                  objc::imp([](objc::Class&, SEL) -> Id {
                    const auto viewers = MessageViewer::allMessageViewers();
                    return ObjectList::make(std::vector<Id>(viewers.begin(), viewers.end()));
                  }));
  // The viewer whose window is frontmost among the visible windows; the options are not read.
  objc::addMethod(cls.metaclass(), objc::sel("frontmostMessageViewerWithOptions:"),
                  objc::imp([](objc::Class&, SEL, long) -> Id {
                    const auto viewers = MessageViewer::allMessageViewers();
                    // The windows form the outer loop, so their order decides, not the age of the
                    // viewers. A window that belongs to no viewer is passed over, and nil is the
                    // answer when none matches.
                    for (const auto& window : ui::Application::shared().orderedWindows()) {
                      for (const auto& viewer : viewers) {
                        if (viewer->window() == window) return viewer;
                      }
                    }
                    return nullptr;
                  }));
}

void addListContainerMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("messageListTableView"),
                  objc::imp([](ui::View& self, SEL) -> Id { return firstTableIn(self); }));
}

void addListControllerMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("messagesTableView"),
                  objc::imp([](ui::ViewController& self, SEL) -> Id {
                    // Asks for the view only if it is there, so that reading the table doesn't
                    // cause a view to be loaded.
                    const auto view = self.viewIfLoaded();
                    return view ? firstTableIn(*view) : nullptr;
                  }));
}

const objc::ClassRegistrar kViewerRegistrar{{.name = kMessageViewerClassName,
                                             .superclass = ui::kWindowControllerClass,
                                             .factory = objc::instanceFactory<MessageViewer>(),
                                             .setup = &addViewerMethods}};
const objc::ClassRegistrar kListContainerRegistrar{
    {.name = kMessageListContainerViewClassName,
     .superclass = ui::kViewClass,
     .factory = objc::instanceFactory<ListContainerView>(),
     .setup = &addListContainerMethods}};
// Gives no factory: the method added above works on a plain ui::ViewController, which is also the
// type setUpInterface casts the instance to.
const objc::ClassRegistrar kListControllerRegistrar{{.name = kMessageListViewControllerClassName,
                                                     .superclass = ui::kViewControllerClass,
                                                     .setup = &addListControllerMethods}};
// Needs no set-up function, since the class adds no runtime methods, just the resizing in
// ContainerView.
const objc::ClassRegistrar kContainerRegistrar{{.name = kViewerContainerViewClassName,
                                                .superclass = ui::kViewClass,
                                                .factory = objc::instanceFactory<ContainerView>()}};

}  // namespace

// The order matters: the pane observes the manager's table, and the set-up message uses both. Any
// part that can't be made ends in null. The caller must hold the result, as the list of built
// viewers has weak references only.
std::shared_ptr<MessageViewer> MessageViewer::open(std::vector<std::shared_ptr<Message>> messages,
                                                   std::string title, const Release& release) {
  auto viewer =
      std::dynamic_pointer_cast<MessageViewer>(objc::make(objc::getClass(kMessageViewerClassName)));
  if (!viewer) return nullptr;
  viewer->release_ = release;
  viewer->title_ = std::move(title);
  viewer->manager_ = TableViewManager::make(std::move(messages));
  if (!viewer->manager_) return nullptr;
  viewer->pane_ = MessageViewController::make(viewer->manager_, release);
  if (!viewer->pane_) return nullptr;
  objc::send<void(bool, bool)>(viewer, "_setupUIAndOrderFront:andMakeKey:", true, true);
  // The set-up runs as a message, so success is judged by its effect: without a window there is no
  // viewer to return.
  return viewer->window() ? viewer : nullptr;
}

// Runs once; a second call returns at the window check, so the viewer isn't listed twice. manager_
// and pane_ must be set before, as open does.
void MessageViewer::setUpInterface(bool orderFront, bool makeKey) {
  if (window()) return;
  const ui::WindowStyle style{.titled = true, .fullSizeContentView = release_.minor >= 11};
  const auto shown = ui::Window::make(kViewerFrame, style);
  shown->setTitle(title_);

  const auto outer = ui::SplitView::make({}, true);
  outer->setIdentifier("ViewerSplitView");
  mailboxes_ = ui::View::make({0, 0, kMailboxesWidth, 0});
  mailboxes_->setIdentifier("mailboxesContainer");
  // Eight points of margin on either side: 180 - 16 leaves a field 164 wide.
  search_ = ui::TextField::make({}, {8, 8, kMailboxesWidth - 16, 22}, ui::kSearchFieldClass);
  search_->setIdentifier("searchField");
  mailboxes_->addSubview(search_);

  const auto container = ui::makeView<ui::View>(kViewerContainerViewClassName);
  container->setIdentifier("MessagesContainer");
  contentSplit_ = ui::SplitView::make({}, true);
  contentSplit_->setIdentifier("MailSplitView");
  listContainer_ =
      ui::makeView<ui::View>(kMessageListContainerViewClassName, {0, 0, kMessageListWidth, 0});
  listContainer_->setIdentifier("MessageList");
  // The table must be a direct subview, because messageListTableView and messagesTableView search
  // just one level.
  listContainer_->addSubview(manager_->tableView());
  list_ =
      ui::as<ui::ViewController>(objc::make(objc::getClass(kMessageListViewControllerClassName)));
  if (list_) list_->setView(listContainer_);
  contentSplit_->addSubview(listContainer_);
  contentSplit_->addSubview(pane_->view());
  container->addSubview(contentSplit_);
  splitController_ = ui::ViewController::make({});
  // The controller's view is the container around the split view, so views that plug-ins add
  // beside the split view are inside it too.
  splitController_->setView(container);

  outer->addSubview(mailboxes_);
  outer->addSubview(container);
  setWindow(shown);
  shown->setContentView(outer);
  // Listed after setWindow, so a viewer found through the list has its window. The guard at the
  // top keeps the entry single.
  builtViewers().push_back(std::static_pointer_cast<MessageViewer>(self()));

  // First layout: the panes take their widths, the container passes its size on.
  const ui::Size content = shown->contentView()->frame().size;
  mailboxes_->setFrame({0, 0, kMailboxesWidth, content.height});
  // With a content width of 1200 and a divider of 1, the container starts at x 181 and is 1200 -
  // 180 - 1 = 1019 wide.
  container->setFrame({kMailboxesWidth + outer->dividerThickness(), 0,
                       content.width - kMailboxesWidth - outer->dividerThickness(),
                       content.height});
  // Sets the full width outright; the container's own resizing only adds the difference to the
  // width a split view had before.
  contentSplit_->setFrame({0, 0, container->frame().size.width, content.height});
  listContainer_->setFrame({0, 0, kMessageListWidth, content.height});
  // In the same example the pane gets 1019 - 340 = 679. This leaves out the inner divider, and the
  // height is 0; adjustSubviews then fits both panes into the split view.
  pane_->view()->setFrame({0, 0, contentSplit_->frame().size.width - kMessageListWidth, 0});
  contentSplit_->adjustSubviews();
  // Comes after adjustSubviews, which may change the list container's size.
  manager_->tableView()->setFrame(listContainer_->bounds());

  // Windows of the stand-in come to the front only as the key window.
  if (orderFront || makeKey) shown->makeKeyAndOrderFront();
  // Puts the keyboard focus on the message list, whether or not the window was brought to the
  // front.
  shown->makeFirstResponder(manager_->tableView());
}

}  // namespace mail

namespace mail {

// Posts the table's selection notification again with the table as sender, the object the pane's
// observer is registered for. The pane therefore refreshes as after a real change, though the
// selected rows stay the same.
void MessageViewer::selectionChangedAgain() {
  if (!manager_) return;
  ns::NotificationCenter::defaultCenter().post(ui::kTableViewSelectionDidChangeNotification,
                                               manager_->tableView());
}

// Removes the expired entries from the shared list itself, then returns strong references, oldest
// first. These keep the viewers alive for as long as the caller holds the vector.
std::vector<std::shared_ptr<MessageViewer>> MessageViewer::allMessageViewers() {
  auto& viewers = builtViewers();
  std::erase_if(viewers, [](const auto& viewer) { return viewer.expired(); });
  std::vector<std::shared_ptr<MessageViewer>> alive;
  for (const auto& viewer : viewers) {
    if (auto held = viewer.lock()) alive.push_back(std::move(held));
  }
  return alive;
}

}  // namespace mail
