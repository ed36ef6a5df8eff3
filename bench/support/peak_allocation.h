#pragma once

// The peak of the bytes allocated with new while a measurement is on. Linking
// peak_allocation.cpp replaces the program's operator new and delete; blocks allocated while
// nothing is measured are only passed through, so other benchmarks run at full speed.

#include <cstddef>

namespace qvbench {

// Starts counting from zero.
void startPeakAllocation();
// Stops counting; the highest number of counted bytes live at once.
std::size_t stopPeakAllocation();

}  // namespace qvbench
