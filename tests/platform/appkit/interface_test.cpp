// Interfaces built by name for view controllers, and the text outline of a window.

#include "platform/appkit/interface.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/outline.h"
#include "platform/appkit/split_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"

namespace {

using objc::Id;
using objc::SEL;

// A pane controller of the kind a plug-in defines: outlets with setters, and an awakeFromNib that
// checks what is connected by then.
class PaneController : public ui::ViewController {
 public:
  using ViewController::ViewController;
  // Filled through the setNameField: method registered below, which is how connecting the outlet
  // "nameField" reaches it.
  Id nameField;
  int awakenings = 0;
  bool fieldConnectedAtAwake = false;
};

// Registered while the program's globals are initialized, so the class can be found by name once
// the tests run. The factory makes a real PaneController, which the methods rely on when they take
// self as that type.
const objc::ClassRegistrar kPaneRegistrar{
    {.name = "InterfaceTestPane",
     .superclass = ui::kViewControllerClass,
     .factory = objc::instanceFactory<PaneController>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls, objc::sel("setNameField:"),
           objc::imp([](PaneController& self, SEL, Id field) { self.nameField = field; }));
       // Notes whether the field was already set when the call came. If awakening ever ran before
       // the outlets were connected, fieldConnectedAtAwake would stay false.
       objc::addMethod(&cls, objc::sel("awakeFromNib"), objc::imp([](PaneController& self, SEL) {
         ++self.awakenings;
         self.fieldConnectedAtAwake = self.nameField != nullptr;
       }));
     }}};

// A view class with its own outline text, defined only in the runtime.
const objc::ClassRegistrar kBadgeRegistrar{
    {.name = "InterfaceTestBadge", .superclass = ui::kViewClass, .setup = [](objc::Class& cls) {
       // The class names no factory or C++ type of its own, so the method takes its receiver as a
       // plain Object.
       objc::addMethod(&cls, objc::sel("outlineDescription"),
                       objc::imp([](objc::Object&, SEL) { return std::string("badge=3"); }));
     }}};

// Builds the tree first, then names the root and connects the outlets. PaneController has no
// setMissingOutlet:, so the last connection exercises the path that logs a message yet keeps the
// outlet in the controller's list.
const ui::InterfaceRegistrar kPaneInterface{
    "InterfaceTestPaneView", [](ui::InterfaceBuilder& b) {
      auto root = ui::View::make({0, 0, 300, 500});
      root->setIdentifier("pane");
      auto name = ui::TextField::label("Ada Lovelace", {10, 460, 200, 20});
      name->setIdentifier("name");
      // The owner is the controller the interface is being loaded for, so the button's target is
      // that controller rather than a fixed object.
      auto close =
          ui::Button::make("Close", objc::sel("closePane:"), b.owner(), {270, 470, 20, 20});
      root->addSubview(name);
      root->addSubview(close);
      b.setTopLevel(root);
      b.connect("nameField", name);
      b.connect("missingOutlet", close);
    }};

// Sets no top-level view, so loading it has to fail although the name is registered.
const ui::InterfaceRegistrar kEmptyInterface{"InterfaceTestEmpty", [](ui::InterfaceBuilder&) {}};

class Interfaces : public ::testing::Test {
 protected:
  Interfaces() {
    // The sink captures this fixture, so it must not stay installed after the fixture is gone. The
    // previous sink is kept here and put back by the destructor.
    previous_ = ns::setLogSink([this](std::string_view line) { logged += line; });
  }
  ~Interfaces() override { ns::setLogSink(previous_); }
  // Lines are appended without separators, so the tests search it for a fragment instead of
  // comparing whole lines.
  std::string logged;

 private:
  ns::LogSink previous_;
};

