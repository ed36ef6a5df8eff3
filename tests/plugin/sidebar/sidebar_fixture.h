#pragma once

// A sidebar in a window of its own, as the viewer hook would leave it: its view and tab inside a
// container, the two right-edge constraints it slides, and a stand-in viewer that answers the
// title-area height. Panes are small view controllers that record what the stack tells them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "platform/objc/runtime.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/support/temp_home.h"

namespace qvtest {

// What the panes were told, in order ("editor viewWillShow", ...).
inline std::vector<std::string>& paneCalls() {
  static std::vector<std::string> calls;
  return calls;
}

inline double& viewerTitleHeight() {
  static double height = 100;
  return height;
}

// A pane class whose view is a plain view; with `protocol`, it implements viewWillShow and
// viewWillHide.
inline void definePane(const char* name, bool protocol) {
  if (objc::getClass(name) != nullptr) return;
  objc::defineClass({.name = name,
                     .superclass = ui::kViewControllerClass,
                     .setup = [protocol, name](objc::Class& cls) {
                       objc::addMethod(&cls, objc::sel("loadView"),
                                       objc::imp([](ui::ViewController& self, objc::SEL) {
                                         self.setView(ui::View::make({0, 0, 10, 10}));
                                       }));
                       if (!protocol) return;
                       const std::string label = name;
                       objc::addMethod(&cls, objc::sel("viewWillShow"),
                                       objc::imp([label](objc::Object&, objc::SEL) {
                                         paneCalls().push_back(label + " viewWillShow");
                                       }));
                       objc::addMethod(&cls, objc::sel("viewWillHide"),
                                       objc::imp([label](objc::Object&, objc::SEL) {
                                         paneCalls().push_back(label + " viewWillHide");
                                       }));
                     }});
}

inline void defineSidebarTestClasses() {
  definePane("MRPNotAvailableController", false);
  definePane("MRPCustomerController", false);
  definePane("SidebarTestEditor", true);
  if (objc::getClass("SidebarTestViewer") == nullptr) {
    objc::defineClass(
        {.name = "SidebarTestViewer",
         .superclass = ui::kResponderClass,
         .setup = [](objc::Class& cls) {
           objc::addMethod(&cls, objc::sel("contentViewHeightDifferenceForQuorvella"),
                           objc::imp([](objc::Object&, objc::SEL) { return viewerTitleHeight(); }));
         }});
  }
}

class SidebarTest : public MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    defineSidebarTestClasses();
    paneCalls().clear();
    viewerTitleHeight() = 100;
    window = ui::Window::make({0, 0, 1000, 800});
    container = window->contentView();
    viewer = objc::make(objc::getClass("SidebarTestViewer"));
    sidebar = qv::sidebar::SidebarController::make();
    ASSERT_TRUE(sidebar);
    sidebar->setMessageViewer(viewer);
    sidebarView = sidebar->view();
    ASSERT_TRUE(sidebarView);
    container->addSubview(sidebarView);
    tab = sidebar->sidebarTabView();
    ASSERT_TRUE(tab);
    container->addSubview(tab);

    auto& layout = sidebar->layout();
    layout.sidebarContainerRightLink =
        ui::LayoutConstraint::make({.firstItem = container,
                                    .firstAttribute = ui::LayoutAttribute::trailing,
                                    .secondItem = sidebarView,
                                    .secondAttribute = ui::LayoutAttribute::trailing,
                                    .identifier = "sidebar"});
    layout.sidebarTabContainerRightLink =
        ui::LayoutConstraint::make({.firstItem = container,
                                    .firstAttribute = ui::LayoutAttribute::trailing,
                                    .secondItem = tab,
                                    .secondAttribute = ui::LayoutAttribute::trailing,
                                    .constant = -tab->bounds().width() * 0.5,
                                    .identifier = "tab"});
    loop.runFor(0.5);  // the first pane's transition and anything else queued
  }

  void TearDown() override {
    loop.runFor(0.5);
    MainThreadTest::TearDown();
  }

  // Lets every running fade and slide end.
  void finishAnimations() { loop.runFor(0.5); }

  objc::Id pane(const char* className) {
    return objc::send<objc::Id>(objc::createInstance(objc::getClass(className)),
                                "initWithNibName:bundle:", std::string(), objc::Id());
  }

  // The panes' views in the content area, back to front, named by their pane.
  std::vector<std::string> shownPanes() {
    std::vector<std::string> names;
    for (const auto& view : sidebar->mainContentView()->subviews()) {
      for (const auto& [name, candidate] : named) {
        if (ui::as<ui::ViewController>(candidate)->viewIfLoaded() == view) names.push_back(name);
      }
    }
    return names;
  }

  TempHome home;
  ns::LogCapture log;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> container;
  objc::Id viewer;
  std::shared_ptr<qv::sidebar::SidebarController> sidebar;
  std::shared_ptr<ui::View> sidebarView;
  std::shared_ptr<ui::View> tab;
  std::vector<std::pair<std::string, objc::Id>> named;
};

}  // namespace qvtest
