/*
 * Creates the folder and points HOME at it for the whole process, so instances should not overlap
 * in time; code that reads HOME finds the folder only after construction.
 */
#pragma once

// A fresh HOME folder for one test, removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qvtest {

class TempHome {
 public:
  TempHome() {
    // `mkdtemp` replaces the six X characters in place, so the pattern needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-home-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    const char* old = std::getenv("HOME");
    if (old != nullptr) previous_ = old;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    ::setenv("HOME", previous_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path preferences() const { return path_ / "Library" / "Preferences"; }

 private:
  std::filesystem::path path_;
  std::string previous_;
};

}  // namespace qvtest