TEST_F(Interfaces, ViewIsBuiltOnFirstUseWithOutletsConnected) {
  // The interface name comes first and the controller class second. Making the controller builds
  // nothing yet, which the isViewLoaded check below confirms.
  auto pane = std::dynamic_pointer_cast<PaneController>(
      ui::ViewController::make("InterfaceTestPaneView", "InterfaceTestPane"));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(objc::send<std::string>(pane, "nibName"), "InterfaceTestPaneView");
  EXPECT_FALSE(pane->isViewLoaded());

  // Asking for the view is what triggers the build, the connections and the awakening. Everything
  // checked after this line depends on it.
  const Id view = objc::send<Id>(pane, "view");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ui::as<ui::View>(view)->identifier(), "pane");
  EXPECT_EQ(pane->nameField, pane->view()->findView("name"));
  const auto unset = ui::as<ui::Button>(pane->outlet("missingOutlet"));
  ASSERT_NE(unset, nullptr) << "an outlet without a setter is still listed";
  EXPECT_EQ(unset->title(), "Close");
  EXPECT_NE(logged.find("no outlet \"missingOutlet\""), std::string::npos) << logged;
  EXPECT_EQ(pane->awakenings, 1);
  EXPECT_TRUE(pane->fieldConnectedAtAwake);

  // A second request must return the view already built. A rebuild would raise the awakening count
  // to 2.
  pane->view();
  EXPECT_EQ(pane->awakenings, 1) << "built once";
  // The controller sits between its view and the view's superview.
  EXPECT_EQ(ui::nextResponder(view), pane);
}

TEST_F(Interfaces, UnknownOrEmptyInterfacesLoadNoView) {
  EXPECT_TRUE(ui::hasInterface("InterfaceTestPaneView"));
  // A name that is taken is refused with false, and the first registration stays.
  EXPECT_FALSE(ui::registerInterface("InterfaceTestPaneView", [](ui::InterfaceBuilder&) {}));

  // An unregistered name does not stop the controller from being made. The failure shows when the
  // view is asked for: null plus a log line.
  auto missing = ui::ViewController::make("InterfaceTestNoSuchView");
  EXPECT_EQ(missing->view(), nullptr);
  EXPECT_NE(logged.find("no interface named \"InterfaceTestNoSuchView\""), std::string::npos);
  EXPECT_FALSE(missing->loadViewFromInterface().ok());

  auto empty = ui::ViewController::make("InterfaceTestEmpty");
  EXPECT_EQ(empty->view(), nullptr);
  // Here the interface is loaded directly with no owner, and it fails because no top-level view
  // was set.
  EXPECT_FALSE(ui::loadInterface("InterfaceTestEmpty", nullptr).ok());
}

TEST(WindowOutline, ShowsTheTreeWithFramesStatesAndTexts) {
  auto window = ui::Window::make({0, 0, 1000, 700});
  window->setTitle("Inbox");
  auto split = ui::SplitView::make({0, 0, 700, 678});
  split->setIdentifier("MailSplitView");
  auto table = ui::TableView::make({0, 0, 300, 678});
  table->setIdentifier("messages");
  split->addSubview(table);
  split->addSubview(ui::View::make({301, 0, 399, 678}));
  window->contentView()->addSubview(split);

  // The C++ object is a plain View, but its runtime class is InterfaceTestBadge. The outline
  // prints the runtime name and appends the text from outlineDescription.
  auto side = ui::makeView<ui::View>("InterfaceTestBadge", {700, 0, 300, 678});
  side->setAlphaValue(0.5);
  side->addSubview(ui::TextField::label("Ada", {10, 10, 100, 20}));
  // Made without a frame, so it is listed as (0 0 0 0). Hidden views stay in the outline and are
  // marked.
  auto close = ui::Button::make("Close");
  close->setHidden(true);
  close->setEnabled(false);
  side->addSubview(close);
  window->contentView()->addSubview(side);

  // Each level is indented by two spaces and children follow in the order they were added. Alpha
  // is printed for the one view where it was changed. The window is still hidden because nothing
  // has ordered it front.
  EXPECT_EQ(ui::outline(*window),
            "NSWindow \"Inbox\" (0 0 1000 700) hidden\n"
            "  NSView (0 0 1000 678)\n"
            "    NSSplitView #MailSplitView (0 0 700 678) vertical\n"
            "      NSTableView #messages (0 0 300 678) rows=0 selected=none\n"
            "      NSView (301 0 399 678)\n"
            "    InterfaceTestBadge (700 0 300 678) alpha=0.5 badge=3\n"
            "      NSTextField (10 10 100 20) \"Ada\"\n"
            "      NSButton (0 0 0 0) hidden [Close (disabled)]\n");

  window->makeKeyAndOrderFront();
  const std::string shown = ui::outline(*window);
  // Cuts the text at the first newline to compare the window's own line, where "hidden" has given
  // way to "key main".
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "NSWindow \"Inbox\" (0 0 1000 700) key main");
}

}  // namespace
