// A module loaded with dlopen shares the host's classes, selectors and signatures.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace objc {
namespace {

using ::testing::ElementsAre;

struct HostObject : Object {
  using Object::Object;
  std::string origin = "host";
};

std::vector<std::string>& loadedNames() {
  static std::vector<std::string> names;
  return names;
}

void setUpHostBase(Class& cls) {
  addMethod(cls.metaclass(), sel("noteLoaded:"),
            imp([](Class&, SEL, std::string name) { loadedNames().push_back(std::move(name)); }));
}

const ClassRegistrar hostBase{
    {.name = "HostBase", .factory = instanceFactory<HostObject>(), .setup = &setUpHostBase}};

TEST(Bundles, ClassesOfALoadedModuleJoinTheHostRegistry) {
  runPendingLoadSteps();  // the host's own classes, at start
  ASSERT_EQ(getClass("BundlePrincipal"), nullptr);

  void* handle = dlopen(QV_OBJC_TEST_BUNDLE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  Class* principal = getClass("BundlePrincipal");
  ASSERT_NE(principal, nullptr);
  EXPECT_EQ(principal->superclass(), getClass("HostBase"));
  EXPECT_TRUE(loadedNames().empty()) << "load steps wait for the host";

  runPendingLoadSteps();
  EXPECT_THAT(loadedNames(), ElementsAre("BundlePrincipal"));

  auto instance = send<std::shared_ptr<HostObject>>(principal, "alloc");
  ASSERT_NE(instance, nullptr) << "instances have the host's C++ type";
  EXPECT_EQ(instance->origin, "host");
  EXPECT_EQ(send<long>(instance, "answer:", 41L), 42) << "signatures match across modules";
  // The module stays loaded: its classes live as long as the process.
}

}  // namespace
}  // namespace objc
