#pragma once

// A fresh HOME for one test: made under the system's temporary folder, set as HOME while the test
// runs, and removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qvtest {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-home-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    const char* previous = std::getenv("HOME");
    previous_ = previous ? previous : "";
    setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    setenv("HOME", previous_.c_str(), 1);
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string previous_;
};

}  // namespace qvtest
