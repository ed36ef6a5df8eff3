#pragma once

// Images read from PNG files, as objects of the runtime class "NSImage". The stand-in keeps the
// file's bytes and its pixel size and draws nothing; images never change once made.
//
// Runtime class "NSImage":
//   +imageWithContentsOfFile: (path) → NSImage or nil   nil for a file that is no readable PNG
//   -name → text                                       the file name without its type
//   -width, -height → double                           the size in pixels
//   -TIFFRepresentation → data value                   tiffRepresentation()

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/bundle.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kImageClassName = "NSImage";
// The most bytes an image made from bytes may have.
inline constexpr std::size_t kMaxImageDataBytes = std::size_t{1} << 20;

class Image final : public objc::Object {
 public:
  explicit Image(objc::Class* cls) : Object(cls) {}

  // The PNG file's image; an error names a missing or unreadable file, or one that is no PNG.
  static ns::Result<std::shared_ptr<Image>> fromFile(const std::filesystem::path& path);
  // An image from bytes received, recognised by its header: PNG (its size read from IHDR), JPEG
  // or GIF (its logical screen size); no pixels are decoded, a JPEG's size stays 0x0. An error for
  // anything else, an empty or truncated header, or more than kMaxImageDataBytes. No name.
  static ns::Result<std::shared_ptr<Image>> fromData(ns::Data data);
  // The bundle's image resource "<name>.png"; an error when it has none or it is unreadable.
  static ns::Result<std::shared_ptr<Image>> named(const ns::Bundle& bundle, std::string_view name);

  const std::string& name() const noexcept { return name_; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  const ns::Data& data() const noexcept { return data_; }
  // The image as TIFF bytes: a header with its size and its name, no pixels (core_image.h).
  ns::Data tiffRepresentation() const;
  std::string description() const override;

 private:
  std::string name_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  ns::Data data_;
};

}  // namespace ui
