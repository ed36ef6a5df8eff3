#pragma once

// While the guard is on, SIGTERM only writes "ignoring SIGTERM 15" to standard error, so the
// helper is not ended in the middle of replacing the bundle. Turning it off puts back the action
// SIGTERM had before. No other signal is touched.

namespace upd {

void setIgnoreSIGTERM(bool ignore);

}  // namespace upd
