/*
 * Converts the aircraft state and the camera position between plain units and the host's
 * fixed-point integers. The raw/degree pairs are shared by both, so flight and camera positions
 * use the same scales. Altitude is the exception: flight altitude is split into whole metres and a
 * fraction, camera altitude is rounded.
 */
#include "simhost/flight_values.h"

#include <cmath>

namespace simhost {

namespace {

// The director's raw scales: 90 degrees of latitude = 10001750 x 2^32; 360 degrees of longitude
// = 2^64 rounded to 15 digits, the figure it uses in both directions.
constexpr long double kLatitudeUnits = 10001750.0L * 4294967296.0L / 90.0L;
constexpr long double kLongitudeUnits = 1.84467440737096e19L / 360.0L;
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;

std::int64_t roundToInt64(long double x) { return static_cast<std::int64_t>(std::llroundl(x)); }

// Degrees as a 32-bit binary angle, 360 degrees = 2^32.
std::uint32_t binaryAngle(double degrees) {
  // Subtracting the floor brings any angle into one turn: -90 gives 0.75 and so 0xC0000000, which
  // the signed bank field holds as -2^30.
  const double turns = degrees / 360 - std::floor(degrees / 360);
  // A tiny negative angle can round up to a full 2^32; the 64-bit step holds that, and narrowing
  // wraps it to 0.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(turns * kTwoTo32)));
}

}  // namespace

std::int64_t rawFromLatitude(double degrees) { return roundToInt64(degrees * kLatitudeUnits); }
double latitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) / kLatitudeUnits);
}
std::int64_t rawFromLongitude(double degrees) { return roundToInt64(degrees * kLongitudeUnits); }
double longitudeFromRaw(std::int64_t raw) {
  return static_cast<double>(static_cast<long double>(raw) / kLongitudeUnits);
}

HostFlightValues encodeFlightState(const AircraftState& state) {
  HostFlightValues v;
  v.latitude = rawFromLatitude(state.latitude);
  v.longitude = rawFromLongitude(state.longitude);
  // Rounding down keeps the fraction non-negative below sea level too: -0.25 m becomes -1 plus
  // 0.75 x 2^32.
  const double wholeMetres = std::floor(state.altitude);
  v.altitude = static_cast<std::int32_t>(wholeMetres);
  v.altitudeFraction = static_cast<std::uint32_t>((state.altitude - wholeMetres) * kTwoTo32);
  v.heading = binaryAngle(state.heading);
  v.bank = static_cast<std::int32_t>(binaryAngle(state.bank));
  v.onGround = state.onGround ? 1 : 0;
  v.groundSpeed = static_cast<std::int32_t>(std::lround(state.groundSpeed * 65536));
  v.turnSpeed =
      static_cast<std::int32_t>(std::lround(state.groundSpeed * kKnotsPerMetrePerSecond * 128));
  v.groundElevationToken = std::round(state.groundElevation) * 256;
  v.verticalSpeedToken = std::round(state.verticalSpeed * 256);
  return v;
}

CameraPosition decodeCamera(const CameraRaw& raw) {
  return {latitudeFromRaw(raw.latitude), longitudeFromRaw(raw.longitude),
          static_cast<double>(raw.altitude)};
}

CameraRaw encodeCamera(const CameraPosition& position) {
  // The fine altitude stays 0 here, and decodeCamera ignores it.
  CameraRaw raw;
  raw.latitude = rawFromLatitude(position.latitude);
  raw.longitude = rawFromLongitude(position.longitude);
  raw.altitude = static_cast<std::int32_t>(std::lround(position.altitude));
  return raw;
}

}  // namespace simhost
