#include "director/geo.h"

#include <cmath>
#include <limits>

namespace director {
namespace {

constexpr long double kLatitudeRawPer90 = 10001750.0L * 4294967296.0L;
constexpr long double kLongitudeRawPer360 = 1.84467440737096e19L;
constexpr long double kFineAltitudeRawPerUnit = 4304300000.0L;

template <typename Float>
Float halfEven(Float value) {
  const Float below = std::floor(value);
  const Float fraction = value - below;
  if (fraction < Float(0.5)) return below;
  if (fraction > Float(0.5)) return below + 1;
  return std::fmod(below, Float(2)) == 0 ? below : below + 1;
}

}  // namespace

double radians(double degrees) { return degrees * piValue / 180; }

double roundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  return halfEven(value);
}

double roundTo4Decimals(double value) { return roundHalfEven(value * 10000) / 10000; }

std::int32_t roundToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = roundHalfEven(value);
  if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::int64_t roundToInt64(long double value) {
  if (std::isnan(value)) return 0;
  if (std::isinf(value)) {
    return value > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
  }
  const long double rounded = halfEven(value);
  // Both limits are exact in extended precision.
  if (rounded >= 9223372036854775807.0L) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::int32_t clampToInt32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

double latitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) * 90 / kLatitudeRawPer90);
}

std::int64_t rawFromLatitude(double degrees) {
  return roundToInt64(static_cast<long double>(degrees) * kLatitudeRawPer90 / 90);
}

double longitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) * 360 / kLongitudeRawPer360);
}

double wrapLongitude(double degrees) {
  if (!std::isfinite(degrees) || (degrees >= -180 && degrees <= 180)) return degrees;
  double wrapped = std::fmod(degrees + 180, 360.0);
  if (wrapped < 0) wrapped += 360;
  return wrapped - 180;
}

std::int64_t rawFromLongitude(double degrees) {
  return roundToInt64(static_cast<long double>(wrapLongitude(degrees)) * kLongitudeRawPer360 / 360);
}

double fineAltitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) / kFineAltitudeRawPerUnit);
}

std::int64_t rawFromFineAltitude(double value) {
  return roundToInt64(static_cast<long double>(value) * kFineAltitudeRawPerUnit);
}

double headingFromRaw(std::uint32_t raw) { return roundTo4Decimals(raw / 4294967296.0 * 360); }

double bankFromRaw(std::int32_t raw) { return raw / 4294967296.0 * 360; }

double groundSpeedFromRaw(std::int32_t raw) { return roundTo4Decimals(raw / 65536.0); }

double verticalSpeedFromRaw(std::int32_t raw) { return roundTo4Decimals(raw / 256.0); }

double groundDistance(double latitudeA, double longitudeA, double latitudeB, double longitudeB,
                      double referenceLatitude) {
  const double east =
      earthRadius * radians(longitudeA - longitudeB) * std::cos(radians(referenceLatitude));
  const double north = earthRadius * radians(latitudeA - latitudeB);
  return std::sqrt(east * east + north * north);
}

std::int32_t edgeLimit(std::int32_t screenWidthPx) {
  return static_cast<std::int32_t>(std::floor(0.05 * screenWidthPx));
}

double verticalFraction(std::int32_t cursorY, std::int32_t screenHeightPx) {
  // A screen without height has no top: the pointer counts as at the bottom.
  if (screenHeightPx <= 0) return 0;
  return roundTo4Decimals(1 - static_cast<double>(cursorY) / screenHeightPx);
}

double arcSine(double x) {
  if (x >= 1) return 1.5707963267949;
  if (x <= -1) return -1.5707963267949;
  return std::atan(x / std::sqrt(1 - x * x));
}

}  // namespace director
