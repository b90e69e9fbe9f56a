// The host's units: the raw encodings of positions, headings and speeds at the offsets the
// director reads and writes, their rounding rules, and the flat-earth distance between two
// positions. Skyvane, tesselctl and tesselnet all read the host through these, so a value means
// the same in each of them. Plain numbers only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace units {

// Exactly this 15-digit value, not the double nearest pi: every angle conversion uses it.
constexpr double piValue = 3.14159265358979;
constexpr double earthRadius = 6371221;  // metres
// Degrees of latitude or longitude per metre on the ground.
constexpr double kDegreesPerMetre = 360 / (2 * piValue * earthRadius);

// Offsets of the host values the director reads and writes.
namespace offset {
constexpr std::uint32_t kGroundSpeed = 0x02B4;
constexpr std::uint32_t kTurnSpeed = 0x02B8;
constexpr std::uint32_t kVerticalSpeed = 0x02C8;
constexpr std::uint32_t kOnGround = 0x0366;
constexpr std::uint32_t kAircraftLatitude = 0x0560;
constexpr std::uint32_t kAircraftLongitude = 0x0568;
constexpr std::uint32_t kAircraftAltitude = 0x0574;
constexpr std::uint32_t kBank = 0x057C;
constexpr std::uint32_t kHeading = 0x0580;
constexpr std::uint32_t kGroundAltitude = 0x0B4C;
constexpr std::uint32_t kCameraLatitude = 0x0D50;
constexpr std::uint32_t kCameraLongitude = 0x0D58;
constexpr std::uint32_t kFineCameraAltitude = 0x0D60;
constexpr std::uint32_t kCameraAltitude = 0x0D64;
}  // namespace offset

double radians(double degrees);

// Nearest integer, ties to the even neighbour.
double roundHalfEven(double value);
// Four decimals, ties to even, as a fixed-point value with four decimals holds it.
double roundTo4Decimals(double value);
// roundHalfEven into the integer type; values beyond its range saturate, NaN gives 0.
std::int32_t roundToInt32(double value);
std::int64_t roundToInt64(long double value);
std::int32_t clampToInt32(std::int64_t value);

// Positions. Raw latitude: 90 degrees = 10001750 x 2^32; raw longitude: 360 degrees =
// 1.84467440737096e19 (2^64 rounded to 15 digits, used in both directions). Worked in extended
// precision so that 90 degrees is written as 4611686018427400000 exactly.
double latitudeFromRaw(std::int64_t raw);
std::int64_t rawFromLatitude(double degrees);
double longitudeFromRaw(std::int64_t raw);
// Longitudes outside -180..180 are wrapped into range first; the ends saturate.
std::int64_t rawFromLongitude(double degrees);
double wrapLongitude(double degrees);

// Fine camera altitude at 0x0D60: one unit is 4304300000 raw (not 2^32).
double fineAltitudeFromRaw(std::int64_t raw);
std::int64_t rawFromFineAltitude(double value);

// Heading (unsigned, clockwise from north), rounded to 4 decimals.
double headingFromRaw(std::uint32_t raw);
// Bank angle (signed), not rounded.
double bankFromRaw(std::int32_t raw);
// Metres per second, rounded to 4 decimals.
double groundSpeedFromRaw(std::int32_t raw);
double verticalSpeedFromRaw(std::int32_t raw);
// Metres per second before that rounding: ground speed raw / 65536, vertical speed raw / 256
// (both divide exactly).
double exactGroundSpeedFromRaw(std::int32_t raw);
double exactVerticalSpeedFromRaw(std::int32_t raw);
double kilometresPerHour(double metresPerSecond);

// Equirectangular distance in metres; the east-west offset is shortened by the cosine of
// the reference latitude.
double groundDistance(double latitudeA, double longitudeA, double latitudeB, double longitudeB,
                      double referenceLatitude);

// The host values the director uses, by name, with the size it reads them at.
enum class Unit {
  Latitude,       // degrees
  Longitude,      // degrees
  Metres,         // whole metres
  FineAltitude,   // metres
  GroundSpeed,    // metres per second
  VerticalSpeed,  // metres per second
  OnGround,       // 1 on the ground, else 0
  Heading,        // degrees
  Bank            // degrees
};

struct NamedValue {
  std::string_view name;   // for programs: "latitude", "cameraAltitude"
  std::string_view label;  // for people: "aircraft latitude", "camera altitude"
  std::uint32_t offset;
  std::uint32_t size;
  Unit unit;
};

std::span<const NamedValue> namedValues();
// Null when no value has that name, or that offset read at that size.
const NamedValue* findNamedValue(std::string_view name);
const NamedValue* findNamedValue(std::uint32_t offset, std::uint32_t size);
// The value that starts at the offset, of whatever size; null when none does.
const NamedValue* namedValueAt(std::uint32_t offset);

// Sizes a value is read and written as an integer at: 1, 2, 4 or 8 bytes.
bool isIntegerSize(std::uint32_t size);
// The bytes as a signed little-endian integer of 1, 2, 4 or 8 bytes.
std::int64_t signedRaw(const std::uint8_t* bytes, std::uint32_t size);
// The value in its unit, as the director reads it from the raw integer.
double convertedValue(Unit unit, std::int64_t raw);

}  // namespace units
