// Which announcement is due, and where its page is.

#include "plugin/core/announcements/announcement_rules.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/foundation/json.h"

namespace {

using qv::core::AnnouncementContext;

// The plug-in version is fixed at 3 in the test, so both bounds of a row are read against 3. A
// bound of 0 sets no limit: the first row has 0 for both and is due.
struct DueCase {
  const char* label;
  bool shown;
  bool persistent;
  bool firstRun;
  // Pasted directly after the persistent value, so a non-empty string has to begin with a comma
  // and must not end with one.
  const char* flags;  // JSON members for the first-run switches
  long earliest;
  long latest;
  bool due;
};

// GoogleTest finds this by argument type and prints the label for a failing row instead of the raw
// bytes of the struct.
void PrintTo(const DueCase& row, std::ostream* out) {
  *out << row.label;
}

class AnnouncementDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(AnnouncementDue, FollowsShownFirstRunAndVersion) {
  const auto& row = GetParam();
  // The row "earliest 4 for version 3" becomes {"message-id": "m1", "message-is-persistent":
  // false, "message-earliest-version": 4, "message-latest-version": 0}.
  const std::string json = std::string("{\"message-id\": \"m1\", \"message-is-persistent\": ") +
                           (row.persistent ? "true" : "false") + row.flags +
                           ", \"message-earliest-version\": " + std::to_string(row.earliest) +
                           ", \"message-latest-version\": " + std::to_string(row.latest) + "}";
  const auto parsed = ns::readJson(json);
  ASSERT_TRUE(parsed) << json;
  const auto* entry = parsed->as<ns::Dictionary>();
  ASSERT_NE(entry, nullptr);
  AnnouncementContext context;
  context.firstRun = row.firstRun;
  context.pluginVersion = 3;
  // The entry's own id stands second, so a rule that compared just the first stored id would fail
  // the rows marked as shown.
  if (row.shown) context.displayed = {"other", "m1"};
  EXPECT_EQ(qv::core::announcementIsDue(*entry, context), row.due);
}

// Both bounds are inclusive, as 3 to 3 admits version 3. Persistence lifts the shown check but not
// the version range: a persistent entry with latest 2 is still not due. A switch given as the
// number 1 does not count as true.
INSTANTIATE_TEST_SUITE_P(
    Entries, AnnouncementDue,
    ::testing::Values(
        DueCase{"new, not first run", false, false, false, "", 0, 0, true},
        DueCase{"first run, both switches", false, false, true,
                ", \"show-on-first-run\": true, \"show-to-new-install\": true", 0, 0, true},
        DueCase{"first run, not to new installs", false, false, true,
                ", \"show-on-first-run\": true, \"show-to-new-install\": false", 0, 0, false},
        DueCase{"first run, switches of the wrong type", false, false, true,
                ", \"show-on-first-run\": true, \"show-to-new-install\": 1", 0, 0, false},
        DueCase{"shown, not persistent", true, false, false, "", 0, 0, false},
        DueCase{"shown, persistent", true, true, false, "", 0, 0, true},
        DueCase{"shown, persistent, too new for it", true, true, false, "", 0, 2, false},
        DueCase{"earliest 4 for version 3", false, false, false, "", 4, 0, false},
        DueCase{"latest 2 for version 3", false, false, false, "", 0, 2, false},
        DueCase{"bounds about version 3", false, false, false, "", 3, 3, true}));

TEST(AnnouncementPage, OnlyWebAddressesAreShown) {
  struct Row {
    const char* label;
    const char* json;
    std::optional<std::string> url;
  };
  const Row rows[] = {
      {"an absolute address", R"({"message-url": "https://news.test/a"})", "https://news.test/a"},
      {"a file address falls back to the relative one",
       R"({"message-url": "file:///etc/passwd", "message-rel-url": "n/1.html"})",
       "https://feeds.test/n/1.html"},
      {"only a relative address", R"({"message-rel-url": "/n/2.html"})",
       "https://feeds.test/n/2.html"},
      {"an address that does not parse and no relative one", R"({"message-url": "not a url"})",
       std::nullopt},
      {"members of the wrong type", R"({"message-url": 5, "message-rel-url": ["x"]})",
       std::nullopt},
      {"nothing", "{}", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto parsed = ns::readJson(row.json);
    ASSERT_TRUE(parsed) << row.label;
    // The dictionary is dereferenced without a check, so the JSON of each row must be an object,
    // even where its members have the wrong type.
    EXPECT_EQ(qv::core::announcementPageURL(*parsed->as<ns::Dictionary>(), "feeds.test"), row.url)
        << row.label;
  }
}

// Reading stops at the first character that is no digit, so "3b1" gives 3. With no leading digit
// the result is 0.
TEST(AnnouncementPage, ThePluginVersionIsItsLeadingDigits) {
  EXPECT_EQ(qv::core::leadingVersionNumber("3b1"), 3);
  EXPECT_EQ(qv::core::leadingVersionNumber("412"), 412);
  EXPECT_EQ(qv::core::leadingVersionNumber("b1"), 0);
}

}  // namespace
