#pragma once

// Unpacking a checked update archive (tar, optionally gzip-compressed) into a new folder of mode
// 0700. Every entry is checked before anything is written: its name must be relative and free of
// "..", it must be a folder, a regular file or a symbolic link whose target stays inside the
// folder; hard links, devices, pipes and sockets are refused, and entry and total sizes are capped.
// A refused archive leaves no folder behind.

#include <cstdint>
#include <filesystem>

#include "platform/foundation/result.h"

namespace upd {

struct UnpackLimits {
  std::uint64_t maxEntries = 100'000;
  std::uint64_t maxEntryBytes = 512ull << 20;
  std::uint64_t maxTotalBytes = 1ull << 30;
};

// `target` must not exist; its parent must.
ns::Status unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& target,
                         const UnpackLimits& limits = {});

}  // namespace upd
