// The viewer hook placing the sidebar release by release: which split view it sits beside, which
// message-list table it watches, its top offset (the title area, or the title-bar container with
// a full-size content view), the 10.9 pinning of the container beside the mailboxes, and where
// the tab ends up.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/split_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "plugin/core/hooks/viewer_layout.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/plugin/core/hooks/placement_fixture.h"
#include "tests/support/temp_home.h"

namespace {

using objc::Id;
using qvtest::described;
using qvtest::makeThing;
using qvtest::thingClass;

struct ReleaseCase {
  const char* label;
  long release;
  ui::WindowStyle style;
  double top;         // the sidebar's top offset; the tab sits 10 points lower
  const char* table;  // the client's table the sidebar watches
  bool pinned;        // the container is pinned beside the mailboxes (10.9)
};

void PrintTo(const ReleaseCase& row, std::ostream* out) {
  *out << row.label;
}

constexpr ui::WindowStyle kTitled{};
constexpr ui::WindowStyle kFullSize{.titled = true, .fullSizeContentView = true};
constexpr ui::WindowStyle kFullSizeUntitled{.titled = false, .fullSizeContentView = true};

// The window is 1000 x 800; the title bar is 22 high. On 10.10 the viewer's container is 38
// points shorter than the content view, so its title area measures 60.
const ReleaseCase kReleases[] = {
    {"release9", 9, kTitled, 0, "messageListContainerView", true},
    {"release10", 10, kTitled, 60, "messageListContainerView", false},
    {"release11", 11, kTitled, 22, "messageListController", false},
    {"release12", 12, kTitled, 22, "messageListViewController", false},
    {"release13", 13, kTitled, 22, "messageListViewController", false},
    {"release13FullSizeContentView", 13, kFullSize, 22, "messageListViewController", false},
    {"release13FullSizeContentViewWithoutTitleBar", 13, kFullSizeUntitled, 0,
     "messageListViewController", false},
    {"release14", 14, kTitled, 0, "messageListViewController", false},
};

class PlacementByRelease : public qvtest::MainThreadTest,
                           public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  static void SetUpTestSuite() { qvtest::setUpPlacementProcess(); }

  // The client's window: the mailboxes at the left, the container with the split view at the
  // right. The split view is where the row's release looks for it; where the other releases look
  // there is another split view, outside the window.
  void SetUp() override {
    MainThreadTest::SetUp();
    qvtest::registry().clear();
    const ReleaseCase& c = GetParam();
    window = ui::Window::make({0, 0, 1000, 800}, c.style);
    content = window->contentView();
    content->setIdentifier("content");
    const double height = content->frame().height();
    mailboxes = ui::View::make({0, 0, 200, height});
    mailboxes->setIdentifier("mailboxes");
    content->addSubview(mailboxes);
    container = ui::View::make({200, 0, 800, height});
    container->setIdentifier("container");
    content->addSubview(container);
    split = ui::SplitView::make({0, 0, 800, height});
    split->setIdentifier("MailSplitView");
    container->addSubview(split);
    const auto viewerContainer = ui::View::make({0, 0, 1000, height - 38});
    content->addSubview(viewerContainer);

    const auto otherContainer = ui::View::make({0, 0, 800, height});
    const auto otherSplit = ui::SplitView::make({0, 0, 800, height});
    otherContainer->addSubview(otherSplit);
    const bool splitViewController = c.release >= 11;

    for (const char* owner :
         {"messageListContainerView", "messageListController", "messageListViewController"}) {
      tables[owner] = ui::TableView::make({0, 0, 400, height});
    }
    const Id splitOwner =
        makeThing(thingClass(), {{"view", splitViewController ? container : otherContainer}});
    viewer = makeThing(
        qvtest::viewerClassFor(c.release),
        {{"window", window},
         {"contentView", content},
         {"viewerContainer", viewerContainer},
         {"mailboxesContainer", mailboxes},
         {"contentSplitView", splitViewController ? Id(otherSplit) : Id(split)},
         {"contentSplitViewController", splitOwner},
         {"messageListContainerView",
          makeThing(thingClass(), {{"messageListTableView", tables["messageListContainerView"]}})},
         {"messageListController",
          makeThing(thingClass(), {{"messagesTableView", tables["messageListController"]}})},
         {"messageListViewController",
          makeThing(thingClass(), {{"messagesTableView", tables["messageListViewController"]}})}});
  }

  void TearDown() override {
    loop.runFor(1);
    MainThreadTest::TearDown();
  }

  qvtest::TempHome home;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> content, mailboxes, container;
  std::shared_ptr<ui::SplitView> split;
  std::map<std::string, std::shared_ptr<ui::TableView>> tables;
  std::shared_ptr<qvtest::Thing> viewer;
};

std::string plus(double value) {
  const long whole = static_cast<long>(value);
  return whole < 0 ? "- " + std::to_string(-whole) : "+ " + std::to_string(whole);
}

TEST_P(PlacementByRelease, PlacesTheSidebarAndItsTab) {
  const ReleaseCase& c = GetParam();
  qv::core::buildSidebarForViewer(viewer, c.release);
  loop.runFor(0.1);
  const auto sidebar = std::dynamic_pointer_cast<qv::sidebar::SidebarController>(
      objc::send<Id>(viewer, "mrpSidebarController"));
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(sidebar->conversationTableView(), tables[c.table]);
  ASSERT_EQ(qvtest::registry().size(), 1u);
  EXPECT_EQ(qvtest::registry()[0].second, Id(window));

  const auto view = sidebar->viewIfLoaded();
  const auto tab = sidebar->sidebarTabView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(tab);
  EXPECT_EQ(container->subviews(), (std::vector<std::shared_ptr<ui::View>>{view, split, tab}))
      << "beside the row's split view: the sidebar below it, the tab above it";

  const std::string top = plus(c.top);
  const std::string tabTop = plus(c.top + 10);
  EXPECT_EQ(described(container->constraints()),
            (std::vector<std::string>{
                "MailSplitView.top == container.top + 0 @1000",
                "container.bottom == MailSplitView.bottom + 0 @1000",
                "QuorvellaSidebar.top == container.top " + top + " @1000",
                "container.bottom == QuorvellaSidebar.bottom + 0 @1000",
                "MailSplitView.leading == container.leading + 0 @1000",
                "QuorvellaSidebar.leading == MailSplitView.trailing + 0 @1000",
                "QuorvellaSidebar.width == 280 @1000",
                "container.trailing == QuorvellaSidebar.trailing + 0 @1000",
                "SidebarTabView.top == container.top " + tabTop + " @1000",
                "SidebarTabView.height == 80 @1000",
                "SidebarTabView.width == 24 @1000",
                "container.trailing == SidebarTabView.trailing - 12 @1000",
            }));
  const std::vector<std::string> pinning = {"container.top == content.top + 0 @1000",
                                            "content.bottom == container.bottom + 0 @1000",
                                            "container.leading == mailboxes.trailing + 0 @1000",
                                            "content.trailing == container.trailing + 0 @1000"};
  EXPECT_EQ(described(content->constraints()), c.pinned ? pinning : std::vector<std::string>{});

  // The frames the constraints describe, in the container (origin at the bottom left).
  const double height = container->bounds().height();
  EXPECT_EQ(view->frame(), ui::Rect(520, 0, 280, height - c.top));
  EXPECT_EQ(tab->frame(), ui::Rect(788, height - c.top - 10 - 80, 24, 80));
  EXPECT_EQ(split->frame().width(), 520);
}

INSTANTIATE_TEST_SUITE_P(Hooks, PlacementByRelease, ::testing::ValuesIn(kReleases),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
