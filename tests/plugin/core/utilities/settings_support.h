#pragma once

// A fresh HOME for each test, with the plug-in's settings domain in it and ways to read what was
// stored on disk and to put an earlier product's settings file in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "tests/support/temp_home.h"

namespace qvtest {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    ns::Clock::shared().useVirtualTime(1'700'000'000.0);
  }
  void TearDown() override { ns::Clock::shared().useRealTime(); }

  std::filesystem::path fileOf(std::string_view name) const {
    return home.preferences() / (std::string(name) + ".plist");
  }
  std::filesystem::path pluginFile() const { return fileOf(qv::core::kPluginBundleIdentifier); }
  std::filesystem::path earlierFile() const { return fileOf(qv::core::kEarlierBundleIdentifier); }

  // The plug-in's domain as stored in its file, read back with the property-list reader.
  ns::Dictionary storedDomain() const {
    auto value = ns::readPlistFile(pluginFile());
    EXPECT_TRUE(value.ok()) << value.error();
    if (!value.ok() || value->as<ns::Dictionary>() == nullptr) return {};
    return *value->as<ns::Dictionary>();
  }
  std::string storedText() const {
    std::ifstream in(pluginFile());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void store(std::string_view name, const ns::Dictionary& content) {
    std::filesystem::create_directories(home.preferences());
    auto xml = ns::writePlistXml(ns::Value(content));
    ASSERT_TRUE(xml.ok()) << xml.error();
    std::ofstream(fileOf(name)) << *xml;
  }

  TempHome home;
  qv::core::SettingsDomain domain;
};

}  // namespace qvtest
