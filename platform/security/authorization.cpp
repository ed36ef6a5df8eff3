/*
 * Answers authorization requests from a scripted yes or no, and hands out an executable's
 * descriptor once the file has been checked. The scripted answer and the prompts asked so far sit
 * in one process-wide state behind a mutex, and a request uses the answer up.
 * openValidatedExecutable does not touch that state: it checks and hashes the file through the
 * same descriptor it returns, so renaming the path afterwards does not change which file the
 * caller holds.
 */
#include "platform/security/authorization.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace security {
namespace {

struct State {
  std::mutex mutex;
  std::optional<bool> scripted;
  std::vector<std::string> prompts;
};

State& state() {
  static State instance;
  return instance;
}

}  // namespace

void scriptAuthorization(bool grant) {
  std::lock_guard lock(state().mutex);
  state().scripted = grant;
}

void resetAuthorization() {
  std::lock_guard lock(state().mutex);
  state().scripted.reset();
  state().prompts.clear();
}

bool requestAuthorization(const std::string& right, const std::string& prompt) {
  std::lock_guard lock(state().mutex);
  state().prompts.push_back(prompt);
  const bool granted = right == kAdminRight && state().scripted.value_or(false);
  // The answer is spent whichever right was asked for: after a scripted yes, a request for another
  // right is declined, and so is an admin request that follows it.
  state().scripted.reset();
  return granted;
}

const std::vector<std::string>& authorizationPrompts() {
  return state().prompts;
}

ns::Result<std::string> sha256OfDescriptor(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return ns::Error{"no SHA-256"};
  }
  unsigned char buffer[65536];
  for (off_t offset = 0;;) {
    // pread takes its own offset, so the descriptor's file position is neither used nor moved.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0) return ns::Error{std::string("cannot read: ") + std::strerror(errno)};
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(got));
    offset += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // High four bits first: 0xAF gives "af", so the 32 bytes of a SHA-256 become 64 characters.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

ns::Result<int> openValidatedExecutable(const std::string& path, const std::string& pinnedSha256) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return ns::Error{path + ": " + std::strerror(errno)};
  struct stat info {};
  // Keeps the first check that failed, so every refusal leaves through the one exit that closes
  // the descriptor.
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = "writable by others";
  } else if (auto digest = sha256OfDescriptor(fd); !digest) {
    problem = digest.error();
  } else if (pinnedSha256.empty() || *digest != pinnedSha256) {
    // An empty pin is refused outright rather than taken as "no check wanted".
    problem = "digest does not match";
  }
  if (!problem.empty()) {
    ::close(fd);
    return ns::Error{path + ": " + problem};
  }
  return fd;
}

}  // namespace security
