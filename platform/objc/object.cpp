#include "platform/objc/object.h"

#include <cstdio>

namespace objc {

std::string Object::description() const {
  char text[48];
  std::snprintf(text, sizeof text, "<object %p>", static_cast<const void*>(this));
  return text;
}

}  // namespace objc
