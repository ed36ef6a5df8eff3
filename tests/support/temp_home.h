#pragma once

// A fresh HOME for one test: a temporary folder, set as HOME while the test runs and removed
// with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace qvtest {

class TempHome {
 public:
  TempHome() {
    const char* previous = std::getenv("HOME");
    previous_ = previous ? previous : "";
    ::setenv("HOME", folder_.path().c_str(), 1);
  }
  ~TempHome() { ::setenv("HOME", previous_.c_str(), 1); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path preferences() const { return path() / "Library" / "Preferences"; }

 private:
  TempDir folder_;
  std::string previous_;
};

}  // namespace qvtest
