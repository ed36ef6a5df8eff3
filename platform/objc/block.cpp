/*
 * Registers the runtime class that makeBlock looks up by name.
 */
#include "platform/objc/block.h"

namespace objc {
namespace {

const ClassRegistrar kBlockRegistrar{
    {.name = kBlockClassName, .factory = instanceFactory<BlockObject>()}};

}  // namespace
}  // namespace objc
