// The flight and camera state: reading and writing positions over the link, and placing the
// camera at a distance and angle from the aircraft.
#include <cmath>
#include <cstdlib>

#include "director/camera_director.h"
#include "director/geo.h"

namespace director {
namespace {

// Degrees from the heading for a camera placed with the mouse, in every view.
constexpr double kMousePlacementAngle = 7;

LinkRecord readRecord(std::uint32_t offset, std::uint32_t size, void* destination) {
  return {LinkRecord::Kind::Read, offset, size, destination};
}

LinkRecord writeRecord(std::uint32_t offset, std::uint32_t size, void* source) {
  return {LinkRecord::Kind::Write, offset, size, source};
}

}  // namespace

void CameraDirector::noteSession(Session session) {
  // Every session attempt tells whether the host's main window exists.
  hostPresent = session != Session::RefusedHostGone;
  if (hostPresent) hostLaunched = false;
}

bool CameraDirector::readDone(const ExchangeResult& result) {
  noteSession(result.session);
  if (result.session == Session::Opened && result.answered) return true;
  handleLinkLoss();
  return false;
}

bool CameraDirector::writeDone(const ExchangeResult& result) {
  noteSession(result.session);
  // An unanswered write is simply lost; the next tick writes again.
  if (result.session == Session::Opened) return true;
  handleLinkLoss();
  return false;
}

bool CameraDirector::readBytes(std::uint32_t offset, void* destination, std::uint32_t size) {
  const LinkRecord record = readRecord(offset, size, destination);
  return readDone(ports_.link.exchange({&record, 1}));
}

bool CameraDirector::writeOffset64(std::uint32_t offset, std::int64_t value) {
  const LinkRecord record = writeRecord(offset, sizeof value, &value);
  return writeDone(ports_.link.exchange({&record, 1}));
}

bool CameraDirector::readPosition(std::uint32_t latitudeOffset, std::uint32_t longitudeOffset,
                                  std::uint32_t altitudeOffset, double& latitude, double& longitude,
                                  std::int32_t& altitude) {
  std::int64_t rawLatitude = 0;
  std::int64_t rawLongitude = 0;
  std::int32_t rawAltitude = 0;
  const LinkRecord records[] = {
      readRecord(latitudeOffset, 8, &rawLatitude),
      readRecord(longitudeOffset, 8, &rawLongitude),
      readRecord(altitudeOffset, 4, &rawAltitude),
  };
  if (!readDone(ports_.link.exchange(records))) return false;
  latitude = units::latitudeFromRaw(rawLatitude);
  longitude = units::longitudeFromRaw(rawLongitude);
  altitude = rawAltitude;
  return true;
}

bool CameraDirector::readAircraftPosition() {
  return readPosition(units::offset::kAircraftLatitude, units::offset::kAircraftLongitude,
                      units::offset::kAircraftAltitude, flight.aircraftLatitude,
                      flight.aircraftLongitude, flight.aircraftAltitude);
}

bool CameraDirector::readCameraPosition() {
  return readPosition(units::offset::kCameraLatitude, units::offset::kCameraLongitude,
                      units::offset::kCameraAltitude, flight.cameraLatitude, flight.cameraLongitude,
                      flight.cameraAltitude);
}

bool CameraDirector::writeCameraPosition() {
  // A position that went wrong in the arithmetic never reaches the host's camera.
  if (!std::isfinite(flight.cameraLatitude) || !std::isfinite(flight.cameraLongitude)) {
    return true;
  }
  std::int64_t latitude = units::rawFromLatitude(flight.cameraLatitude);
  std::int64_t longitude = units::rawFromLongitude(flight.cameraLongitude);
  std::int32_t altitude = flight.cameraAltitude;
  const LinkRecord records[] = {
      writeRecord(units::offset::kCameraLatitude, 8, &latitude),
      writeRecord(units::offset::kCameraLongitude, 8, &longitude),
      writeRecord(units::offset::kCameraAltitude, 4, &altitude),
  };
  return writeDone(ports_.link.exchange(records));
}

Placement CameraDirector::placeCamera() {
  // At the poles the east-west offset would be divided by a cosine of (nearly) zero.
  if (std::fabs(flight.aircraftLatitude) >= 90) return Placement::Unplaceable;

  const auto rawHeading = readOffset32(units::offset::kHeading);
  if (!rawHeading) return Placement::LinkLost;
  const double heading = units::headingFromRaw(static_cast<std::uint32_t>(*rawHeading));
  double bearing = heading + flight.placementAngle;
  if (bearing > 360) bearing -= 360;

  // High up the camera is turned ahead into the aircraft's path, more the slower it flies.
  const double feet = flight.aircraftAltitude * 3.286;
  if (feet > 4000) {
    const auto rawSpeed = readOffset32(units::offset::kTurnSpeed);
    if (!rawSpeed) return Placement::LinkLost;
    double speed = *rawSpeed / 128.0 * 0.89;
    if (speed == 0) speed = 250;
    const double turn = 1000 / speed;
    if (feet > 6000) {
      bearing += turn * std::cos(units::radians(bearing));
    } else {
      const double growth = (feet - 4000) / 1000;
      bearing += growth * growth / 4 * turn * std::cos(units::radians(bearing));
    }
    if (bearing > 360) bearing -= 360;
    if (bearing < 0) bearing += 360;
  }

  const double north = flight.placementDistance * std::cos(units::radians(bearing));
  const double east = flight.placementDistance * std::sin(units::radians(bearing));
  flight.cameraLatitude = flight.aircraftLatitude + north * units::kDegreesPerMetre;
  flight.cameraLongitude =
      flight.aircraftLongitude +
      east / std::cos(units::radians(flight.aircraftLatitude)) * units::kDegreesPerMetre;
  return Placement::Placed;
}

void CameraDirector::readPointer() {
  const PointerReading pointer = ports_.pointer.read();
  flight.screenWidthPx = pointer.screenWidthPx;
  flight.screenHeightPx = pointer.screenHeightPx;
  flight.cursorX = pointer.cursorX;
  flight.cursorY = pointer.cursorY;
}

bool CameraDirector::pointerAtEdge() const {
  return flight.cursorX < edgeLimit(flight.screenWidthPx);
}

bool CameraDirector::pointerOffEdge() const {
  return flight.cursorX > edgeLimit(flight.screenWidthPx);
}

bool CameraDirector::mouseTakesOver() const {
  return pointerAtEdge() && ports_.switches.mouseFixedCamera() && flight.mouseEdgeLatch == 0;
}

void CameraDirector::placeForMouse() {
  flight.placementAngle = kMousePlacementAngle;
  const Placement placement = placeCamera();
  if (placement == Placement::LinkLost) return;
  if (placement == Placement::Placed && !writeIfAllowed()) return;
  flight.mouseEdgeLatch = 1;
}

void CameraDirector::placeAnew() {
  if (placeCamera() != Placement::Placed) return;
  // While the pointer holds the camera in the edge zone, re-placements are not written.
  if (ports_.switches.mouseFixedCamera()) {
    if (!pointerOffEdge()) return;
    flight.mouseEdgeLatch = 0;
  }
  writeIfAllowed();
}

}  // namespace director
