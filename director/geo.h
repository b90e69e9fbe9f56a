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

}  // namespace director
