/*
 * Keeps one key-to-value map per thread; the functions reach it through marks(), so they need no
 * lock.
 */
#include "plugin/core/hooks/thread_marks.h"

#include <functional>
#include <map>

namespace qv::core {
namespace {

// The transparent std::less<> lets find take a string_view without building a string.
std::map<std::string, objc::Id, std::less<>>& marks() {
  thread_local std::map<std::string, objc::Id, std::less<>> dictionary;
  return dictionary;
}

}  // namespace

objc::Id threadMark(std::string_view key) {
  const auto& dictionary = marks();
  const auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : found->second;
}

void setThreadMark(std::string_view key, objc::Id value) {
  // Nil is never stored, so a nil from threadMark means the key is absent.
  if (!value) {
    removeThreadMark(key);
    return;
  }
  marks().insert_or_assign(std::string(key), std::move(value));
}

void removeThreadMark(std::string_view key) {
  auto& dictionary = marks();
  if (const auto found = dictionary.find(key); found != dictionary.end()) dictionary.erase(found);
}

ScopedThreadMark::ScopedThreadMark(std::string_view key, objc::Id value) : key_(key) {
  if (value) setThreadMark(key_, std::move(value));
}

ScopedThreadMark::~ScopedThreadMark() {
  // An earlier value is not restored: after a nested scope with the same key, the outer mark is
  // gone too.
  removeThreadMark(key_);
}

}  // namespace qv::core
