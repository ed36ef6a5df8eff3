/*
 * Collects the load steps of hook classes as they are set up and later runs them once, sorted by
 * kLoadOrder. The mutex guards the waiting list and the flag that tells addLoadStep whether to
 * queue a class or give it its own `load`.
 */
#include "plugin/core/load_order.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qv::core {
namespace {

objc::SEL loadStepSelector() {
  static const objc::SEL selector = objc::sel("MRPLoadStep");
  return selector;
}

objc::SEL loadSelector() {
  static const objc::SEL selector = objc::sel("load");
  return selector;
}

struct WaitingSteps {
  std::mutex mutex;
  std::vector<objc::Class*> classes;  // in the order they were set up
  bool ran = false;
};

WaitingSteps& waiting() {
  static WaitingSteps steps;
  return steps;
}

// An unlisted name gets the list's size, 20, and so sorts after every listed one.
std::size_t placeOf(std::string_view name) {
  return static_cast<std::size_t>(std::find(kLoadOrder.begin(), kLoadOrder.end(), name) -
                                  kLoadOrder.begin());
}

}  // namespace

void addLoadStep(objc::Class& cls, const objc::Imp* step) {
  objc::addMethod(cls.metaclass(), loadStepSelector(), step);
  auto& steps = waiting();
  std::lock_guard lock(steps.mutex);
  if (steps.ran) {
    objc::addMethod(cls.metaclass(), loadSelector(), step);
  } else {
    steps.classes.push_back(&cls);
  }
}

void runLoadStepsInOrder() {
  std::vector<objc::Class*> classes;
  {
    // The list is taken under the lock but run after its release, so a step may call addLoadStep
    // without deadlock.
    auto& steps = waiting();
    std::lock_guard lock(steps.mutex);
    if (steps.ran) return;
    steps.ran = true;
    classes.swap(steps.classes);
  }
  std::stable_sort(classes.begin(), classes.end(), [](const objc::Class* a, const objc::Class* b) {
    return placeOf(a->name()) < placeOf(b->name());
  });
  for (objc::Class* cls : classes)
    runLoadStep(*cls);
}

void runLoadStep(objc::Class& cls) {
  // Only the class's own method counts; an inherited step is not run.
  if (objc::ownMethod(cls.metaclass(), loadStepSelector()) == nullptr) return;
  objc::send<void>(&cls, loadStepSelector());
}

}  // namespace qv::core
