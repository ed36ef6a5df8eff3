// Images read from PNG files and bundle resources.

#include "platform/appkit/image.h"

#include <gmock/gmock.h>

#include <fstream>
#include <ostream>

#include "tests/support/temp_dir.h"

namespace {

// A 3 by 2 PNG: the signature and the header chunk are all the stand-in reads.
const ns::Data kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,   0,   13,  'I',
                    'H',  'D', 'R', 0,   0,    0,    3,    0,    0, 0,   2,   8,   6,
                    0,    0,   0,   0,   0,    0,    0,    0,    0, 'I', 'E', 'N', 'D'};

class ImageTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is closed and flushed at the end of its statement, and a
  // caller can read the file as soon as it has the path. Binary mode matters because the PNG
  // signature holds "\r\n", which a text stream may rewrite on some platforms.
  std::filesystem::path write(const std::string& name, const ns::Data& data) {
    const auto path = folder.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return path;
  }
  qvtest::TempDir folder;
};

// The name is the file name without folder or extension, so "person.png" gives "person". The
// runtime messages must agree with the C++ accessors, though they return the size as doubles.
TEST_F(ImageTest, APngFileGivesItsNameAndSize) {
  const auto image = ui::Image::fromFile(write("person.png", kPng));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->name(), "person");
  EXPECT_EQ((*image)->width(), 3u);
  EXPECT_EQ((*image)->height(), 2u);

  const objc::Id object = *image;
  EXPECT_EQ(objc::send<double>(object, "width"), 3.0);
  EXPECT_EQ(objc::send<double>(object, "height"), 2.0);
  EXPECT_EQ(objc::send<std::string>(object, "name"), "person");
}

TEST_F(ImageTest, FilesThatAreNoPngAreRefused) {
  // Twenty bytes are 8 of signature, 4 of chunk length, 4 of chunk type and 4 of width, so the cut
  // falls just before the height.
  ns::Data truncated(kPng.begin(), kPng.begin() + 20);
  ns::Data otherChunk = kPng;
  // Index 12 is the 'I' of "IHDR". The signature stays whole, so this case fails on the chunk type
  // alone.
  otherChunk[12] = 'X';
  for (const auto& [name, data] :
       {std::pair{"text.png", ns::Data{'h', 'i'}}, std::pair{"short.png", truncated},
        std::pair{"chunk.png", otherChunk}}) {
    const auto image = ui::Image::fromFile(write(name, data));
    EXPECT_FALSE(image) << name;
    EXPECT_THAT(image.error(), ::testing::HasSubstr("no PNG")) << name;
  }
  EXPECT_THAT(ui::Image::fromFile(folder.path() / "missing.png").error(),
              ::testing::HasSubstr("cannot read"));
  objc::Class* cls = objc::getClass(ui::kImageClassName);
  // The runtime message has no error text to give, so a failure shows as a null object.
  EXPECT_EQ(objc::send<objc::Id>(cls, "imageWithContentsOfFile:", "/nonexistent.png"), nullptr);
  EXPECT_NE(objc::send<objc::Id>(cls, "imageWithContentsOfFile:", write("ok.png", kPng).string()),
            nullptr);
}

TEST_F(ImageTest, ABundleImageIsItsPngResource) {
  const auto resources = folder.path() / "Test.bundle" / "Contents" / "Resources";
  std::filesystem::create_directories(resources);
  std::ofstream(folder.path() / "Test.bundle" / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
         "<string>test.images</string></dict></plist>";
  // The PNG is first written beside the bundle and then copied into Resources, where the lookup by
  // bare name "avatar" has to find it.
  std::filesystem::copy_file(write("avatar.png", kPng), resources / "avatar.png");
  const auto bundle = ns::Bundle::open(folder.path() / "Test.bundle");
  ASSERT_TRUE(bundle) << bundle.error();
  const auto image = ui::Image::named(**bundle, "avatar");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->width(), 3u);
  EXPECT_THAT(ui::Image::named(**bundle, "missing").error(), ::testing::HasSubstr("no image"));
}

// A row with image set and a size of 0 by 0, such as "jpeg", is accepted without a known size. In
// refused rows the size is not compared.
struct BytesCase {
  const char* label;
  ns::Data data;
  bool image;
  std::uint32_t width;
  std::uint32_t height;
};

// Without this, googletest would print a failing row from its raw contents, and two rows are about
// as long as the size cap.
void PrintTo(const BytesCase& c, std::ostream* out) {
  *out << c.label;
}

class ImageFromBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ImageFromBytes, IsMadeOnlyForAKnownHeader) {
  const BytesCase& c = GetParam();
  const auto image = ui::Image::fromData(c.data);
  // The assertion ends the test on a mismatch, so the image is not dereferenced when there is
  // none.
  ASSERT_EQ(image.ok(), c.image);
  if (!c.image) return;
  EXPECT_EQ((*image)->width(), c.width);
  EXPECT_EQ((*image)->height(), c.height);
  EXPECT_EQ((*image)->data(), c.data);
}

// The header is a valid 1 by 1 GIF, so one byte over the cap is the sole reason for refusal. The
// same header at exactly the cap is accepted, which makes the limit inclusive.
ns::Data oversizedGif() {
  ns::Data data{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  data.resize(ui::kMaxImageDataBytes + 1);
  return data;
}

ns::Data gifAtTheCap() {
  ns::Data data{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  data.resize(ui::kMaxImageDataBytes);
  return data;
}

// GIF sizes are little-endian: 0x2c, 0x01 is 0x012c, or 300, and 0x34, 0 is 52. "shortGif" stops
// inside the width. The labels become part of the test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFromBytes,
    ::testing::Values(
        BytesCase{"png", kPng, true, 3, 2},
        BytesCase{"jpeg", {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'}, true, 0, 0},
        BytesCase{"gif", {'G', 'I', 'F', '8', '9', 'a', 0x2c, 0x01, 0x34, 0, 0, 0}, true, 300, 52},
        BytesCase{"gifAtTheCap", gifAtTheCap(), true, 1, 1},
        BytesCase{"overTheCap", oversizedGif(), false, 0, 0},
        BytesCase{"truncatedPng", ns::Data(kPng.begin(), kPng.begin() + 20), false, 0, 0},
        BytesCase{"shortGif", {'G', 'I', 'F', '8', '9', 'a', 1}, false, 0, 0},
        BytesCase{"html", {'<', 'h', 't', 'm', 'l', '>', 'x', 'y', 'z', 'w'}, false, 0, 0},
        BytesCase{"empty", {}, false, 0, 0}),
    [](const ::testing::TestParamInfo<BytesCase>& row) { return row.param.label; });

}  // namespace
