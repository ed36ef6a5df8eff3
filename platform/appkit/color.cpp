/*
 * Wraps grey levels with alpha as runtime objects and puts colours into words for messages. The
 * class methods and the C++ factories both end in ColorObject::make, while colorOf goes the other
 * way, from an object back to the plain value. RgbColor is not wrapped here; it only gets a
 * description.
 */
#include "platform/appkit/color.h"

#include <string>

#include "platform/appkit/geometry.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addColorMethods(objc::Class& cls) {
  // A message to the class itself is looked up in its metaclass, so the factory methods go there
  // and the component getters go on the class.
  objc::Class* const meta = cls.metaclass();
  objc::addMethod(meta, objc::sel("colorWithCalibratedWhite:alpha:"),
                  objc::imp([](objc::Class&, SEL, double white, double alpha) -> Id {
                    return ColorObject::calibratedWhite(white, alpha);
                  }));
  objc::addMethod(meta, objc::sel("controlTextColor"), objc::imp([](objc::Class&, SEL) -> Id {
                    return ColorObject::controlTextColor();
                  }));
  objc::addMethod(meta, objc::sel("textBackgroundColor"), objc::imp([](objc::Class&, SEL) -> Id {
                    return ColorObject::textBackgroundColor();
                  }));
  objc::addMethod(&cls, objc::sel("whiteComponent"),
                  objc::imp([](ColorObject& self, SEL) { return self.color().grey; }));
  objc::addMethod(&cls, objc::sel("alphaComponent"),
                  objc::imp([](ColorObject& self, SEL) { return self.color().alpha; }));
}

const objc::ClassRegistrar kColorRegistrar{{.name = kColorClass,
                                            .factory = objc::instanceFactory<ColorObject>(),
                                            .setup = &addColorMethods}};

}  // namespace

std::shared_ptr<ColorObject> ColorObject::make(Color color) {
  // Made through the runtime so that the object carries its registered class; the colour is filled
  // in afterwards.
  auto object = std::dynamic_pointer_cast<ColorObject>(objc::make(objc::getClass(kColorClass)));
  if (object) object->color_ = color;
  return object;
}

std::string ColorObject::description() const {
  return "white " + formatNumber(color_.grey) + " alpha " + formatNumber(color_.alpha);
}

// The leading "rgb" tells this text from ColorObject's, which begins with "white".
std::string describe(const RgbColor& color) {
  return "rgb " + formatNumber(color.red) + " " + formatNumber(color.green) + " " +
         formatNumber(color.blue) + " alpha " + formatNumber(color.alpha);
}

std::optional<Color> colorOf(const Id& object) {
  // The cast gives null for a null object as well as for one of another class, so both answer
  // nothing.
  const auto color = std::dynamic_pointer_cast<ColorObject>(object);
  if (!color) return std::nullopt;
  return color->color();
}

}  // namespace ui
