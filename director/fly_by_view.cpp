// Fly-by view: the camera waits ahead of the aircraft on its projected path, at the height
// where the aircraft is expected to pass, and is placed ahead again once it has flown by.
// Each placement records where the aircraft was, for the approach view's track estimate.
#include <cmath>

#include "director/camera_director.h"
#include "director/geo.h"

namespace director {
namespace {

constexpr double kReplacementRatio = 0.9;
constexpr double kMinimumGroundSpeed = 1;  // m/s; the path gradient never divides by less
constexpr double kMouseDistanceFactor = 15;

double atLeastMinimum(double groundSpeed) {
  return std::fabs(groundSpeed) < kMinimumGroundSpeed ? kMinimumGroundSpeed : groundSpeed;
}

}  // namespace

std::int32_t CameraDirector::expectedFlyByHeight(double distance, double verticalSpeed,
                                                 double groundSpeed) const {
  // Distance along the heading times the path's gradient.
  return units::roundToInt32(
      flight.aircraftAltitude + static_cast<double>(active.flyByCameraHeight) +
      distance * std::cos(units::radians(active.flyByStartAngle)) * verticalSpeed / groundSpeed);
}

void CameraDirector::anchorsAtAircraft() {
  anchors.lastAnchorAltitude = anchors.previousAnchorAltitude = flight.aircraftAltitude;
  anchors.lastAnchorLongitude = anchors.previousAnchorLongitude = flight.aircraftLongitude;
  anchors.lastAnchorLatitude = anchors.previousAnchorLatitude = flight.aircraftLatitude;
}

void CameraDirector::shiftAnchors() {
  anchors.previousAnchorLatitude = anchors.lastAnchorLatitude;
  anchors.previousAnchorLongitude = anchors.lastAnchorLongitude;
  anchors.previousAnchorAltitude = anchors.lastAnchorAltitude;
  anchors.lastAnchorLatitude = flight.aircraftLatitude;
  anchors.lastAnchorLongitude = flight.aircraftLongitude;
  anchors.lastAnchorAltitude = flight.aircraftAltitude;
}

void CameraDirector::flyByViewStep() {
  if (!readAircraftPosition() || !readCameraPosition()) return;
  const Motion motion = followAircraft();
  if (motion == Motion::LinkLost) return;
  // Anchors on the far side of a jump say nothing about the track flown now.
  if (motion == Motion::Jumped) reinitView = 1;

  if (reinitView == 1) {
    reinitView = 0;
    anchorsAtAircraft();
  }

  const double distance =
      units::groundDistance(flight.aircraftLatitude, flight.aircraftLongitude,
                            flight.cameraLatitude, flight.cameraLongitude, flight.aircraftLatitude);
  readPointer();

  if (mouseTakesOver()) {
    const auto rawGroundSpeed = readOffset32(units::offset::kGroundSpeed);
    if (!rawGroundSpeed) return;
    double groundSpeed = units::groundSpeedFromRaw(*rawGroundSpeed);
    const double kilometresPerHour = units::roundHalfEven(
        units::kilometresPerHour(units::exactGroundSpeedFromRaw(*rawGroundSpeed)));
    flight.placementDistance = units::roundToInt32(
        active.flyByMaxDistance * kMouseDistanceFactor * (kilometresPerHour / 1000) *
        verticalFraction(flight.cursorY, flight.screenHeightPx));
    groundSpeed = atLeastMinimum(groundSpeed);
    const auto rawVerticalSpeed = readOffset32(units::offset::kVerticalSpeed);
    if (!rawVerticalSpeed) return;
    flight.cameraAltitude = expectedFlyByHeight(
        flight.placementDistance, units::verticalSpeedFromRaw(*rawVerticalSpeed), groundSpeed);
    placeForMouse();
    return;
  }
  if (pointerOffEdge()) flight.mouseEdgeLatch = 0;

  if (!(kReplacementRatio * distance > active.flyByMaxDistance)) return;

  shiftAnchors();

  const auto rawGroundSpeed = readOffset32(units::offset::kGroundSpeed);
  if (!rawGroundSpeed) return;
  const double groundSpeed = atLeastMinimum(units::groundSpeedFromRaw(*rawGroundSpeed));
  const auto rawVerticalSpeed = readOffset32(units::offset::kVerticalSpeed);
  if (!rawVerticalSpeed) return;
  flight.cameraAltitude = expectedFlyByHeight(
      active.flyByMaxDistance, units::verticalSpeedFromRaw(*rawVerticalSpeed), groundSpeed);
  const auto rawBank = readOffset32(units::offset::kBank);
  if (!rawBank) return;
  const double bank = units::bankFromRaw(*rawBank);

  // The changed sign stays until the set is loaded again: placements alternate sides.
  if (ports_.switches.flyByPan180()) active.flyByStartAngle = negatedAngle(active.flyByStartAngle);
  flight.placementAngle =
      active.flyByStartAngle - active.bankReactionFactor * units::roundHalfEven(bank);
  flight.placementDistance = active.flyByMaxDistance;
  placeAnew();
}

}  // namespace director
