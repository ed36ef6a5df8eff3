#pragma once

// What the viewer hook needs around it to place a sidebar: the principal class's registry (found
// by class name, as the hook finds it), a viewer class of the client's shape with the viewer hook
// grafted onto it, optionally answering for a given release, and a person-search window
// controller that records what it is told.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/hooks/viewer_selection.h"
#include "plugin/core/os_version.h"
#include "tests/plugin/core/hooks/viewer_fixture.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

// The principal class's registry: (sidebar, window) pairs in the order they were added.
inline std::vector<std::pair<objc::Id, objc::Id>>& registry() {
  static std::vector<std::pair<objc::Id, objc::Id>> entries;
  return entries;
}

inline void definePrincipal() {
  if (objc::getClass("MRPSidebarModule") != nullptr) return;
  objc::defineClass(
      {.name = "MRPSidebarModule", .setup = [](objc::Class& cls) {
         objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                         objc::imp([](objc::Class& self, objc::SEL) {
                           static const objc::Id shared = objc::make(&self);
                           return shared;
                         }));
         objc::addMethod(&cls, objc::sel("addSidebarController:forWindow:"),
                         objc::imp([](objc::Object&, objc::SEL, objc::Id sidebar, objc::Id window) {
                           registry().emplace_back(sidebar, window);
                         }));
       }});
}

// A person-search window controller noting each call in clientCalls() ("search: showAsSheet:").
// Where the plug-in's own class is linked in, its methods for these selectors record instead.
inline void defineSearchPersonRecorder() {
  static bool defined = false;
  if (defined) return;
  defined = true;
  objc::Class* cls = objc::getClass("MRPSearchPersonController");
  if (cls == nullptr) cls = objc::defineClass({.name = "MRPSearchPersonController"});
  if (cls == nullptr) return;
  const auto put = [cls](const char* name, const objc::Imp* imp) {
    if (objc::Method* own = objc::ownMethod(cls, objc::sel(name))) {
      objc::setImplementation(own, imp);
    } else {
      objc::addMethod(cls, objc::sel(name), imp);
    }
  };
  put("initWithWindowNibName:", objc::imp([](objc::Object& self, objc::SEL, std::string nib) {
        clientCalls().push_back("search: initWithWindowNibName: " + nib);
        return self.self();
      }));
  for (const char* setter : {"setSidebarController:", "setCustomer:", "setParentWindow:",
                             "setCompletionBlock:", "showAsSheet:"}) {
    put(setter, objc::imp([](objc::Object&, objc::SEL cmd, objc::Id value) {
          clientCalls().push_back("search: " + std::string(cmd.name()) +
                                  (value ? " (object)" : " nil"));
        }));
  }
}

// While set, sidebars load no view (as when their interface cannot be loaded).
inline bool& sidebarsLoadNoView() {
  static bool set = false;
  return set;
}

inline void letSidebarsLoadNoView() {
  objc::Class* sidebar = objc::getClass("MRPSidebarController");
  ASSERT_NE(sidebar, nullptr);
  if (objc::ownMethod(sidebar, objc::sel("loadView")) != nullptr) return;
  objc::Class* const above = sidebar->superclass();
  objc::addMethod(sidebar, objc::sel("loadView"),
                  objc::imp([above](objc::Object& self, objc::SEL cmd) {
                    if (!sidebarsLoadNoView()) objc::sendSuper<void>(&self, above, cmd);
                  }));
}

// The process runs on 10.13 (the hook's own release checks read it), the principal class and the
// person-search recorder are defined.
inline void setUpPlacementProcess() {
  static TempDir folder;
  const auto file = folder.path() / "SystemVersion.plist";
  ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), {10, 13, 0}));
  ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
  ASSERT_EQ(qv::core::MRPOSVersion(), 13);
  definePrincipal();
  defineSearchPersonRecorder();
  letSidebarsLoadNoView();
}

// A viewer class of the client's shape with the viewer hook grafted onto it.
inline objc::Class* viewerClass() {
  static objc::Class* const cls = [] {
    objc::Class* target = makeThingClass("HookViewer");
    objc::addMethod(
        target, objc::sel("_setupUIAndOrderFront:andMakeKey:"),
        objc::imp([](objc::Object&, objc::SEL, bool, bool) { clientCalls().push_back("set up"); }));
    objc::addMethod(target, objc::sel("validateMenuItem:"),
                    objc::imp([](objc::Object&, objc::SEL, objc::Id) {
                      clientCalls().push_back("validate");
                      return false;
                    }));
    objc::Class* provider = objc::getClass("MessageViewer_MRP");
    qv::core::addAllMethodsToClass(*provider, target, "MRP_");
    qv::core::swizzlePropertiesToClass(*provider, target);
    return target;
  }();
  return cls;
}

// The grafted viewer class whose release-dependent answers (the sibling view and the title-area
// height) follow `release` instead of the running system's.
inline objc::Class* viewerClassFor(long release) {
  static std::map<long, objc::Class*> made;
  objc::Class*& slot = made[release];
  if (slot != nullptr) return slot;
  slot = objc::defineClass(
      {.name = qv::core::testing::freshName("ReleaseViewer"),
       .superclass = viewerClass()->name(),
       .factory = objc::instanceFactory<Thing>(),
       .setup = [release](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("quorvellaSidebarSiblingView"),
                         objc::imp([release](objc::Object& self, objc::SEL) {
                           return qv::core::sidebarSiblingOfViewer(self.self(), release);
                         }));
         objc::addMethod(&cls, objc::sel("contentViewHeightDifferenceForQuorvella"),
                         objc::imp([release](objc::Object& self, objc::SEL) {
                           return qv::core::titleAreaHeightOfViewer(self.self(), release);
                         }));
       }});
  return slot;
}

inline std::vector<std::string> described(
    const std::vector<std::shared_ptr<ui::LayoutConstraint>>& constraints) {
  std::vector<std::string> lines;
  for (const auto& constraint : constraints)
    lines.push_back(constraint->description());
  return lines;
}

}  // namespace qvtest
