/*
 * Builds image objects from TIFF or PNG bytes, composes affine transforms on them and hands their
 * text description to the current graphics context when drawn. CoreImage::fromData parses
 * little-endian TIFF headers itself with readTiff and leaves other bytes to Image. tiffHeader
 * writes the layout readTiff understands, so a name and size written by one come back through the
 * other. Transforms gather in new objects, while the source size stays as it was read. The runtime
 * methods are thin wrappers that turn errors into nil.
 */
#include "platform/appkit/core_image.h"

#include <algorithm>
#include <array>

#include "platform/appkit/image.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

constexpr std::uint16_t kTagWidth = 256;
constexpr std::uint16_t kTagHeight = 257;
constexpr std::uint16_t kTagDocumentName = 269;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
// The most directory entries and name bytes read.
constexpr std::uint16_t kMaxEntries = 64;
// Counts the terminating zero as well, so the longest name kept is 255 bytes; tiffHeader cuts
// names to match.
constexpr std::uint32_t kMaxNameBytes = 256;

// Low byte first, as the "II" mark in the header promises: 257 is stored as 1, 1.
void put16(ns::Data& data, std::uint16_t value) {
  data.push_back(static_cast<std::uint8_t>(value & 0xff));
  data.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(ns::Data& data, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    data.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
}

// Does no bounds check, so the caller must know that at + 1 lies inside the data. Returning 32
// bits lets get32 shift the upper half by 16 without losing it.
std::uint32_t get16(const ns::Data& data, std::size_t at) {
  return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8);
}

std::uint32_t get32(const ns::Data& data, std::size_t at) {
  return get16(data, at) | (get16(data, at + 2) << 16);
}

// The 8-byte minimum is what lets readTiff fetch the directory offset at byte 4 unchecked.
// Big-endian TIFF data does not match and goes down the Image path in fromData.
bool isTiff(const ns::Data& data) {
  return data.size() >= 8 && data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0;
}

