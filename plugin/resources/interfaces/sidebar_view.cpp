// The interface "MRPSidebarView": the sidebar's view (a header with the person's name and the
// collapse button above the content area that holds the panes) and, as a second top-level view,
// the collapse/expand tab that the viewer hook places at the window's right edge.

#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/view.h"
#include "plugin/sidebar/background_view.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

constexpr double kWidth = 280;
constexpr double kHeight = 600;
// The header takes the top 56 of the 600 points and the content area the 544 below it, so the two
// do not overlap.
constexpr double kHeaderHeight = 56;
constexpr double kTabWidth = 24;
constexpr double kTabHeight = 80;

// Creates the views first and connects them at the end. Each is known by an identifier and by a
// connection name, and the two can differ, as with "placeholder" and "placeholderView".
void buildSidebar(ui::InterfaceBuilder& builder) {
  const auto root = ui::View::make({0, 0, kWidth, kHeight});
  root->setIdentifier("QuorvellaSidebar");

  const auto content =
      ui::makeView<ui::View>(kBackgroundViewClass, {0, 0, kWidth, kHeight - kHeaderHeight});
  content->setIdentifier("mainContentView");
  // Inset by 4 on every side, hence 8 less in width and height: 272 by 536. It starts hidden.
  const auto placeholder = ui::View::make({4, 4, kWidth - 8, kHeight - kHeaderHeight - 8});
  placeholder->setIdentifier("placeholder");
  placeholder->setHidden(true);
  content->addSubview(placeholder);
  root->addSubview(content);

  // The width leaves room for the collapse button: the name ends at 240, the button starts at 248.
  const auto name = ui::TextField::label("", {8, kHeight - 28, kWidth - 48, 20});
  name->setIdentifier("nameField");
  const auto sender = ui::TextField::label("", {8, kHeight - 50, kWidth - 16, 18});
  sender->setIdentifier("senderLabel");
  // No target is set here; the connection below gives the owner access to the button.
  const auto closer = ui::Button::make("Collapse", objc::sel("hideSidebar:"), nullptr,
                                       {kWidth - 32, kHeight - 28, 24, 20});
  closer->setIdentifier("closerButton");
  // A braced list needs a single element type, hence the casts to the common base.
  for (const auto& view :
       {std::static_pointer_cast<ui::View>(name), std::static_pointer_cast<ui::View>(sender),
        std::static_pointer_cast<ui::View>(closer)}) {
    root->addSubview(view);
  }

  // Not added to root, so that it can be placed separately; the owner gets it through its
  // connection.
  const auto tab = ui::View::make({0, 0, kTabWidth, kTabHeight});
  tab->setIdentifier("SidebarTabView");
  const auto tabButton =
      ui::Button::make("Expand", objc::sel("showSidebar:"), nullptr, {0, 0, kTabWidth, kTabHeight});
  tabButton->setIdentifier("sidebarTabButton");
  tab->addSubview(tabButton);

  builder.setTopLevel(root);
  builder.connect("view", root);
  builder.connect("mainContentView", content);
  builder.connect("placeholderView", placeholder);
  builder.connect("sidebarTabView", tab);
  builder.connect("sidebarTabButton", tabButton);
  builder.connect("closerButton", closer);
  builder.connect("nameField", name);
  builder.connect("senderLabel", sender);
}

const ui::InterfaceRegistrar kSidebarInterfaceRegistrar{kSidebarInterface, &buildSidebar};

}  // namespace
}  // namespace qv::sidebar
