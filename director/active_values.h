// The active values of the loaded camera set: what the views read while they run.
#pragma once

#include <cstdint>
#include <limits>

namespace director {

struct ActiveValues {
  std::int32_t airportMaxDistance = 300;
  std::int16_t airportStartAngle = 20;  // the airport view may change its sign
  std::int32_t airportCameraHeight = 10;
  std::int32_t flyByStartHeight = 80;
  std::int32_t flyByMaxDistance = 400;
  std::int16_t flyByStartAngle = 20;  // the fly-by view may change its sign
  std::int32_t flyByCameraHeight = 10;
  std::int32_t flyByBankReaction = 5;
  std::int32_t approachStartHeight = 50;
  std::int32_t approachRunwayDistance = 0;
  std::int32_t approachCameraHeight = 0;
  std::int32_t approachTouchdownOffset = 100;
  std::int32_t touchdownHoldTime = 5;
  double bankReactionFactor = 0.05;  // flyByBankReaction / 100
  std::int32_t approachSide = 90;    // -90 when approachRunwayDistance is negative
};

inline std::int16_t clampToInt16(std::int32_t value) {
  if (value > std::numeric_limits<std::int16_t>::max())
    return std::numeric_limits<std::int16_t>::max();
  if (value < std::numeric_limits<std::int16_t>::min())
    return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(value);
}

// The views turn a start angle to the other side of the heading.
inline std::int16_t negatedAngle(std::int16_t angle) {
  return angle == std::numeric_limits<std::int16_t>::min()
             ? std::numeric_limits<std::int16_t>::max()
             : static_cast<std::int16_t>(-angle);
}

}  // namespace director
