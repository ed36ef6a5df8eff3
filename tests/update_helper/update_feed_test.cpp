/*
 * Tests the decisions an update rests on, without a network: whether a version is newer, whether
 * feed text describes a usable item, and whether an archive file matches its stated length and
 * Ed25519 signature. Base64 decoding is tested as well, since keys and signatures arrive as base64
 * text. Most cases are table rows whose label becomes part of the test's name.
 */
#include "update_helper/update_feed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/update_helper/ed25519_signer.h"
#include "update_helper/archive_signature.h"

namespace {

struct VersionCase {
  const char* label;
  const char* candidate;
  const char* installed;
  bool newer;
};

void PrintTo(const VersionCase& row, std::ostream* out) {
  *out << row.label;
}

class Versions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Versions, CountOnlyWhenStrictlyNewerByNumericParts) {
  EXPECT_EQ(upd::isStrictlyNewerVersion(GetParam().candidate, GetParam().installed),
            GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Versions,
    ::testing::Values(VersionCase{"newer_minor", "1.3.0", "1.2.9", true},
                      VersionCase{"numeric_not_textual", "1.10", "1.9", true},
                      VersionCase{"same", "1.2.0", "1.2.0", false},
                      VersionCase{"same_with_missing_part", "1.2", "1.2.0", false},
                      VersionCase{"extra_part_newer", "1.2.0.1", "1.2", true},
                      VersionCase{"older", "1.1.9", "1.2", false},
                      VersionCase{"text_part", "1.3b", "1.2", false},
                      VersionCase{"empty_part", "1..3", "1.2", false},
                      VersionCase{"installed_not_numeric", "2.0", "dev", false}),
    [](const auto& row) { return std::string(row.param.label); });

struct FeedCase {
  const char* label;
  const char* json;
  bool accepted;
};

void PrintTo(const FeedCase& row, std::ostream* out) {
  *out << row.label;
}

class Feeds : public ::testing::TestWithParam<FeedCase> {};

TEST_P(Feeds, AcceptOnlyHttpsSignedItemsWithALength) {
  const auto item = upd::parseUpdateFeed(GetParam().json);
  EXPECT_EQ(item.ok(), GetParam().accepted) << item.error();
}

// The parser does not judge the signature: "AA==" decodes to one byte, far from the 64 of an
// Ed25519 signature, and is still accepted. The address needs a host after the scheme, and the
// length must be above zero and within the cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, Feeds,
    ::testing::Values(
        FeedCase{"good",
                 R"({"version":"1.2.0","url":"https://h/a.tar.gz","length":10,"signature":"AA=="})",
                 true},
        FeedCase{"scheme_case_insensitive",
                 R"({"version":"1.2.0","url":"HTTPS://h/a","length":10,"signature":"AA=="})", true},
        FeedCase{"http_archive",
                 R"({"version":"1.2.0","url":"http://h/a.tar.gz","length":10,"signature":"AA=="})",
                 false},
        FeedCase{"https_prefix_only",
                 R"({"version":"1.2.0","url":"https://","length":10,"signature":"AA=="})", false},
        FeedCase{"no_signature", R"({"version":"1.2.0","url":"https://h/a","length":10})", false},
        FeedCase{"zero_length",
                 R"({"version":"1.2.0","url":"https://h/a","length":0,"signature":"AA=="})", false},
        FeedCase{"negative_length",
                 R"({"version":"1.2.0","url":"https://h/a","length":-5,"signature":"AA=="})",
                 false},
        FeedCase{
            "over_the_cap",
            R"({"version":"1.2.0","url":"https://h/a","length":999999999999,"signature":"AA=="})",
            false},
        FeedCase{"version_not_numeric",
                 R"({"version":"next","url":"https://h/a","length":10,"signature":"AA=="})", false},
        FeedCase{"not_json", "<rss/>", false}, FeedCase{"an_array", "[]", false}),
    [](const auto& row) { return std::string(row.param.label); });

// A plain test can share the name Feeds with the class above because the table's rows run under
// the suite name Cases/Feeds.
TEST(Feeds, AGoodFeedGivesItsItem) {
  const auto item = upd::parseUpdateFeed(
      R"({"version":"1.2.0","url":"https://h/a.tar.gz","length":10,"signature":"AA=="})");
  // Must stop the test on failure, since the lines below read the item.
  ASSERT_TRUE(item.ok()) << item.error();
  EXPECT_EQ(item->version, "1.2.0");
  EXPECT_EQ(item->archiveURL, "https://h/a.tar.gz");
  EXPECT_EQ(item->length, 10u);
  EXPECT_EQ(item->signature, "AA==");
}

// --- signature ----------------------------------------------------------------------------

struct SignatureCase {
  const char* label;
  // Changes the archive as written, the length the feed claims, or the signature.
  std::string (*archive)(const std::string& signedBytes);
  // Added to the size of the file as written, not to the size of the signed bytes.
  long lengthDelta;
  bool otherKey;
  bool garbledSignature;
  bool accepted;
};

void PrintTo(const SignatureCase& row, std::ostream* out) {
  *out << row.label;
}

class Signatures : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signatures, AreCheckedBeforeTheArchiveIsUsed) {
  const auto& row = GetParam();
  qvtest::TempDir dir;
  qvtest::Ed25519Signer publisher;
  qvtest::Ed25519Signer stranger;
  const std::string bytes(4096, 'a');
  const std::string written = row.archive(bytes);
  const auto path = dir.path() / "update.tar.gz";
  std::ofstream(path, std::ios::binary) << written;
  // The signature covers the unchanged bytes, so a row that alters the archive no longer matches
  // it.
  std::string signature = (row.otherKey ? stranger : publisher).signBase64(bytes);
  // Picks a letter that differs from the one there, so the text is sure to change. It stays
  // well-formed base64 of the same length, which leaves the refusal to the signature check and not
  // to the decoder.
  if (row.garbledSignature) signature[3] = signature[3] == 'A' ? 'B' : 'A';
  // Signed arithmetic allows a negative delta: 4100 written bytes and -4 give a claim of 4096.
  const auto length =
      static_cast<std::uint64_t>(static_cast<long>(written.size()) + row.lengthDelta);
  const auto status = upd::verifyArchive(path, length, signature, publisher.publicKeyBase64());
  EXPECT_EQ(status.ok(), row.accepted) << status.error();
}

// The rows keep the length check and the signature check apart. truncated_with_its_length has 4095
// bytes and claims 4095, so only the signature is wrong. shorter_than_the_feed_says has a good
// signature but claims 4097 for 4096 bytes. over_its_length claims 4096 for 4100 bytes whose first
// 4096 are just what was signed, so verifying that prefix alone would wrongly pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, Signatures,
    ::testing::Values(
        SignatureCase{"good", [](const std::string& b) { return b; }, 0, false, false, true},
        SignatureCase{"changed_byte",
                      [](const std::string& b) {
                        auto c = b;
                        c[100] = 'b';
                        return c;
                      },
                      0, false, false, false},
        SignatureCase{"truncated_with_its_length",
                      [](const std::string& b) { return b.substr(0, b.size() - 1); }, 0, false,
                      false, false},
        SignatureCase{"shorter_than_the_feed_says", [](const std::string& b) { return b; }, 1,
                      false, false, false},
        SignatureCase{"over_its_length", [](const std::string& b) { return b + "tail"; }, -4, false,
                      false, false},
        SignatureCase{"signed_by_another_key", [](const std::string& b) { return b; }, 0, true,
                      false, false},
        SignatureCase{"garbled_signature", [](const std::string& b) { return b; }, 0, false, true,
                      false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(Signatures, AMissingOrMalformedKeyRefuses) {
  qvtest::TempDir dir;
  qvtest::Ed25519Signer publisher;
  const auto path = dir.path() / "a";
  std::ofstream(path, std::ios::binary) << "abc";
  const auto signature = publisher.signBase64("abc");
  // Length and signature are right in each of these calls, as the last one shows with the proper
  // key, so the key alone causes the refusals.
  EXPECT_FALSE(upd::verifyArchive(path, 3, signature, "").ok());
  EXPECT_FALSE(upd::verifyArchive(path, 3, signature, "not*base64").ok());
  // Valid base64, but it decodes to five bytes and an Ed25519 public key has 32.
  EXPECT_FALSE(upd::verifyArchive(path, 3, signature, qvtest::encodeBase64("short")).ok());
  EXPECT_TRUE(upd::verifyArchive(path, 3, signature, publisher.publicKeyBase64()).ok());
}

TEST(Base64, DecodesWithAndWithoutPaddingAndRefusesOtherCharacters) {
  // Five bytes take seven base64 characters and one padding character, which may be left out.
  EXPECT_EQ(upd::decodeBase64("aGVsbG8=").value(), "hello");
  EXPECT_EQ(upd::decodeBase64("aGVsbG8").value(), "hello");
  EXPECT_EQ(upd::decodeBase64("").value(), "");
  EXPECT_FALSE(upd::decodeBase64("aGV sbG8=").ok());
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(upd::decodeBase64("a").ok());
}

}  // namespace
