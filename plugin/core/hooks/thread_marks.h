#pragma once

// Marks kept in the current thread's dictionary: values under text keys that only the thread that
// set them sees. A ScopedThreadMark sets a mark for the length of a call and removes it when the
// call ends, however it ends.

#include <string>
#include <string_view>

#include "platform/objc/object.h"

namespace qv::core {

// The value the current thread keeps under the key, or nil.
objc::Id threadMark(std::string_view key);
// Sets the value (nil removes it) for the current thread only.
void setThreadMark(std::string_view key, objc::Id value);
void removeThreadMark(std::string_view key);

class ScopedThreadMark {
 public:
  // Sets the mark when the value is not nil; the key is removed at the end of the scope either way.
  ScopedThreadMark(std::string_view key, objc::Id value);
  ~ScopedThreadMark();
  ScopedThreadMark(const ScopedThreadMark&) = delete;
  ScopedThreadMark& operator=(const ScopedThreadMark&) = delete;

 private:
  std::string key_;
};

}  // namespace qv::core
