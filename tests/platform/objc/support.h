#pragma once

// Helpers shared by the runtime's tests. Classes live for the whole process, so every test makes
// classes under names of its own.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/runtime.h"

namespace objc::testing {

// A fresh class name starting with `stem`.
inline std::string uniqueName(std::string_view stem) {
  static std::atomic<int> counter{0};
  return std::string(stem) + "_" + std::to_string(++counter);
}

// A registered subclass of `superclass` under a fresh name.
inline Class* makeClass(Class* superclass, std::string_view stem = "Test") {
  Class* cls = allocateClassPair(superclass, uniqueName(stem));
  registerClassPair(cls);
  return cls;
}

// Collects the runtime's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { setLogSink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

// A method that answers a fixed text, to tell implementations apart.
inline const Imp* answering(std::string text) {
  return imp([text](Object&, SEL) { return text; });
}

inline std::string ask(Object* receiver, SEL selector) {
  return send<std::string>(receiver, selector);
}

}  // namespace objc::testing
