#pragma once

// Runs the stand-in sync service (tools/standins/sync.py) as a child process for one test, the way
// StandinCrm runs the CRM: its host and test CA read from the first line it prints, stopped with
// everything it made when the object goes. Its switches, its record of requests and the items it
// holds per user are reached over TLS.

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/value.h"

#ifndef QV_STANDINS_DIR
#error "QV_STANDINS_DIR must name the folder of the stand-in services"
#endif

namespace qvtest {

class StandinSync {
 public:
  // `extraArgs` go to sync.py as they are (for example {"--seed-machine", "3"}).
  explicit StandinSync(std::vector<std::string> extraArgs = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-sync-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("no state folder for the stand-in sync service");
    stateDir_ = pattern;

    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("no pipe for the stand-in sync service");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, (stateDir_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{"python3", std::string(QV_STANDINS_DIR) + "/sync.py",
                                   "--state-dir", stateDir_.string()};
    words.insert(words.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
      close(pipeFds[0]);
      pid_ = -1;
      throw std::runtime_error("the stand-in sync service could not be started");
    }
    const std::string line = readFirstLine(pipeFds[0]);
    close(pipeFds[0]);
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      stop();
      throw std::runtime_error("the stand-in sync service did not start: " + line);
    }
    host_ = line.substr(0, space);
    baseUrl_ = "https://" + host_;
    caFile_ = line.substr(space + 1);
  }

  ~StandinSync() { stop(); }
  StandinSync(const StandinSync&) = delete;
  StandinSync& operator=(const StandinSync&) = delete;

  const std::string& host() const { return host_; }
  const std::string& caFile() const { return caFile_; }

  // Replaces the switches (see sync.py); "{}" clears them.
  void control(const std::string& json) { request("/_control", &json); }

  // Everything that arrived so far, oldest first.
  ns::Array requests() {
    auto value = ns::readJson(request("/_requests", nullptr));
    if (!value || !value->as<ns::Array>()) throw std::runtime_error("unreadable request record");
    return *value->as<ns::Array>();
  }

  // The items the service holds for the user digest, oldest first.
  ns::Array held(const std::string& userDigest) {
    auto value = ns::readJson(request("/_state", nullptr));
    if (!value || !value->as<ns::Dictionary>()) throw std::runtime_error("unreadable state");
    const ns::Value* items = ns::find(*value->as<ns::Dictionary>(), userDigest);
    return items && items->as<ns::Array>() ? *items->as<ns::Array>() : ns::Array{};
  }

 private:
  static std::string readFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  std::string request(const std::string& path, const std::string* postBody) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    std::string answer;
    const std::string url = baseUrl_ + path;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    if (postBody) {
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, postBody->c_str());
    }
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(easy.get());
    if (code != CURLE_OK)
      throw std::runtime_error(std::string("stand-in sync service unreachable: ") +
                               curl_easy_strerror(code));
    return answer;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(stateDir_, ignored);
  }

  std::filesystem::path stateDir_;
  pid_t pid_ = -1;
  std::string host_;
  std::string baseUrl_;
  std::string caFile_;
};

}  // namespace qvtest
