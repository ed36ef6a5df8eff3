#pragma once

// The user's standard folders under $HOME/Library, with HOME read from the environment at each
// use: nothing when HOME is unset or empty. The folders are named, not made.

#include <filesystem>
#include <optional>

namespace ns {

// The first (and only) Caches folder of the user's domain: $HOME/Library/Caches.
std::optional<std::filesystem::path> userCachesFolder();

}  // namespace ns
