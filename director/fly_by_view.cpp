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
constexpr double kKilometresPerHourPerMetrePerSecond = 3.6;

double atLeastMinimum(double groundSpeed) {
  return std::fabs(groundSpeed) < kMinimumGroundSpeed ? kMinimumGroundSpeed : groundSpeed;
}

}  // namespace

std::int32_t CameraDirector::expectedFlyByHeight(double distance, double verticalSpeed,
                                                 double groundSpeed) const {
  // Distance along the heading times the path's gradient.
  return roundToInt32(flight.aircraftAltitude + static_cast<double>(active.flyByCameraHeight) +
                      distance * std::cos(radians(active.flyByStartAngle)) * verticalSpeed /
                          groundSpeed);
}

void CameraDirector::flyByViewStep() {
  if (!readAircraftPosition() || !readCameraPosition()) return;

  if (reinitView == 1) {
    reinitView = 0;
    anchors.lastAnchorAltitude = anchors.previousAnchorAltitude = flight.aircraftAltitude;
    anchors.lastAnchorLongitude = anchors.previousAnchorLongitude = flight.aircraftLongitude;
    anchors.lastAnchorLatitude = anchors.previousAnchorLatitude = flight.aircraftLatitude;
  }

  const double distance =
      groundDistance(flight.aircraftLatitude, flight.aircraftLongitude, flight.cameraLatitude,
                     flight.cameraLongitude, flight.aircraftLatitude);
  readPointer();

  if (mouseTakesOver()) {
    const auto rawGroundSpeed = readOffset32(offset::kGroundSpeed);
    if (!rawGroundSpeed) return;
    double groundSpeed = groundSpeedFromRaw(*rawGroundSpeed);
    const double kilometresPerHour =
        roundHalfEven(*rawGroundSpeed / 65536.0 * kKilometresPerHourPerMetrePerSecond);
    flight.placementDistance =
        roundToInt32(active.flyByMaxDistance * kMouseDistanceFactor * (kilometresPerHour / 1000) *
                     verticalFraction(flight.cursorY, flight.screenHeightPx));
    groundSpeed = atLeastMinimum(groundSpeed);
    const auto rawVerticalSpeed = readOffset32(offset::kVerticalSpeed);
    if (!rawVerticalSpeed) return;
    flight.cameraAltitude = expectedFlyByHeight(
        flight.placementDistance, verticalSpeedFromRaw(*rawVerticalSpeed), groundSpeed);
    placeForMouse();
    return;
  }
  if (pointerOffEdge()) flight.mouseEdgeLatch = 0;

  if (!(kReplacementRatio * distance > active.flyByMaxDistance)) return;

  anchors.previousAnchorLatitude = anchors.lastAnchorLatitude;
  anchors.previousAnchorLongitude = anchors.lastAnchorLongitude;
  anchors.previousAnchorAltitude = anchors.lastAnchorAltitude;
  anchors.lastAnchorLatitude = flight.aircraftLatitude;
  anchors.lastAnchorLongitude = flight.aircraftLongitude;
  anchors.lastAnchorAltitude = flight.aircraftAltitude;

  const auto rawGroundSpeed = readOffset32(offset::kGroundSpeed);
  if (!rawGroundSpeed) return;
  const double groundSpeed = atLeastMinimum(groundSpeedFromRaw(*rawGroundSpeed));
  const auto rawVerticalSpeed = readOffset32(offset::kVerticalSpeed);
  if (!rawVerticalSpeed) return;
  flight.cameraAltitude = expectedFlyByHeight(active.flyByMaxDistance,
                                              verticalSpeedFromRaw(*rawVerticalSpeed), groundSpeed);
  const auto rawBank = readOffset32(offset::kBank);
  if (!rawBank) return;
  const double bank = bankFromRaw(*rawBank);

  // The changed sign stays until the set is loaded again: placements alternate sides.
  if (ports_.switches.flyByPan180()) active.flyByStartAngle = negatedAngle(active.flyByStartAngle);
  flight.placementAngle = active.flyByStartAngle - active.bankReactionFactor * roundHalfEven(bank);
  flight.placementDistance = active.flyByMaxDistance;
  placeAnew();
}

}  // namespace director
