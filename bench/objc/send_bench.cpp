// The cost of a message send next to the C++ call it stands in for.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

// The same increment of value sits behind the virtual next() and behind the runtime methods, so a
// difference in time comes from how the call is dispatched and not from its work.
struct Counter : Object {
  using Object::Object;
  virtual int next() { return ++value; }
  int value = 0;
};

// The static makes the class once per process. The benchmark library may call a benchmark function
// several times, and each call gets the same class back.
Class* counterClass() {
  static Class* cls = objc::defineClass(
      {.name = "BenchCounter", .factory = objc::instanceFactory<Counter>(), .setup = [](Class& c) {
         // This method takes the general Object& and casts it itself, so its receiver must really
         // be a Counter. The next one declares Counter& and leaves that conversion to the wrapper
         // built by objc::imp.
         objc::addMethod(&c, objc::sel("bump"), objc::imp([](Object& self, SEL) {
           return ++static_cast<Counter&>(self).value;
         }));
         objc::addMethod(&c, objc::sel("typedBump"),
                         objc::imp([](Counter& self, SEL) { return ++self.value; }));
         objc::addMethod(&c, objc::sel("add:"),
                         objc::imp([](Counter& self, SEL, long n) { return self.value += n; }));
       }});
  return cls;
}

// Four runtime subclasses below the class that defines the methods.
Class* deepClass() {
  // Each pass hangs a new class under the previous one, so BenchDeep4 is returned and bump is
  // found only on BenchCounter, above BenchDeep1.
  static Class* cls = [] {
    Class* k = counterClass();
    for (int depth = 1; depth <= 4; ++depth) {
      k = objc::allocateClassPair(k, "BenchDeep" + std::to_string(depth));
      objc::registerClassPair(k);
    }
    return k;
  }();
  return cls;
}

void BM_DirectVirtualCall(benchmark::State& state) {
  Id object = objc::make(counterClass());
  auto* counter = static_cast<Counter*>(object.get());
  for (auto _ : state) {
    // Hiding the pointer's origin from the optimiser keeps next() a real virtual call instead of
    // one resolved at compile time.
    benchmark::DoNotOptimize(counter);
    benchmark::DoNotOptimize(counter->next());
  }
}
BENCHMARK(BM_DirectVirtualCall);

void BM_CachedSend(benchmark::State& state) {
  Id object = objc::make(counterClass());
  // The selector is made once outside the loop, so the loop times the send without turning a name
  // into a selector; BM_SendByName includes that step.
  static const SEL bump = objc::sel("bump");
  for (auto _ : state)
    benchmark::DoNotOptimize(objc::send<int>(*object, bump));
}
BENCHMARK(BM_CachedSend);

void BM_CachedSendThroughIdWithArgument(benchmark::State& state) {
  Id object = objc::make(counterClass());
  static const SEL add = objc::sel("add:");
  for (auto _ : state)
    benchmark::DoNotOptimize(objc::send<int>(object, add, 1L));
}
BENCHMARK(BM_CachedSendThroughIdWithArgument);

void BM_CachedSendTypedReceiver(benchmark::State& state) {
  Id object = objc::make(counterClass());
  static const SEL bump = objc::sel("typedBump");
  for (auto _ : state)
    benchmark::DoNotOptimize(objc::send<int>(*object, bump));
}
BENCHMARK(BM_CachedSendTypedReceiver);

void BM_SendThroughInheritance(benchmark::State& state) {
  Id object = objc::make(deepClass());
  static const SEL bump = objc::sel("bump");
  for (auto _ : state)
    benchmark::DoNotOptimize(objc::send<int>(*object, bump));
}
BENCHMARK(BM_SendThroughInheritance);

void BM_SendByName(benchmark::State& state) {
  Id object = objc::make(counterClass());
  for (auto _ : state)
    benchmark::DoNotOptimize(objc::send<int>(*object, "bump"));
}
BENCHMARK(BM_SendByName);

// Every send is the first of its selector on its class: the look-up walks four superclasses and
// fills the cache.
void BM_SendOnCacheMiss(benchmark::State& state) {
  constexpr int kSelectors = 64;
  static std::vector<SEL> selectors = [] {
    std::vector<SEL> list;
    for (int i = 0; i < kSelectors; ++i) {
      SEL s = objc::sel("missing" + std::to_string(i));
      objc::addMethod(counterClass(), s, objc::imp([](Object&, SEL) { return 1; }));
      list.push_back(s);
    }
    return list;
  }();
  // The counter outlives one call, so a repeated run continues with BenchMiss1000 and does not
  // define a name twice.
  static int generation = 0;
  std::vector<Id> objects;
  for (int i = 0; i < 1000; ++i) {
    Class* k = objc::allocateClassPair(deepClass(), "BenchMiss" + std::to_string(generation++));
    objc::registerClassPair(k);
    objects.push_back(objc::make(k));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    // Every class gets all selectors before the next class is used: next = 130 picks object 2 and
    // selector 2, a pair not sent before.
    Object& receiver = *objects[next / kSelectors];
    benchmark::DoNotOptimize(objc::send<int>(receiver, selectors[next % kSelectors]));
    ++next;
  }
}
// 1000 classes times 64 selectors give 64000 first sends. More iterations would index past the end
// of objects.
BENCHMARK(BM_SendOnCacheMiss)->Iterations(64000);

void BM_ForwardedSend(benchmark::State& state) {
  static Class* cls = objc::defineClass(
      {.name = "BenchForwarder", .setup = [](Class& c) {
         // The class defines no nowhere:, so the send arrives here as an invocation, and the 1 set
         // on it becomes the result of the send.
         objc::addMethod(
             &c, objc::sel("forwardInvocation:"),
             objc::imp([](Object&, SEL, objc::Invocation* inv) { inv->setReturnValue(1); }));
       }});
  Id object = objc::make(cls);
  static const SEL nowhere = objc::sel("nowhere:");
  for (auto _ : state)
    benchmark::DoNotOptimize(objc::send<int>(*object, nowhere, 3));
}
BENCHMARK(BM_ForwardedSend);

}  // namespace
