/*
 * Keeps one state object per principal instance as an associated object. attachTo makes it through
 * the runtime class registered here and stores it under a key that of uses to find it again.
 */
#include "plugin/core/principal/sidebar_module_state.h"

namespace qv::core {
namespace {

constexpr const char* kStateClassName = "MRPSidebarModuleState";

objc::SEL stateKey() {
  static const objc::SEL key = objc::sel("MRPSidebarModuleState");
  return key;
}

const objc::ClassRegistrar kStateRegistrar{
    {.name = kStateClassName, .factory = objc::instanceFactory<SidebarModuleState>()}};

}  // namespace

SidebarModuleState::~SidebarModuleState() {
  // Something else may still hold a timer, so both are invalidated here and cannot fire after the
  // state is gone.
  if (appSettingLoadTimer) appSettingLoadTimer->invalidate();
  if (updateCheckTimer) updateCheckTimer->invalidate();
}

std::shared_ptr<SidebarModuleState> SidebarModuleState::attachTo(objc::Object& instance) {
  auto state =
      std::dynamic_pointer_cast<SidebarModuleState>(objc::make(objc::getClass(kStateClassName)));
  objc::setAssociatedObject(instance, stateKey().address(), state, {objc::Retention::strong, true});
  return state;
}

// Null when nothing was attached or the attached object is of another type.
std::shared_ptr<SidebarModuleState> SidebarModuleState::of(const objc::Object& instance) {
  return std::dynamic_pointer_cast<SidebarModuleState>(
      objc::associatedObject(instance, stateKey().address()));
}

}  // namespace qv::core
