#pragma once

// Making instances of the platform's classes, and of runtime subclasses of them, by class name.

#include <memory>
#include <string_view>

#include "platform/objc/runtime.h"

namespace ui {

// A new instance (alloc, then init) of the class of that name, as a T; null when the class is not
// registered or its instances are not T's.
template <class T>
std::shared_ptr<T> makeObject(std::string_view className) {
  return std::dynamic_pointer_cast<T>(objc::make(objc::getClass(className)));
}

// The object as a T, or null.
template <class T>
std::shared_ptr<T> as(const objc::Id& object) {
  return std::dynamic_pointer_cast<T>(object);
}

}  // namespace ui
