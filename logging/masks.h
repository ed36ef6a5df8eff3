#pragma once

// The three process-wide log masks. Every log site reads them directly (relaxed loads: a mask is a
// filter, not a guard for other data); a line is written only when its flag shares a bit with its
// mask.
//
//   MRPLogLevelMask    ordinary (context 0) and masked (context 2) lines; starts at 7
//   MRPLogFeatureMask  feature lines (context 4); starts at 0
//   MRPLogBugMask      bug lines (context 8); starts at 0

#include <atomic>
#include <cstdint>

extern "C" {
extern std::atomic<std::uint32_t> MRPLogLevelMask;
extern std::atomic<std::uint32_t> MRPLogFeatureMask;
extern std::atomic<std::uint32_t> MRPLogBugMask;
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

namespace qvl {

// Level flags.
inline constexpr std::uint32_t kLogFlagError = 1;
inline constexpr std::uint32_t kLogFlagWarning = 2;
inline constexpr std::uint32_t kLogFlagInfo = 4;
inline constexpr std::uint32_t kLogFlagDebug = 8;
inline constexpr std::uint32_t kLogFlagVerbose = 16;

// Contexts.
inline constexpr std::uint32_t kLogContextOrdinary = 0;
inline constexpr std::uint32_t kLogContextMasked = 2;
inline constexpr std::uint32_t kLogContextFeature = 4;
inline constexpr std::uint32_t kLogContextBug = 8;

}  // namespace qvl
