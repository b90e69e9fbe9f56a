#include "director/geo.h"

#include <cmath>

namespace director {

std::int32_t edgeLimit(std::int32_t screenWidthPx) {
  return static_cast<std::int32_t>(std::floor(0.05 * screenWidthPx));
}

double verticalFraction(std::int32_t cursorY, std::int32_t screenHeightPx) {
  // A screen without height has no top: the pointer counts as at the bottom.
  if (screenHeightPx <= 0) return 0;
  return units::roundTo4Decimals(1 - static_cast<double>(cursorY) / screenHeightPx);
}

double arcSine(double x) {
  if (x >= 1) return 1.5707963267949;
  if (x <= -1) return -1.5707963267949;
  return std::atan(x / std::sqrt(1 - x * x));
}

bool isJump(double moved, double groundSpeed, double seconds, double margin) {
  return moved > std::fabs(groundSpeed) * seconds + margin;
}

}  // namespace director
