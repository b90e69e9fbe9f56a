/*
 * Turns raw host integers into degrees, metres and speeds, and encodes positions and fine
 * altitudes back. Reading a value by name takes three steps: find its table entry for the size and
 * unit, let signedRaw build the integer from the bytes, then let convertedValue pick the decoder.
 * The encoders scale in extended precision and end in roundToInt64, which settles rounding and
 * saturation for them. The table is constant, so calls may come in any order.
 */
#include "units/host_units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace units {
namespace {

constexpr long double kLatitudeRawPer90 = 10001750.0L * 4294967296.0L;
constexpr long double kLongitudeRawPer360 = 1.84467440737096e19L;
constexpr long double kFineAltitudeRawPerUnit = 4304300000.0L;

// Working from the floor lets one tie rule serve both signs: 2.5 has floor 2, even, and stays 2;
// -2.5 has floor -3, odd, and goes up to -2. Callers handle infinities and NaN first.
template <typename Float>
Float halfEven(Float value) {
  const Float below = std::floor(value);
  const Float fraction = value - below;
  if (fraction < Float(0.5)) return below;
  if (fraction > Float(0.5)) return below + 1;
  return std::fmod(below, Float(2)) == 0 ? below : below + 1;
}

// Lookups return the first match, so names and offsets must stay unique. Ranges may overlap: the
// fine camera altitude covers 0x0D60 to 0x0D67, and the camera altitude at 0x0D64 is its upper
// four bytes.
constexpr NamedValue kNamedValues[] = {
    {"latitude", "aircraft latitude", offset::kAircraftLatitude, 8, Unit::Latitude},
    {"longitude", "aircraft longitude", offset::kAircraftLongitude, 8, Unit::Longitude},
    {"altitude", "aircraft altitude", offset::kAircraftAltitude, 4, Unit::Metres},
    {"groundAltitude", "ground altitude", offset::kGroundAltitude, 2, Unit::Metres},
    {"heading", "heading", offset::kHeading, 4, Unit::Heading},
    {"bank", "bank", offset::kBank, 4, Unit::Bank},
    {"groundSpeed", "ground speed", offset::kGroundSpeed, 4, Unit::GroundSpeed},
    {"verticalSpeed", "vertical speed", offset::kVerticalSpeed, 4, Unit::VerticalSpeed},
    {"onGround", "on ground", offset::kOnGround, 2, Unit::OnGround},
    {"cameraLatitude", "camera latitude", offset::kCameraLatitude, 8, Unit::Latitude},
    {"cameraLongitude", "camera longitude", offset::kCameraLongitude, 8, Unit::Longitude},
    {"cameraAltitude", "camera altitude", offset::kCameraAltitude, 4, Unit::Metres},
    {"fineCameraAltitude", "fine camera altitude", offset::kFineCameraAltitude, 8,
     Unit::FineAltitude},
};

}  // namespace

double radians(double degrees) { return degrees * piValue / 180; }

double roundHalfEven(double value) {
  // Infinity minus its own floor is NaN, which would spoil the comparisons in halfEven.
  if (!std::isfinite(value)) return value;
  return halfEven(value);
}

double roundTo4Decimals(double value) { return roundHalfEven(value * 10000) / 10000; }

std::int32_t roundToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = roundHalfEven(value);
  // The limits are tested before the cast, since converting a double outside the integer's range
  // is undefined. Infinities arrive here unchanged and saturate too.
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
  // For 45 degrees this is 45 * 10001750 * 2^32 / 90 = 21478594576384000. Multiplying first avoids
  // rounding a per-degree factor.
  return roundToInt64(static_cast<long double>(degrees) * kLatitudeRawPer90 / 90);
}

double longitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) * 360 / kLongitudeRawPer360);
}

double wrapLongitude(double degrees) {
  if (!std::isfinite(degrees) || (degrees >= -180 && degrees <= 180)) return degrees;
  // fmod keeps the sign of its dividend, so a negative remainder needs one more turn: -190 gives
  // -10, then 350, then 170. 540 leaves remainder 0 and becomes -180, while 180 itself has already
  // been returned unchanged.
  double wrapped = std::fmod(degrees + 180, 360.0);
  if (wrapped < 0) wrapped += 360;
  return wrapped - 180;
}

