#pragma once

// Core Image images, as objects of the runtime class "CIImage". The stand-in reads an image's
// size (and the name a TIFF representation made here carries) from its bytes and keeps the
// transform applied to it; it decodes no pixels. Drawing records the image's description, its
// rectangles, the compositing operation and the fraction in the current graphics context.
// Images never change once made.
//
// Runtime class "CIImage":
//   +imageWithData: (data value) → CIImage or nil    nil for bytes that are no TIFF or PNG image
//   -imageByApplyingTransform: (const ui::AffineTransform*) → CIImage   a new image, this one
//                                                                       untouched
//   -drawInRect:fromRect:operation:fraction: (const Rect*, const Rect*, int: a
//                                             CompositingOperation, double)
// The extent (the image's rectangle after its transform) is read in C++.
// Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/geometry.h"
#include "platform/appkit/graphics.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kCoreImageClassName = "CIImage";

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  // This transform with a scaling done first (the scaling applies to a point before it).
  AffineTransform scaledBy(double sx, double sy) const {
    return {sx * a, sx * b, sy * c, sy * d, tx, ty};
  }
  // This transform, then `then`.
  AffineTransform followedBy(const AffineTransform& then) const;
  Point apply(Point point) const {
    return {a * point.x + c * point.y + tx, b * point.x + d * point.y + ty};
  }
  // The smallest rectangle holding the transformed corners.
  Rect apply(const Rect& rect) const;
  bool isIdentity() const { return *this == AffineTransform{}; }
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

class CoreImage final : public objc::Object {
 public:
  explicit CoreImage(objc::Class* cls) : Object(cls) {}

  // The image of TIFF or PNG bytes; an error for anything else, a truncated header or more
  // than kMaxImageDataBytes.
  static ns::Result<std::shared_ptr<CoreImage>> fromData(const ns::Data& data);

  // The name carried by the TIFF (its document name), else empty.
  const std::string& name() const noexcept { return name_; }
  Rect extent() const { return transform_.apply(Rect{0, 0, width_, height_}); }
  const AffineTransform& transform() const noexcept { return transform_; }
  std::shared_ptr<CoreImage> applyingTransform(const AffineTransform& transform) const;

  // Records the drawing in the current context; nothing outside one.
  void drawInRect(const Rect& rect, const Rect& from, CompositingOperation operation,
                  double fraction) const;

  // "CIImage(name WxH)", then " transform=[a b c d tx ty]" unless the transform is the identity.
  std::string description() const override;

 private:
  std::string name_;
  double width_ = 0;
  double height_ = 0;
  AffineTransform transform_;
};

// A TIFF image's header as made by NSImage's TIFFRepresentation here: little-endian, one
// directory with the width, the height and the name as its document name; no pixels.
ns::Data tiffHeader(const std::string& name, std::uint32_t width, std::uint32_t height);

}  // namespace ui