struct TiffFacts {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Expects data that passed isTiff. Walks the first directory only and needs both a width and a
// height; the name is optional. If a tag appears twice, the later entry wins.
ns::Result<TiffFacts> readTiff(const ns::Data& data) {
  const std::size_t directory = get32(data, 4);
  // Comparing the offset first keeps the unsigned subtraction from wrapping. The two bytes asked
  // for are the entry count.
  if (directory > data.size() || data.size() - directory < 2)
    return ns::Error{"the TIFF image's directory lies outside it"};
  const std::uint32_t entries = get16(data, directory);
  if (entries > kMaxEntries) return ns::Error{"the TIFF image's directory is too long"};
  // Proves that all the entries are present before the loop reads them unchecked. For a header
  // from tiffHeader without trailing name bytes, 50 - 8 - 2 = 40 bytes remain and three entries
  // need 36.
  if (data.size() - directory - 2 < entries * std::size_t{12})
    return ns::Error{"the TIFF image's directory is cut short"};
  TiffFacts facts;
  bool width = false;
  bool height = false;
  for (std::uint32_t index = 0; index < entries; ++index) {
    // Each entry takes 12 bytes: tag at 0, type at 2, count at 4, and the value or its offset at
    // 8.
    const std::size_t at = directory + 2 + index * std::size_t{12};
    const std::uint32_t tag = get16(data, at);
    const std::uint32_t type = get16(data, at + 2);
    const std::uint32_t count = get32(data, at + 4);
    // A short fills only the first two bytes of the four-byte value field, so the other two are
    // not read.
    const std::uint32_t value = type == kTypeShort ? get16(data, at + 8) : get32(data, at + 8);
    if ((tag == kTagWidth || tag == kTagHeight) && (type == kTypeShort || type == kTypeLong)) {
      (tag == kTagWidth ? facts.width : facts.height) = value;
      (tag == kTagWidth ? width : height) = true;
    } else if (tag == kTagDocumentName && type == kTypeAscii && count > 0 &&
               count <= kMaxNameBytes) {
      // Up to four bytes are held in the entry itself; a longer name is found at the offset given
      // by the value.
      const std::size_t from = count <= 4 ? at + 8 : value;
      if (from > data.size() || data.size() - from < count)
        return ns::Error{"the TIFF image's name lies outside it"};
      std::string name(reinterpret_cast<const char*>(data.data()) + from, count);
      // The count covers the terminating zero, so the name is cut at the first one. A name without
      // a zero is kept whole.
      if (const auto end = name.find('\0'); end != std::string::npos) name.resize(end);
      facts.name = std::move(name);
    }
  }
  if (!width || !height) return ns::Error{"the TIFF image has no size"};
  return facts;
}

void addCoreImageMethods(objc::Class& cls) {
  // Added to the metaclass because it is a class method. An object holding no data, or bytes that
  // fromData rejects, gives nil, and the error text is dropped.
  objc::addMethod(cls.metaclass(), objc::sel("imageWithData:"),
                  objc::imp([](objc::Class&, objc::SEL, objc::Id data) -> objc::Id {
                    const ns::Value value = ns::valueOf(data);
                    const auto* bytes = value.as<ns::Data>();
                    if (bytes == nullptr) return nullptr;
                    auto image = CoreImage::fromData(*bytes);
                    return image ? objc::Id(*image) : nullptr;
                  }));
  objc::addMethod(
      &cls, objc::sel("imageByApplyingTransform:"),
      objc::imp([](CoreImage& self, objc::SEL, const AffineTransform* transform) -> objc::Id {
        // A null transform returns the receiver itself, which is fine to share because images do
        // not change once made.
        return transform != nullptr ? self.applyingTransform(*transform) : self.self();
      }));
  objc::addMethod(&cls, objc::sel("drawInRect:fromRect:operation:fraction:"),
                  objc::imp([](CoreImage& self, objc::SEL, const Rect* rect, const Rect* from,
                               int operation, double fraction) {
                    // Both rectangles arrive as pointers; with either one null nothing is drawn.
                    if (rect != nullptr && from != nullptr)
                      self.drawInRect(*rect, *from, static_cast<CompositingOperation>(operation),
                                      fraction);
                  }));
}

const objc::ClassRegistrar kCoreImageRegistrar{{.name = kCoreImageClassName,
                                                .factory = objc::instanceFactory<CoreImage>(),
                                                .setup = &addCoreImageMethods}};

}  // namespace

// Order matters. Moving by 10 in x and then doubling gives tx = 10 * 2 = 20, so x = 1 lands on 22;
// doubling first and then moving lands on 12.
AffineTransform AffineTransform::followedBy(const AffineTransform& then) const {
  return {a * then.a + b * then.c,
          a * then.b + b * then.d,
          c * then.a + d * then.c,
          c * then.b + d * then.d,
          tx * then.a + ty * then.c + then.tx,
          tx * then.b + ty * then.d + then.ty};
}

