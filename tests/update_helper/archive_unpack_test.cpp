/*
 * Packs small archives and checks what unpackArchive leaves on disk, for good archives as well as
 * for ones it must refuse. Each test works in a temporary folder of its own that holds the archive
 * and an existing "cache" folder, while the target below it is left for unpackArchive to create.
 * The accepted cases look at contents, links and permissions. The refused ones compare the
 * folder's tree before and after, so that even a good entry ahead of a bad one may leave no trace.
 */
#include "update_helper/archive_unpack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/update_helper/tar_builder.h"

namespace {

namespace fs = std::filesystem;
using qvtest::TarEntry;

// Reads in binary so that no bytes are changed. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything under `root`, as relative names.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code the constructor does not throw: a root that cannot be opened gives the end
  // iterator and so an empty list.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); ++it) {
    names.push_back(fs::relative(it->path(), root).string());
  }
  // Directory order is not defined, so two listings can be compared only once they are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

class Unpack : public ::testing::Test {
 protected:
  fs::path archive() const { return dir.path() / "update.tar.gz"; }
  fs::path target() const { return dir.path() / "cache" / "update"; }
  // Makes the parent and not the target, because a target that already exists is refused.
  void SetUp() override { fs::create_directories(dir.path() / "cache"); }
  qvtest::TempDir dir;
};

TEST_F(Unpack, ABundleTreeUnpacksIntoAPrivateFolder) {
  // The second name begins with "./" and must land in the same bundle as the others. The archive
  // has no entries for Contents or MacOS, so those folders have to be made on the way.
  ASSERT_TRUE(qvtest::writeTarGz(
      archive(), {{.name = "Quorvella.mailbundle/", .type = AE_IFDIR, .mode = 0755},
                  {.name = "./Quorvella.mailbundle/Contents/Info.plist", .content = "<plist/>"},
                  {.name = "Quorvella.mailbundle/Contents/MacOS/Quorvella",
                   .content = "binary",
                   .mode = 04777},
                  {.name = "Quorvella.mailbundle/Contents/Current",
                   .type = AE_IFLNK,
                   .link = "MacOS/../Info.plist"}}));
  const auto status = upd::unpackArchive(archive(), target());
  ASSERT_TRUE(status.ok()) << status.error();
  // Only the owner may read, write or enter the folder: all permission bits together must equal
  // 0700.
  EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(readFile(target() / "Quorvella.mailbundle/Contents/Info.plist"), "<plist/>");
  // The link keeps its text as written. Read from Contents, it goes into MacOS and back out to
  // Info.plist, so it stays inside despite the "..".
  EXPECT_EQ(fs::read_symlink(target() / "Quorvella.mailbundle/Contents/Current"),
            "MacOS/../Info.plist");
  // No set-id bits and nothing writable by others come out of an archive.
  struct stat st {};
  ASSERT_EQ(::stat((target() / "Quorvella.mailbundle/Contents/MacOS/Quorvella").c_str(), &st), 0);
  // The entry was packed with 04777. Without the set-user bit that is 0777, and without write
  // permission for group and others 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

struct RefusedCase {
  const char* label;
  std::vector<TarEntry> entries;
  const char* why;  // what the error says
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
  *out << row.label;
}

class Refused : public Unpack, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WriteNothingAnywhere) {
  ASSERT_TRUE(qvtest::writeTarGz(archive(), GetParam().entries));
  // Taken after the archive is written, so that the archive itself is in both listings.
  const auto before = tree(dir.path());
  const auto status = upd::unpackArchive(archive(), target());
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.error(), ::testing::HasSubstr(GetParam().why));
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_EQ(tree(dir.path()), before);
  // This name lies outside the temporary folder, where the comparison of the trees would not see
  // it.
  EXPECT_FALSE(fs::exists("/tmp/qv-unpack-escape"));
}

// Comes first in most rows, so there is something that could already have been written when the
// bad entry is met.
const TarEntry kGood{.name = "Quorvella.mailbundle/Contents/Info.plist", .content = "<plist/>"};

// In "a/../../x" the first ".." returns to the top and the second leaves it. The link in "b" does
// the same with "../../outside": one step up is the top folder, two are beyond it.
INSTANTIATE_TEST_SUITE_P(
    Entries, Refused,
    ::testing::Values(
        RefusedCase{
            "dot_dot", {kGood, {.name = "../x", .content = "out"}}, "leaves the folder: ../x"},
        RefusedCase{"dot_dot_inside",
                    {kGood, {.name = "a/../../x", .content = "out"}},
                    "leaves the folder: a/../../x"},
        RefusedCase{"absolute",
                    {kGood, {.name = "/tmp/qv-unpack-escape", .content = "out"}},
                    "absolute name: /tmp/qv-unpack-escape"},
        RefusedCase{"link_out",
                    {{.name = "b/link", .type = AE_IFLNK, .link = "../../outside"}, kGood},
                    "links out of the folder: b/link"},
        RefusedCase{"absolute_link",
                    {kGood, {.name = "link", .type = AE_IFLNK, .link = "/etc"}},
                    "links out of the folder: link"},
        RefusedCase{
            "hard_link", {kGood, {.name = "hard", .hardlink = "/etc/passwd"}}, "hard link: hard"},
        RefusedCase{"device",
                    {kGood, {.name = "null", .type = AE_IFCHR}},
                    "neither a folder, a file nor a link: null"},
        RefusedCase{"pipe",
                    {kGood, {.name = "fifo", .type = AE_IFIFO}},
                    "neither a folder, a file nor a link: fifo"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(Unpack, AnArchiveWithoutEntriesGivesAnEmptyFolder) {
  // What to install is then missing, which the helper reports as such.
  ASSERT_TRUE(qvtest::writeTarGz(archive(), {}));
  const auto status = upd::unpackArchive(archive(), target());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(fs::is_directory(target()));
  EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(Unpack, SizesAreCapped) {
  ASSERT_TRUE(qvtest::writeTarGz(archive(), {{.name = "a", .content = std::string(600, 'a')},
                                             {.name = "b", .content = std::string(600, 'b')}}));
  // Each call breaks one limit: an entry of 600 bytes against 500, a total of 1200 against 1000,
  // and two entries against one.
  EXPECT_FALSE(upd::unpackArchive(archive(), target(), {.maxEntryBytes = 500}).ok());
  EXPECT_FALSE(upd::unpackArchive(archive(), target(), {.maxTotalBytes = 1000}).ok());
  EXPECT_FALSE(upd::unpackArchive(archive(), target(), {.maxEntries = 1}).ok());
  EXPECT_FALSE(fs::exists(target()));
  // A total equal to the limit is still accepted. This call also needs the three refusals to have
  // left no target behind.
  EXPECT_TRUE(upd::unpackArchive(archive(), target(), {.maxTotalBytes = 1200}).ok());
}

TEST_F(Unpack, NotAnArchiveOrAnExistingTargetIsRefused) {
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // unpacking starts.
  std::ofstream(archive()) << "not an archive at all";
  EXPECT_FALSE(upd::unpackArchive(archive(), target()).ok());
  EXPECT_FALSE(fs::exists(target()));

  // The archive is now a good one, which leaves the existing target as the only reason to refuse.
  ASSERT_TRUE(qvtest::writeTarGz(archive(), {kGood}));
  fs::create_directories(target());
  std::ofstream(target() / "keep") << "kept";
  EXPECT_FALSE(upd::unpackArchive(archive(), target()).ok());
  EXPECT_EQ(readFile(target() / "keep"), "kept");
}

}  // namespace
