/*
 * Builds the surroundings a contact record reads from and plays the part of the CRM by posting its
 * answers as notices. A test makes a record with customer(), then calls found() or post(), and the
 * record picks up what concerns it. The caches of records and load dates belong to the class and
 * outlast a test, so addresses come from unique(). Bundle, configuration, clock and recent
 * contacts are shared by the process and are put back after each test.
 */
#pragma once

// A contact record's world for its tests: the CRM cache of the plug-in's model, a plug-in bundle
// with the placeholder avatar and a string table, a settings domain under a fresh HOME, the
// recent contacts emptied, the process clock in virtual time at a fixed now, and the British
// locale, so that short times read "21:34".

#include <gmock/gmock.h>
#include <unicode/locid.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/coredata/context.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/recent_contacts.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/customer_record.h"
#include "plugin/crm/service_configuration.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace qvtest {

// 2026-03-01 12:34:56 UTC: 21:34 in Tokyo.
inline constexpr double kCustomerNow = 1772368496;

class CustomerTest : public ::testing::Test {
 protected:
  // Loop binding and default locale apply to the whole process and are not undone afterwards.
  static void SetUpTestSuite() {
    ns::RunLoop::bindMainToCurrentThread();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
  }

  // The clock is fixed before any record exists, so load dates are taken from virtual time. The
  // cache gets its own copy of the model.
  void SetUp() override {
    ns::Clock::shared().useVirtualTime(kCustomerNow);
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    cache = cd::Context::make(
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model)));
    // A German text makes it visible that the tooltip comes from this table and not from a
    // built-in wording.
    makeBundle({{std::string(qv::crm::kLocalTimeTooltipKey), "Ortszeit von %@: %@"}});
    mail::RecentContactsLibrary::defaultInstance()->removeAll();
    qv::crm::ServiceConfiguration configuration;
    configuration.mapHost = "maps.test";
    qv::crm::setServiceConfiguration(configuration);
  }

  void TearDown() override {
    qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
    qv::crm::setServiceConfiguration(std::nullopt);
    mail::RecentContactsLibrary::defaultInstance()->removeAll();
    ns::Clock::shared().useRealTime();
  }

  // A plug-in bundle with the avatar and a default string table holding `strings`.
  void makeBundle(const ns::Dictionary& strings) {
    // The counter gives each call a new folder, Plugin1 and then Plugin2, so a test can change
    // bundles midway without writing over the one in use.
    const auto folder = bundles.path() / ("Plugin" + std::to_string(++bundleCount) + ".mailbundle");
    const auto resources = folder / "Contents" / "Resources";
    std::filesystem::create_directories(resources);
    std::ofstream(folder / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>test.customer</string></dict></plist>";
    std::filesystem::copy_file(std::string(QV_RESOURCES_DIR) + "/person.png",
                               resources / "person.png");
    std::ofstream table(resources / "Localizable.strings");
    table << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    // Keys and values go into the XML as they are, so they must be texts without markup
    // characters.
    for (const auto& [key, value] : strings)
      table << "<key>" << key << "</key><string>" << *value.as<std::string>() << "</string>";
    table << "</dict></plist>";
    // Closed before the bundle is opened, so the whole table is on disk by then.
    table.close();
    auto bundle = ns::Bundle::open(folder);
    ASSERT_TRUE(bundle) << bundle.error();
    qv::core::MRPUtilities::sharedInstance().setBundle(*bundle);
  }

  // An address no other test uses, so that the class-wide caches start without it.
  static std::string unique(std::string_view stem) {
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(++counter) + "@oven.example";
  }

  // May return a record made earlier, since equal texts share one.
  std::shared_ptr<qv::crm::Customer> customer(const std::string& text) {
    return qv::crm::Customer::make(text, cache);
  }

  // A field the model refuses is reported by name, and the remaining ones are still set.
  std::shared_ptr<cd::ManagedObject> contact(const ns::Dictionary& fields) {
    auto object = cache->insert("Contact");
    for (const auto& [field, value] : fields)
      EXPECT_TRUE(object->setValue(field, value)) << field;
    return object;
  }

  // Tests examine the record right after this returns, so they rely on it handling the notice
  // during the post.
  static void post(std::string_view name, objc::Id object, ns::Dictionary userInfo = {}) {
    ns::NotificationCenter::defaultCenter().post(std::string(name), std::move(object),
                                                 std::move(userInfo));
  }

  // The notice names no record: every living one hears it and must compare the addresses itself.
  void found(const ns::Dictionary& fields) {
    post(qv::crm::kMRPLoadFoundCustomerNotification, contact(fields));
  }

  static void setTimeout(std::int64_t seconds) {
    ASSERT_TRUE(qv::core::SettingsDomain().setObject("CustomerCacheTimeout", seconds).ok());
  }

  // Calls the getter by its selector; nil and values that aren't text both give no value.
  static std::optional<std::string> text(const objc::Id& object, const char* getter) {
    const ns::Value value = ns::valueOf(objc::send<objc::Id>(object, getter));
    if (const auto* given = value.as<std::string>()) return *given;
    return std::nullopt;
  }

  // As a member it exists before SetUp() runs, so no setting is written to an earlier home.
  TempHome home;
  TempDir bundles;
  int bundleCount = 0;
  std::shared_ptr<cd::Context> cache;
};

}  // namespace qvtest