// All four corners are needed because a rotation or a negative scale can make any of them the
// extreme. With a = 0, b = 1, c = -1, d = 0, the rectangle {0, 0, 4, 2} becomes {-2, 0, 2, 4}.
Rect AffineTransform::apply(const Rect& rect) const {
  const std::array<Point, 4> corners{
      apply(Point{rect.minX(), rect.minY()}), apply(Point{rect.maxX(), rect.minY()}),
      apply(Point{rect.minX(), rect.maxY()}), apply(Point{rect.maxX(), rect.maxY()})};
  double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Point& corner : corners) {
    minX = std::min(minX, corner.x);
    maxX = std::max(maxX, corner.x);
    minY = std::min(minY, corner.y);
    maxY = std::max(maxY, corner.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

ns::Data tiffHeader(const std::string& name, std::uint32_t width, std::uint32_t height) {
  // Leaves room for the terminating zero, so the count never exceeds what readTiff accepts.
  const std::string stored = name.substr(0, kMaxNameBytes - 1);
  const auto count = static_cast<std::uint32_t>(stored.size() + 1);
  constexpr std::uint16_t kEntries = 3;
  // File header, entry count, three entries and the next-directory offset: 8 + 2 + 36 + 4 = 50,
  // the first byte after the directory. Adding an entry means raising kEntries too, or this offset
  // and the stored count go wrong.
  const std::uint32_t nameAt = 8 + 2 + kEntries * 12 + 4;
  ns::Data data{'I', 'I', 42, 0};
  // The directory starts right after the 8-byte file header.
  put32(data, 8);
  put16(data, kEntries);
  put16(data, kTagWidth);
  put16(data, kTypeLong);
  put32(data, 1);
  put32(data, width);
  put16(data, kTagHeight);
  put16(data, kTypeLong);
  put32(data, 1);
  put32(data, height);
  put16(data, kTagDocumentName);
  put16(data, kTypeAscii);
  put32(data, count);
  // Must agree with the same test in readTiff. "ab" has count 3 and is stored in the entry, padded
  // with zeros to four bytes; "photo" has count 6 and goes to offset 50.
  if (count <= 4) {
    for (std::uint32_t i = 0; i < 4; ++i)
      data.push_back(i < stored.size() ? static_cast<std::uint8_t>(stored[i]) : 0);
  } else {
    put32(data, nameAt);
  }
  put32(data, 0);  // no further directory
  if (count > 4) {
    data.insert(data.end(), stored.begin(), stored.end());
    data.push_back(0);
  }
  return data;
}

ns::Result<std::shared_ptr<CoreImage>> CoreImage::fromData(const ns::Data& data) {
  // The size limit comes before any parsing, for TIFF and other data alike.
  if (data.size() > kMaxImageDataBytes) return ns::Error{"the image data is too large"};
  TiffFacts facts;
  if (isTiff(data)) {
    auto read = readTiff(data);
    if (!read) return ns::Error{read.error()};
    facts = std::move(*read);
  } else {
    // Only the size is taken from the decoded image; the name stays empty.
    auto image = Image::fromData(data);
    if (!image) return ns::Error{"the data is no TIFF or PNG image"};
    facts.width = (*image)->width();
    facts.height = (*image)->height();
  }
  // Made through the runtime so that the object carries its registered class. The cast gives null
  // if no such instance could be made.
  auto made = std::dynamic_pointer_cast<CoreImage>(
      objc::createInstance(objc::getClass(kCoreImageClassName)));
  if (!made) return ns::Error{"the Core Image class is not registered"};
  made->name_ = std::move(facts.name);
  made->width_ = facts.width;
  made->height_ = facts.height;
  return made;
}

std::shared_ptr<CoreImage> CoreImage::applyingTransform(const AffineTransform& transform) const {
  auto made = std::dynamic_pointer_cast<CoreImage>(
      objc::createInstance(objc::getClass(kCoreImageClassName)));
  if (!made) return nullptr;
  made->name_ = name_;
  made->width_ = width_;
  made->height_ = height_;
  // The transform already held runs first and the new one after it, so chained calls apply in the
  // order they were made.
  made->transform_ = transform_.followedBy(transform);
  return made;
}

void CoreImage::drawInRect(const Rect& rect, const Rect& from, CompositingOperation operation,
                           double fraction) const {
  // Without a current context the call does nothing.
  if (GraphicsContext* context = GraphicsContext::current())
    context->drawImage(description(), rect, from, operation, fraction);
}

std::string CoreImage::description() const {
  std::string text = "CIImage(" + name_ + (name_.empty() ? "" : " ") + formatNumber(width_) + "x" +
                     formatNumber(height_) + ")";
  if (!transform_.isIdentity()) {
    const auto& t = transform_;
    text += " transform=[" + formatNumber(t.a) + " " + formatNumber(t.b) + " " + formatNumber(t.c) +
            " " + formatNumber(t.d) + " " + formatNumber(t.tx) + " " + formatNumber(t.ty) + "]";
  }
  return text;
}

}  // namespace ui
