/*
 * Keeps one process-wide sink behind a mutex. Writers copy the shared pointer under the lock and
 * call the sink after releasing it, so a sink may itself log or install another sink without
 * deadlock.
 */
#include "platform/objc/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace objc {
namespace {

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const LogSink> sink;
};

SinkSlot& slot() {
  static auto* s = new SinkSlot;  // never destroyed: objects may log while the process exits
  return *s;
}

}  // namespace

LogSink setLogSink(LogSink sink) {
  auto& s = slot();
  // An empty sink is stored as null, which log takes as stderr.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(s.mutex);
  auto previous = std::exchange(s.sink, std::move(next));
  return previous ? *previous : LogSink{};
}

void log(std::string_view line) {
  std::shared_ptr<const LogSink> sink;
  {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    sink = s.sink;
  }
  if (sink) {
    (*sink)(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stderr);
}

}  // namespace objc
