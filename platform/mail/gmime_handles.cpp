/*
 * Guards g_mime_init() with a once_flag, so concurrent first callers wait until it has finished.
 */
#include "platform/mail/gmime_handles.h"

#include <gmime/gmime.h>

#include <mutex>

namespace mail::gmime {

void ensureStarted() {
  static std::once_flag started;
  std::call_once(started, [] { g_mime_init(); });
}

}  // namespace mail::gmime
