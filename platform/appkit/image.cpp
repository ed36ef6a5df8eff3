/*
 * Makes image objects from a file, from bytes or from a bundle resource by inspecting the header
 * alone. Both byte paths first recognise the format, then create the object through the runtime
 * class, and last fill in its size and take over the bytes. A bundle lookup only finds a path and
 * hands it to the file path. The registrar publishes the class, whose methods turn results into
 * runtime values.
 */
#include "platform/appkit/image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "platform/appkit/core_image.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

// Compared byte for byte at the start of the data.
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The signature, then the first chunk, which must be IHDR: length, type, width, height.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 4 + 4;

// The caller must make sure that at + 3 is inside the data. Bytes 0, 0, 1, 0 give 256. Each byte
// is widened to 32 unsigned bits first, as shifting a promoted int by 24 could reach its sign bit.
std::uint32_t bigEndian(const ns::Data& data, std::size_t at) {
  return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
         (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
}

// The size test comes first because the others read without checks. The 24 bytes it demands also
// cover the width at offset 16 and the height at 20. Offset 12 skips the 8-byte signature and the
// 4-byte chunk length to reach the chunk type.
bool isPng(const ns::Data& data) {
  return data.size() >= kHeaderSize &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin()) &&
         std::string_view(reinterpret_cast<const char*>(data.data()) + 12, 4) == "IHDR";
}

// Checks only the opening marker bytes, so a match says nothing about the rest of the data.
bool isJpeg(const ns::Data& data) {
  return data.size() >= 4 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

// "GIF87a" or "GIF89a", then the logical screen's width and height (little-endian).
bool isGif(const ns::Data& data) {
  // Six bytes of signature and two for each dimension; callers read up to index 9 after a match.
  if (data.size() < 10) return false;
  const std::string_view head(reinterpret_cast<const char*>(data.data()), 6);
  return head == "GIF87a" || head == "GIF89a";
}

void addImageMethods(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("imageWithContentsOfFile:"),
                  objc::imp([](objc::Class&, objc::SEL, std::string path) -> objc::Id {
                    // The error text is dropped here; runtime callers see only nil.
                    auto image = Image::fromFile(path);
                    return image ? objc::Id(*image) : nullptr;
                  }));
  objc::addMethod(&cls, objc::sel("name"),
                  objc::imp([](Image& self, objc::SEL) { return self.name(); }));
  // Pixel counts are integers inside but leave as double, so senders must ask for double.
  objc::addMethod(&cls, objc::sel("width"), objc::imp([](Image& self, objc::SEL) {
    return static_cast<double>(self.width());
  }));
  objc::addMethod(&cls, objc::sel("height"), objc::imp([](Image& self, objc::SEL) {
    return static_cast<double>(self.height());
  }));
  objc::addMethod(&cls, objc::sel("TIFFRepresentation"),
                  objc::imp([](Image& self, objc::SEL) -> objc::Id {
                    return ns::ValueObject::make(ns::Value(self.tiffRepresentation()));
                  }));
}

const objc::ClassRegistrar kImageRegistrar{{.name = kImageClassName,
                                            .factory = objc::instanceFactory<Image>(),
                                            .setup = &addImageMethods}};

}  // namespace

ns::Result<std::shared_ptr<Image>> Image::fromFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return ns::Error{"cannot read the image " + path.string()};
  ns::Data data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return ns::Error{"cannot read the image " + path.string()};
  // Only PNG passes here, although fromData also takes GIF and JPEG.
  if (!isPng(data)) return ns::Error{"the image " + path.string() + " is no PNG file"};
  auto image =
      std::dynamic_pointer_cast<Image>(objc::createInstance(objc::getClass(kImageClassName)));
  if (!image) return ns::Error{"the image class is not registered"};
  image->name_ = path.stem().string();
  // In range because isPng has already required the full header.
  image->width_ = bigEndian(data, 16);
  image->height_ = bigEndian(data, 20);
  image->data_ = std::move(data);
  return image;
}

ns::Result<std::shared_ptr<Image>> Image::fromData(ns::Data data) {
  // Exactly the limit is accepted; one byte more fails before the header is looked at.
  if (data.size() > kMaxImageDataBytes) return ns::Error{"the image data is too large"};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (isPng(data)) {
    width = bigEndian(data, 16);
    height = bigEndian(data, 20);
  } else if (isGif(data)) {
    // The low byte comes first: 0x40 then 0x01 gives 64 + 256 = 320.
    width = std::uint32_t{data[6]} | (std::uint32_t{data[7]} << 8);
    height = std::uint32_t{data[8]} | (std::uint32_t{data[9]} << 8);
  } else if (!isJpeg(data)) {
    return ns::Error{"the data is no PNG, JPEG or GIF image"};
  }
  auto image =
      std::dynamic_pointer_cast<Image>(objc::createInstance(objc::getClass(kImageClassName)));
  if (!image) return ns::Error{"the image class is not registered"};
  image->width_ = width;
  image->height_ = height;
  // Moved last, after the size has been read from the bytes.
  image->data_ = std::move(data);
  return image;
}

ns::Result<std::shared_ptr<Image>> Image::named(const ns::Bundle& bundle, std::string_view name) {
  const auto path = bundle.pathForResource(name, "png");
  if (!path) {
    return ns::Error{"the bundle " + bundle.bundlePath().string() + " has no image " +
                     std::string(name)};
  }
  // The image's name therefore comes from the file found, not from the name asked for.
  return fromFile(*path);
}

ns::Data Image::tiffRepresentation() const {
  return tiffHeader(name_, width_, height_);
}

std::string Image::description() const {
  return "<NSImage " + name_ + " " + std::to_string(width_) + "x" + std::to_string(height_) + ">";
}

}  // namespace ui
