#pragma once

// Owning handles for the GLib and GMime objects the message model uses, and the library's one-time
// start. GMime is started once per process and never shut down: messages parsed on any thread may
// outlive every caller that started it.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace mail::gmime {

struct ObjectUnref {
  void operator()(void* object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};

// A GObject (GMime objects are GObjects) released with g_object_unref.
template <class T>
using Ptr = std::unique_ptr<T, ObjectUnref>;

template <class T>
Ptr<T> adopt(T* object) noexcept {
  return Ptr<T>(object);
}

struct Free {
  void operator()(void* memory) const noexcept { g_free(memory); }
};

// Text that GLib allocated and the caller frees.
using Text = std::unique_ptr<char, Free>;

struct DateTimeUnref {
  void operator()(GDateTime* date) const noexcept {
    if (date != nullptr) g_date_time_unref(date);
  }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeUnref>;

// Starts GMime the first time it is called; safe from any thread.
void ensureStarted();

}  // namespace mail::gmime
