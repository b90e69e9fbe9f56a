// The host's encodings of the aircraft's state and of the outside camera, where the stand-in
// keeps them: places in its data block and token variables, as the link server maps them.
#pragma once

#include <cstdint>

#include "simhost/flight_script.h"

namespace simhost {

// Displacements in the host data block.
namespace place {
constexpr std::uint32_t kGroundSpeed = 0x32B4;         // 4, m/s x 65536
constexpr std::uint32_t kTurnSpeed = 0x32B8;           // 4, knots x 128
constexpr std::uint32_t kOnGround = 0x334E;            // 2, 1 on the ground
constexpr std::uint32_t kLatitude = 0x3560;            // 8, 90 degrees = 10001750 x 2^32
constexpr std::uint32_t kLongitude = 0x3568;           // 8, 360 degrees = 2^64
constexpr std::uint32_t kAltitudeFraction = 0x3570;    // 4, metres / 2^32
constexpr std::uint32_t kAltitude = 0x3574;            // 4, whole metres (rounded down)
constexpr std::uint32_t kBank = 0x357C;                // 4, signed, 360 degrees = 2^32
constexpr std::uint32_t kHeading = 0x3580;             // 4, unsigned, 360 degrees = 2^32
constexpr std::uint32_t kCameraLatitude = 0x3D50;      // 8, as kLatitude
constexpr std::uint32_t kCameraLongitude = 0x3D58;     // 8, as kLongitude
constexpr std::uint32_t kCameraFineAltitude = 0x3D60;  // 4, the low half of the fine altitude
constexpr std::uint32_t kCameraAltitude = 0x3D64;      // 4, whole metres
}  // namespace place

// Token variables (8-byte doubles).
namespace token {
constexpr std::uint32_t kGroundElevation = 2;  // metres x 256
constexpr std::uint32_t kVerticalSpeed = 65;   // m/s x 256
}  // namespace token

struct HostFlightValues {
  std::int64_t latitude = 0;
  std::int64_t longitude = 0;
  std::int32_t altitude = 0;
  std::uint32_t altitudeFraction = 0;
  std::int32_t bank = 0;
  std::uint32_t heading = 0;
  std::int16_t onGround = 0;
  std::int32_t groundSpeed = 0;
  std::int32_t turnSpeed = 0;
  double groundElevationToken = 0;
  double verticalSpeedToken = 0;
};

// Whole units of the token values are chosen so that the server's conversions (vertical speed
// cut toward zero, ground elevation rounded) serve exactly round(v x 256) and round(elevation).
HostFlightValues encodeFlightState(const AircraftState& state);

std::int64_t rawFromLatitude(double degrees);
double latitudeFromRaw(std::int64_t raw);
std::int64_t rawFromLongitude(double degrees);
double longitudeFromRaw(std::int64_t raw);

// The outside camera as host memory holds it.
struct CameraRaw {
  std::int64_t latitude = 0;
  std::int64_t longitude = 0;
  std::uint32_t fineAltitude = 0;
  std::int32_t altitude = 0;
  bool operator==(const CameraRaw&) const = default;
};

struct CameraPosition {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double altitude = 0;   // whole metres; the fine part only counts as a change
};
CameraPosition decodeCamera(const CameraRaw& raw);
CameraRaw encodeCamera(const CameraPosition& position);

}  // namespace simhost