std::int64_t rawFromLongitude(double degrees) {
  // 180 degrees scales to 9223372036854800000, past the largest int64, so it saturates; NaN
  // becomes 0.
  return roundToInt64(static_cast<long double>(wrapLongitude(degrees)) * kLongitudeRawPer360 / 360);
}

double fineAltitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) / kFineAltitudeRawPerUnit);
}

std::int64_t rawFromFineAltitude(double value) {
  return roundToInt64(static_cast<long double>(value) * kFineAltitudeRawPerUnit);
}

// 0xC0000000 is 0.75 of a turn, so 270. Rounding can lift the highest raw values to 360, which is
// not folded back to 0.
double headingFromRaw(std::uint32_t raw) { return roundTo4Decimals(raw / 4294967296.0 * 360); }

double bankFromRaw(std::int32_t raw) { return raw / 4294967296.0 * 360; }

double exactGroundSpeedFromRaw(std::int32_t raw) { return raw / 65536.0; }

double exactVerticalSpeedFromRaw(std::int32_t raw) { return raw / 256.0; }

double groundSpeedFromRaw(std::int32_t raw) {
  return roundTo4Decimals(exactGroundSpeedFromRaw(raw));
}

double verticalSpeedFromRaw(std::int32_t raw) {
  return roundTo4Decimals(exactVerticalSpeedFromRaw(raw));
}

double kilometresPerHour(double metresPerSecond) { return metresPerSecond * 3.6; }

double groundDistance(double latitudeA, double longitudeA, double latitudeB, double longitudeB,
                      double referenceLatitude) {
  // At a reference latitude of 60, a degree of longitude counts half as much as at 0.
  const double east =
      earthRadius * radians(longitudeA - longitudeB) * std::cos(radians(referenceLatitude));
  const double north = earthRadius * radians(latitudeA - latitudeB);
  return std::sqrt(east * east + north * north);
}

std::span<const NamedValue> namedValues() { return kNamedValues; }

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// and is not the caller's to free.
const NamedValue* findNamedValue(std::string_view name) {
  const auto found = std::find_if(std::begin(kNamedValues), std::end(kNamedValues),
                                  [&](const NamedValue& value) { return value.name == name; });
  return found == std::end(kNamedValues) ? nullptr : found;
}

const NamedValue* findNamedValue(std::uint32_t offset, std::uint32_t size) {
  const auto found = std::find_if(
      std::begin(kNamedValues), std::end(kNamedValues),
      [&](const NamedValue& value) { return value.offset == offset && value.size == size; });
  return found == std::end(kNamedValues) ? nullptr : found;
}

const NamedValue* namedValueAt(std::uint32_t offset) {
  const auto found = std::find_if(std::begin(kNamedValues), std::end(kNamedValues),
                                  [&](const NamedValue& value) { return value.offset == offset; });
  return found == std::end(kNamedValues) ? nullptr : found;
}

bool isIntegerSize(std::uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

std::int64_t signedRaw(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint64_t value = 0;
  // Begins with the last byte, the most significant one: FE FF builds 0xFFFE.
  for (std::uint32_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  // Fills the unused upper bytes when the sign bit is set, so 0xFFFE at size 2 becomes -2. Eight
  // bytes need no filling, and a shift by 64 would be undefined. A size of 0 is not allowed, as
  // the sign-bit shift count would wrap.
  if (size < 8 && (value >> (size * 8 - 1)) != 0) value |= ~std::uint64_t{0} << (size * 8);
  return static_cast<std::int64_t>(value);
}

double convertedValue(Unit unit, std::int64_t raw) {
  switch (unit) {
    case Unit::Latitude: return latitudeFromRaw(raw);
    case Unit::Longitude: return longitudeFromRaw(raw);
    case Unit::Metres: return static_cast<double>(raw);
    case Unit::FineAltitude: return fineAltitudeFromRaw(raw);
    case Unit::GroundSpeed: return groundSpeedFromRaw(static_cast<std::int32_t>(raw));
    case Unit::VerticalSpeed: return verticalSpeedFromRaw(static_cast<std::int32_t>(raw));
    case Unit::OnGround: return raw == 1 ? 1 : 0;
    // signedRaw makes 0xC0000000 negative; the cast takes it modulo 2^32 and restores the unsigned
    // heading, 270 rather than -90.
    case Unit::Heading: return headingFromRaw(static_cast<std::uint32_t>(raw));
    case Unit::Bank: return bankFromRaw(static_cast<std::int32_t>(raw));
  }
  return 0;
}

}  // namespace units
