#pragma once

// Colours as objects, for the runtime's colour arguments and answers: a grey level with an alpha
// (the recording context's Color, graphics.h). The platform's named text colours are fixed here.
//
// Runtime class "NSColor": +colorWithCalibratedWhite:alpha:, +controlTextColor,
// +textBackgroundColor, whiteComponent, alphaComponent. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/graphics.h"
#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kColorClass = "NSColor";

// A colour by its red, green and blue components (0.0 to 1.0, device colour space) and alpha, for
// text that is not drawn in a grey level.
struct RgbColor {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  friend bool operator==(const RgbColor&, const RgbColor&) = default;
};
// The platform's named red and blue.
inline constexpr RgbColor kRedColor{1.0, 0.0, 0.0, 1.0};
inline constexpr RgbColor kBlueColor{0.0, 0.0, 1.0, 1.0};
// "r g b alpha a", for messages.
std::string describe(const RgbColor& color);

class ColorObject final : public objc::Object {
 public:
  explicit ColorObject(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<ColorObject> make(Color color);
  static std::shared_ptr<ColorObject> calibratedWhite(double white, double alpha) {
    return make({white, alpha});
  }
  // Black text and a white text background.
  static std::shared_ptr<ColorObject> controlTextColor() { return make({0.0, 1.0}); }
  static std::shared_ptr<ColorObject> textBackgroundColor() { return make({1.0, 1.0}); }

  const Color& color() const { return color_; }
  std::string description() const override;

 private:
  Color color_;
};

// The colour an object names, or nothing.
std::optional<Color> colorOf(const objc::Id& object);

}  // namespace ui
