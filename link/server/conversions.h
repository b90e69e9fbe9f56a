// The two number conversions of the offset map and the write effects.
#pragma once

#include <cstdint>

namespace tessel {

// x cut toward zero, as a 64-bit two's complement integer; cells keep the low bits they hold,
// so values outside a cell's range wrap. Values beyond 64 bits keep their low 64 bits too;
// NaN and the infinities give 0 (the machine's own conversion is undefined there).
std::int64_t truncate(double x);

// The nearest integer with halves rounded up for x >= 0; negative values are cut toward zero.
// Computed on the 64-bit cut, whose low 32 bits are the 32-bit cut of values that wrap.
std::int64_t roundToInt(double x);

}  // namespace tessel
