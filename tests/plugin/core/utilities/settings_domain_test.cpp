/*
 * Exercises the plug-in's stored settings through SettingsDomain: reading what is absent, keeping
 * value types, removing keys, surviving a damaged file and writing from several threads. Results
 * are checked through the handle's own getters and, where the stored form matters, through the
 * fixture's storedDomain. The last test covers a setting that is validated on reading and replaced
 * by a default when unfit.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugin/core/utilities/reachability_host.h"
#include "settings_support.h"

namespace {

using qv::core::SettingsDomain;
using qvtest::SettingsTest;

using SettingsDomainTest = SettingsTest;

// The typed getters cannot tell an absent key from a stored false or 0; only objectForKey can.
TEST_F(SettingsDomainTest, MissingDomainReadsAsEmptyAndAbsentValuesAsNoOrZero) {
  EXPECT_FALSE(domain.exists());
  EXPECT_TRUE(domain.read().empty());
  EXPECT_FALSE(domain.objectForKey("CustomerCacheTimeout"));
  EXPECT_FALSE(domain.boolForKey("HideSidebarIfNoSelection"));
  EXPECT_EQ(domain.integerForKey("CustomerCacheTimeout"), 0);
}

// The C++ type of the argument decides the stored kind, so 900.0 has to come back as a real and
// must not shrink to the integer 900.
TEST_F(SettingsDomainTest, ValuesKeepTheirKindsInTheStoredFile) {
  ASSERT_TRUE(domain.setObject("AnInteger", 30).ok());
  ASSERT_TRUE(domain.setObject("AReal", 900.0).ok());
  ASSERT_TRUE(domain.setObject("AFlag", true).ok());
  ASSERT_TRUE(domain.setObject("ADate", ns::Date{1'600'000'000.0}).ok());
  ASSERT_TRUE(domain.setObject("Messages", ns::Array{"one", "two"}).ok());

  const ns::Dictionary stored = storedDomain();
  EXPECT_EQ(ns::find(stored, "AnInteger")->kind(), ns::Value::Kind::kInteger);
  EXPECT_EQ(ns::find(stored, "AReal")->kind(), ns::Value::Kind::kReal);
  EXPECT_EQ(ns::find(stored, "AFlag")->kind(), ns::Value::Kind::kBool);
  EXPECT_EQ(*ns::find(stored, "ADate"), ns::Value(ns::Date{1'600'000'000.0}));
  EXPECT_EQ(*ns::find(stored, "Messages"), ns::Value(ns::Array{"one", "two"}));
  EXPECT_EQ(domain.integerForKey("AnInteger"), 30);
  EXPECT_TRUE(domain.boolForKey("AFlag"));
}

// An empty ns::Value acts as a removal: the key itself must be gone, not present with a null
// value.
TEST_F(SettingsDomainTest, SettingNullRemovesTheKey) {
  ASSERT_TRUE(domain.setObject("ApplicationName", "acme").ok());
  ASSERT_TRUE(domain.setObject("ApplicationName", ns::Value{}).ok());
  EXPECT_EQ(ns::find(storedDomain(), "ApplicationName"), nullptr);
}

// Damaged text reads as an empty domain, and a write afterwards must still succeed without
// destroying that text.
TEST_F(SettingsDomainTest, AnUnreadableFileIsKeptAsideNotLost) {
  std::filesystem::create_directories(home.preferences());
  std::ofstream(pluginFile()) << "not a property list";
  EXPECT_TRUE(domain.read().empty());
  ASSERT_TRUE(domain.setObject("CustomerCacheTimeout", 30).ok());
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.preferences())) {
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) ++kept;
  }
  // Exactly one copy is expected, although both a read and a write have taken place since the file
  // was damaged.
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(domain.integerForKey("CustomerCacheTimeout"), 30);
}

// Each writer sets its own keys one by one and removes the one it set before, so at the end each
// writer's last key, and only that one, is present. A writer that wrote back a stale copy of the
// domain would either lose another writer's key or bring back one that was removed.
TEST_F(SettingsDomainTest, ConcurrentWritersLoseNothingAndRemovedKeysStayRemoved) {
  constexpr int kWriters = 8;
  constexpr int kWrites = 20;
  // Stored before the threads start. Writer 0 removes it while the others are writing, so a stale
  // copy written back would revive it.
  ASSERT_TRUE(domain.setObject("Doomed", true).ok());
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, this] {
      SettingsDomain mine;  // a handle of its own, as each part of the plug-in has
      if (w == 0) {
        EXPECT_TRUE(mine.removeObject("Doomed").ok());
      }
      for (int i = 0; i < kWrites; ++i) {
        const std::string prefix = "writer" + std::to_string(w) + ".";
        // Insertion and removal share one update, so both apply to the same state of the domain.
        // In writer 3's second round, "writer3.1" comes in and "writer3.0" goes; the first round
        // has no earlier key to remove.
        EXPECT_TRUE(mine.update([&](ns::Dictionary& d) {
                          d.insert_or_assign(prefix + std::to_string(i), i);
                          if (i > 0) d.erase(prefix + std::to_string(i - 1));
                        })
                        .ok());
      }
    });
  }
  for (auto& writer : writers)
    writer.join();

  // Eight keys remain, "writer0.19" to "writer7.19", each with the value 19. Comparing the whole
  // dictionary also shows up any key left too many.
  ns::Dictionary expected;
  for (int w = 0; w < kWriters; ++w) {
    expected.insert_or_assign("writer" + std::to_string(w) + "." + std::to_string(kWrites - 1),
                              kWrites - 1);
  }
  EXPECT_EQ(storedDomain(), expected);
}

// An absent value, text that is no host name, empty text and a number all lead to the default; a
// well-formed name is used as stored.
TEST_F(SettingsDomainTest, ReachabilityHostIsASettingWithANamedDefault) {
  using qv::core::keys::kReachabilityHostName;
  struct Case {
    ns::Value stored;
    std::string expected;
  };
  const std::string fallback(qv::core::kDefaultReachabilityHostName);
  const Case cases[] = {
      {ns::Value{}, fallback},
      {"crm.example.org", "crm.example.org"},
      {"evil host; rm -rf /", fallback},
      {"", fallback},
      {42, fallback},
  };
  for (const Case& c : cases) {
    // Each row overwrites the same key. The empty value of the first row removes it, which makes
    // that row the case of a setting never made.
    ASSERT_TRUE(domain.setObject(kReachabilityHostName, c.stored).ok());
    EXPECT_EQ(qv::core::reachabilityHostName(domain), c.expected) << c.stored.description();
  }
}

}  // namespace
