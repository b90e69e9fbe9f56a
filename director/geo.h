// The director's screen and view geometry, on top of the host's units.
#pragma once

#include <cstdint>

#include "units/host_units.h"

namespace director {

// Left screen-edge zone: at the edge when x < limit, off it when x > limit, neither at the limit.
std::int32_t edgeLimit(std::int32_t screenWidthPx);
// 1 at the top of the screen, near 0 at the bottom, to 4 decimals.
double verticalFraction(std::int32_t cursorY, std::int32_t screenHeightPx);

// Radians; arguments beyond +-1 (rounding in the caller) count as +-1.
double arcSine(double x);

// Metres beyond what the ground speed explains before a move between two reads of the
// aircraft's position counts as a jump (slewed, a flight loaded, moved by the pilot).
inline constexpr double kJumpMargin = 2000;
// A move of `moved` metres in `seconds` at `groundSpeed` metres per second is a jump when the
// speed cannot explain it by the margin.
bool isJump(double moved, double groundSpeed, double seconds, double margin = kJumpMargin);

}  // namespace director
