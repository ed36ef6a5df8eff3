/*
 * Reads and writes small files, builds messages, and offers a logger that keeps what reaches it in
 * memory for tests to inspect. The file functions report no failure: a file that cannot be opened
 * reads as empty.
 */
#pragma once

// Small helpers shared by the logging framework's tests.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/logger.h"
#include "tests/support/temp_dir.h"

namespace plog::testing {

using TempDir = qvtest::TempDir;

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Line feeds are dropped, and one at the very end adds no empty line: "a\n\nb\n" gives "a", "" and
// "b".
inline std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

inline void writeFile(const std::filesystem::path& file, const std::string& content) {
  // Replaces earlier content; the temporary stream closes with the statement, so the file is
  // complete on return.
  std::ofstream(file, std::ios::binary) << content;
}

// Names of the entries of `folder`, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps every line it is given, with the thread that gave it.
class CaptureLogger : public Logger {
 public:
  void logMessage(const LogMessage& message) override {
    auto line = lineFor(message);
    std::lock_guard lock(mutex_);
    // A line the formatter dropped is missing here only, so lines_ can be shorter than messages_
    // and threads_, which match index by index.
    if (line) lines_.push_back(*line);
    messages_.push_back(message);
    threads_.push_back(std::this_thread::get_id());
  }

  std::vector<std::string> lines() const {
    // The copy is made under the lock, so a test may read while other threads log.
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<LogMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    messages_.clear();
    threads_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<LogMessage> messages_;
  std::vector<std::thread::id> threads_;
};

inline LogMessage messageWithText(std::string text, std::uint32_t flag = 4) {
  LogMessage message;
  message.text = std::move(text);
  message.flag = flag;
  return message;
}

}  // namespace plog::testing
