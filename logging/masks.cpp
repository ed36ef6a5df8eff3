/*
 * Defines the masks; 7 admits errors, warnings and information (1 + 2 + 4).
 */
#include "logging/masks.h"

extern "C" {
std::atomic<std::uint32_t> MRPLogLevelMask{7};
std::atomic<std::uint32_t> MRPLogFeatureMask{0};
std::atomic<std::uint32_t> MRPLogBugMask{0};
}
