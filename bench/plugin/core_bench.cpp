// The hook engine and class resolution on their hot paths: grafting a provider of the size the
// plug-in's larger hooks have (30 methods, half of them exchanged, and 5 properties), and a
// remembered MRPClassFromString look-up.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/swizzle.h"

namespace {

constexpr int kMethods = 30;
constexpr const char* kPropertyAttributes[] = {"T@,&,N", "Tc,N", "Tq,N", "Td,N", "T*,N"};

// A provider of kMethods methods and five properties; its target defines every other method.
objc::Class* makeProviderAndTarget(const std::string& targetName) {
  objc::Class* target = objc::allocateClassPair(objc::rootClass(), targetName);
  objc::registerClassPair(target);
  objc::Class* provider = objc::allocateClassPair(qv::core::swizzleClass(), targetName + "_MRP");
  const objc::Imp* answer = objc::imp([](objc::Object&, objc::SEL) { return 1; });
  for (int i = 0; i < kMethods; ++i) {
    const objc::SEL selector = objc::sel("method" + std::to_string(i));
    objc::addMethod(provider, selector, answer);
    if (i % 2 == 0) objc::addMethod(target, selector, answer);
  }
  int index = 0;
  for (const char* attributes : kPropertyAttributes) {
    objc::addProperty(provider, "property" + std::to_string(index++), attributes);
  }
  objc::registerClassPair(provider);
  return provider;
}

void BM_GraftProvider(benchmark::State& state) {
  static int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    objc::Class* provider = makeProviderAndTarget("BenchTarget" + std::to_string(++serial));
    state.ResumeTiming();
    qv::core::swizzle(*provider);
  }
}
BENCHMARK(BM_GraftProvider);

void BM_ClassFromStringRemembered(benchmark::State& state) {
  objc::Class* prefixed = objc::allocateClassPair(objc::rootClass(), "MFBenchViewer");
  objc::registerClassPair(prefixed);
  qv::core::MRPClassFromString("BenchViewer");
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::core::MRPClassFromString("BenchViewer"));
  }
}
BENCHMARK(BM_ClassFromStringRemembered);
BENCHMARK(BM_ClassFromStringRemembered)->Threads(8);

}  // namespace
