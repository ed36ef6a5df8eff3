/*
 * Registers three runtime classes from static registrars and wraps platform values in instances of
 * them. BundleObject::make, TimerObject::scheduled and DateFormatterObject::make create an
 * instance through the runtime by name and then store the value in it, so the name each passes has
 * to match a registrar's. The registered methods cast self back to the C++ type and read that
 * value.
 */
#include "plugin/core/principal/runtime_wrappers.h"

#include <utility>

namespace qv::core {
namespace {

using objc::Object;
using objc::SEL;

// Gives null when the created object is not a T, so callers test the result before they fill it
// in.
template <class T>
std::shared_ptr<T> makeInstance(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

const objc::ClassRegistrar kBundleRegistrar{
    {.name = "MRPBundle",
     .factory = objc::instanceFactory<BundleObject>(),
     .setup = [](objc::Class& cls) {
       const auto of = [](Object& self) -> const ns::Bundle& {
         // The dereference relies on BundleObject::make, which puts in a bundle that is not null.
         return *static_cast<BundleObject&>(self).bundle();
       };
       objc::addMethod(&cls, objc::sel("bundlePath"), objc::imp([of](Object& self, SEL) {
         return of(self).bundlePath().string();
       }));
       objc::addMethod(&cls, objc::sel("bundleIdentifier"),
                       objc::imp([of](Object& self, SEL) { return of(self).bundleIdentifier(); }));
       objc::addMethod(&cls, objc::sel("pathForResource:ofType:"),
                       objc::imp([of](Object& self, SEL, std::string name, std::string type) {
                         const auto path = of(self).pathForResource(name, type);
                         return path ? path->string() : std::string();
                       }));
     }}};

const objc::ClassRegistrar kTimerRegistrar{
    {.name = "MRPTimer",
     .factory = objc::instanceFactory<TimerObject>(),
     .setup = [](objc::Class& cls) {
       // A wrapper that holds no timer answers false here and 0.0 for its interval.
       objc::addMethod(&cls, objc::sel("isValid"), objc::imp([](Object& self, SEL) {
         const auto& timer = static_cast<TimerObject&>(self).timer();
         return timer != nullptr && timer->isValid();
       }));
       objc::addMethod(&cls, objc::sel("timeInterval"), objc::imp([](Object& self, SEL) {
         const auto& timer = static_cast<TimerObject&>(self).timer();
         return timer ? timer->interval() : 0.0;
       }));
       objc::addMethod(&cls, objc::sel("invalidate"), objc::imp([](Object& self, SEL) {
         static_cast<TimerObject&>(self).invalidate();
       }));
     }}};

const objc::ClassRegistrar kDateFormatterRegistrar{
    {.name = "MRPDateFormatter",
     .factory = objc::instanceFactory<DateFormatterObject>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("dateFormat"), objc::imp([](Object& self, SEL) {
         return static_cast<DateFormatterObject&>(self).pattern();
       }));
       objc::addMethod(&cls, objc::sel("stringFromDate:"),
                       objc::imp([](Object& self, SEL, double seconds) {
                         return static_cast<DateFormatterObject&>(self).formatter().format(seconds);
                       }));
     }}};

}  // namespace

std::shared_ptr<BundleObject> BundleObject::make(std::shared_ptr<ns::Bundle> bundle) {
  if (!bundle) return nullptr;
  auto object = makeInstance<BundleObject>("MRPBundle");
  if (object) object->bundle_ = std::move(bundle);
  return object;
}

TimerObject::~TimerObject() {
  // A run loop can hold a timer longer than this object does, so dropping the pointer alone would
  // not stop it.
  invalidate();
}

std::shared_ptr<TimerObject> TimerObject::scheduled(double interval, const objc::Id& target,
                                                    std::string selector) {
  auto object = makeInstance<TimerObject>("MRPTimer");
  if (!object) return nullptr;
  const objc::WeakId weakTarget = target;
  // The callback belongs to the timer and the timer to this object; a strong capture would close a
  // cycle, and the destructor that stops the timer would not run.
  const std::weak_ptr<TimerObject> weakSelf = object;
  const SEL action = objc::sel(selector);
  object->timer_ =
      ns::Timer::scheduled(interval, true, [weakTarget, weakSelf, action](ns::Timer& timer) {
        // Both locks last through the send, so neither the receiver nor the timer object goes away
        // while the action runs.
        const objc::Id receiver = weakTarget.lock();
        const std::shared_ptr<TimerObject> self = weakSelf.lock();
        if (!receiver || !self) {
          timer.invalidate();
          return;
        }
        objc::send<void(objc::Id)>(receiver, action, self);
      });
  return object;
}

void TimerObject::invalidate() {
  if (timer_) timer_->invalidate();
}

std::shared_ptr<DateFormatterObject> DateFormatterObject::make(std::string pattern,
                                                               ns::DateFormatter::Zone zone) {
  // A refused pattern ends here, before an object is created. The text is moved into the object
  // only after the formatter has been built from it.
  auto formatter = ns::DateFormatter::make(pattern, zone);
  if (!formatter) return nullptr;
  auto object = makeInstance<DateFormatterObject>("MRPDateFormatter");
  if (!object) return nullptr;
  object->formatter_ = std::move(formatter);
  object->pattern_ = std::move(pattern);
  return object;
}

}  // namespace qv::core
