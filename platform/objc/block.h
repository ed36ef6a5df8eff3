#pragma once

// Block objects: a callable handed through the runtime as an object (runtime class "NSBlock"),
// for completion handlers passed to methods by name. A block is made for one call signature and
// invoked with exactly that signature; invoking it with another, or invoking nil or an object
// that is no block, does nothing and answers false.

#include <any>
#include <functional>
#include <memory>
#include <utility>

#include "platform/objc/runtime.h"

namespace objc {

inline constexpr const char* kBlockClassName = "NSBlock";

class BlockObject final : public Object {
 public:
  explicit BlockObject(Class* cls) : Object(cls) {}
  std::any function;  // a std::function of the block's signature
};

template <class Signature>
Id makeBlock(std::function<Signature> function) {
  auto block = std::dynamic_pointer_cast<BlockObject>(createInstance(getClass(kBlockClassName)));
  if (!block) return nullptr;
  block->function = std::move(function);
  return block;
}

template <class Signature, class... Args>
bool invokeBlock(const Id& block, Args&&... args) {
  const auto* object = dynamic_cast<const BlockObject*>(block.get());
  if (object == nullptr) return false;
  const auto* function = std::any_cast<std::function<Signature>>(&object->function);
  if (function == nullptr || !*function) return false;
  (*function)(std::forward<Args>(args)...);
  return true;
}

}  // namespace objc
