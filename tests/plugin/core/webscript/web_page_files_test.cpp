// Finding a bundle page by localisation and sizing its window from the page's head.

#include "plugin/core/webscript/web_page_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

namespace fs = std::filesystem;
using qv::core::configuredPageSize;
using qv::core::findPageFile;
using qv::core::frameForPageSize;

// Both present and expected hold paths relative to the resources folder.
struct LookupCase {
  const char* label;
  std::vector<const char*> present;  // files under the resources folder
  const char* expected;
};

// GoogleTest finds this function by the argument's type and prints the label for a failing row
// instead of the bytes of the struct.
void PrintTo(const LookupCase& row, std::ostream* out) {
  *out << row.label;
}

class PageLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PageLookup, TakesTheFirstFileThatExists) {
  // The process id keeps test processes that run side by side out of each other's folder.
  const fs::path resources =
      fs::temp_directory_path() / ("qv_lookup_" + std::to_string(::getpid()));
  // Files left by an interrupted run would change which candidate is found. For the row without
  // files the folder then does not exist at all.
  fs::remove_all(resources);
  for (const char* file : GetParam().present) {
    fs::create_directories((resources / file).parent_path());
    std::ofstream(resources / file) << "<html></html>";
  }
  // The rows show the order de.lproj, fr.lproj, en.lproj, then the top of the folder. With no
  // match the top path is still returned, so a result does not prove that the file exists.
  EXPECT_EQ(findPageFile(resources, {"de", "fr"}, "Welcome", "html"),
            resources / GetParam().expected);
  fs::remove_all(resources);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageLookup,
    ::testing::Values(
        LookupCase{"first localisation first",
                   {"fr.lproj/Welcome.html", "de.lproj/Welcome.html", "en.lproj/Welcome.html"},
                   "de.lproj/Welcome.html"},
        LookupCase{"second localisation",
                   {"fr.lproj/Welcome.html", "Welcome.html"},
                   "fr.lproj/Welcome.html"},
        LookupCase{"English before the top",
                   {"en.lproj/Welcome.html", "Welcome.html"},
                   "en.lproj/Welcome.html"},
        LookupCase{"the top", {"Welcome.html", "de.lproj/Other.html"}, "Welcome.html"},
        LookupCase{"none: the last candidate", {}, "Welcome.html"}));

TEST(PageConfig, OnlyASizeBeforeTheHeadsEndCounts) {
  struct Row {
    const char* label;
    const char* page;
    std::optional<ui::Size> size;
  };
  const Row rows[] = {
      {"in the head", "<html><head>\n<!--config-- size:{600, 400} -->\n</head>",
       ui::Size{600, 400}},
      {"on the head's last line is not read",
       "<html><head>\n<title>t</title></head>\n<!--config-- size:{600, 400} -->", std::nullopt},
      {"after the head", "<head>\n</head>\n<!--config-- size:{600, 400} -->", std::nullopt},
      {"another setting", "<head>\n<!--config-- color:red -->\n</head>", std::nullopt},
      {"an unreadable size", "<head>\n<!--config-- size:{wide, 400} -->\n</head>", std::nullopt},
      {"no page", "", std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(configuredPageSize(row.page), row.size) << row.label;
}

TEST(PageConfig, TheFrameGrowsAboutItsCentreAndKeepsItsTop) {
  // 400 by 300 window at (100, 200), title 22: content 600 by 400.
  const ui::Rect frame = frameForPageSize({100, 200, 400, 300}, 22, {600, 400}, 900, 22);
  // The middle is at x = 100 + 400 / 2 = 300, so a width of 600 starts at 0. The top is at 200 +
  // 300 = 500, so a height of 400 + 22 = 422 starts at 78.
  EXPECT_EQ(frame, ui::Rect(0, 78, 600, 422));
  EXPECT_EQ(frame.origin.y + frame.size.height, 500) << "the top edge stays";
  // Too tall: screen minus menu bar, bottom not below the menu bar.
  const ui::Rect tall = frameForPageSize({100, 200, 400, 300}, 22, {600, 2000}, 900, 22);
  // The wanted height of 2000 + 22 is cut to 900 - 22 = 878. Hung from the old top it would start
  // at 500 - 878 = -378, so it is raised to 22 and the top edge moves.
  EXPECT_EQ(tall.size.height, 878);
  EXPECT_EQ(tall.origin.y, 22);
}

}  // namespace
