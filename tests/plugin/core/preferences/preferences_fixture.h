#pragma once

// The preferences page against the stand-in CRM: everything the CRM tests have (a fresh HOME,
// virtual time, the stand-in, the notices posted), the built plug-in bundle as the plug-in's
// bundle, a stand-in principal class whose instance hands out this test's CRM client and records
// the update checks asked of it, and a fresh page shown in a window.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/window.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "plugin/crm/crm_client.h"
#include "tests/plugin/crm/crm_fixture.h"

namespace qvtest {

struct PrincipalStandIn {
  objc::Id client;
  std::vector<bool> updateChecks;  // the flags of checkForUpdatesInBackground:
};

inline PrincipalStandIn& principalStandIn() {
  static PrincipalStandIn standIn;
  return standIn;
}

inline void definePrincipalStandIn() {
  static objc::Class* const cls = objc::defineClass(
      {.name = "MRPSidebarModule", .setup = [](objc::Class& c) {
         objc::addMethod(c.metaclass(), objc::sel("sharedInstance"),
                         objc::imp([](objc::Class& self, objc::SEL) {
                           static const auto* const shared = new objc::Id(objc::make(&self));
                           return *shared;
                         }));
         objc::addMethod(&c, objc::sel("remoteController"), objc::imp([](objc::Object&, objc::SEL) {
           return principalStandIn().client;
         }));
         objc::addMethod(&c, objc::sel("checkForUpdatesInBackground:"),
                         objc::imp([](objc::Object&, objc::SEL, bool background) {
                           principalStandIn().updateChecks.push_back(background);
                         }));
       }});
  (void)cls;
}

class PreferencesTest : public CrmTest {
 protected:
  static void SetUpTestSuite() {
    CrmTest::SetUpTestSuite();
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    qv::core::setPluginBundle(*bundle);
    definePrincipalStandIn();
  }

  void SetUp() override {
    CrmTest::SetUp();
    principalStandIn() = {};
  }

  void TearDown() override {
    if (page && page->authorizationSheet()) page->authorizationSheet()->orderOut();
    window.reset();
    page.reset();
    principalStandIn().client = nullptr;
    client.reset();
    loop.runFor(1);
    CrmTest::TearDown();
  }

  // A CRM client for the principal to hand out (signed in when a token is stored).
  void makeClient() {
    client = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
    principalStandIn().client = client;
  }

  // A fresh page with its view loaded and shown in a window, installed as the client would.
  void openPage() {
    page = std::dynamic_pointer_cast<qv::core::SidebarPreferences>(
        objc::make(objc::getClass(qv::core::kSidebarPreferencesClassName)));
    ASSERT_TRUE(page);
    const auto view = std::dynamic_pointer_cast<ui::View>(
        objc::send<objc::Id>(objc::Id(page), "viewForPreferenceNamed:", std::string("Quorvella")));
    ASSERT_TRUE(view);
    window = ui::Window::make({0, 0, 700, 500});
    window->setContentView(view);
    window->makeKeyAndOrderFront();
    objc::send<void>(objc::Id(page), "moduleWasInstalled");
  }

  // The control of the page's view with that identifier.
  template <class T>
  std::shared_ptr<T> control(const std::string& identifier) {
    for (const auto& item : page->tabView()->items()) {
      if (auto found = std::dynamic_pointer_cast<T>(item->view()->findView(identifier)))
        return found;
    }
    return nullptr;
  }

  // Counts the writes of the settings domain from now on.
  struct WriteCounter {
    WriteCounter() {
      token = ns::NotificationCenter::defaultCenter().addObserver(
          std::string(ns::kUserDefaultsDidChange), nullptr,
          [this](const ns::Notification&) { ++writes; });
    }
    int writes = 0;
    ns::ObserverToken token;
  };

  ns::Dictionary storedSettings() const { return qv::core::SettingsDomain().read(); }

  std::shared_ptr<qv::crm::InfusionsoftController> client;
  std::shared_ptr<qv::core::SidebarPreferences> page;
  std::shared_ptr<ui::Window> window;
};

}  // namespace qvtest
