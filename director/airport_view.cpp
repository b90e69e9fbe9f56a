// Airport view: the camera stands still ahead of the aircraft on the ground and is placed
// ahead again once the aircraft has rolled clearly past the set distance.
#include "director/camera_director.h"
#include "director/geo.h"

namespace director {
namespace {

// At a set distance of 300 m the camera is placed again only beyond about 333 m (300 / 0.9), so
// the aircraft can pass it by that much before it moves.
constexpr double kReplacementRatio = 0.9;
constexpr double kMouseDistanceFactor = 10;

}  // namespace

// Fills in the flight state and leaves writing to the caller. A lost link returns before any of
// that state has changed.
Placement CameraDirector::placeAirportCamera() {
  const auto ground = readOffset16(units::offset::kGroundAltitude);
  if (!ground) return Placement::LinkLost;
  flight.groundAltitude = *ground;
  // The sum is formed in 64 bits, so a large camera height cannot overflow before the clamp.
  flight.cameraAltitude =
      units::clampToInt32(static_cast<std::int64_t>(*ground) + active.airportCameraHeight);
  flight.placementAngle = active.airportStartAngle;
  flight.placementDistance = active.airportMaxDistance;
  return placeCamera();
}

void CameraDirector::airportViewStep() {
  Switches& switches = ports_.switches;
  if (!readAircraftPosition() || !readCameraPosition()) return;
  const Motion motion = followAircraft();
  if (motion == Motion::LinkLost) return;
  if (motion == Motion::Jumped) reinitView = 1;
  readPointer();

  if (reinitView == 1) {
    reinitView = 0;
    const Placement placement = placeAirportCamera();
    if (placement == Placement::LinkLost) return;
    if (placement == Placement::Placed) {
      if (!switches.mouseFixedCamera()) {
        if (!writeIfAllowed()) return;
      } else if (pointerOffEdge()) {
        flight.mouseEdgeLatch = 0;
        if (!writeIfAllowed()) return;
      }
    }
  }

  const double distance =
      units::groundDistance(flight.aircraftLatitude, flight.aircraftLongitude,
                            flight.cameraLatitude, flight.cameraLongitude, flight.aircraftLatitude);

  if (mouseTakesOver()) {
    const double fraction = verticalFraction(flight.cursorY, flight.screenHeightPx);
    flight.placementDistance = units::roundToInt32(
        units::roundTo4Decimals(kMouseDistanceFactor * active.airportMaxDistance * fraction));
    placeForMouse();
    return;
  }
  if (pointerOffEdge()) flight.mouseEdgeLatch = 0;

  if (!(kReplacementRatio * distance > active.airportMaxDistance)) return;

  const auto ground = readOffset16(units::offset::kGroundAltitude);
  if (!ground) return;
  flight.groundAltitude = *ground;
  flight.cameraAltitude =
      units::clampToInt32(static_cast<std::int64_t>(*ground) + active.airportCameraHeight);
  // The changed sign stays until the set is loaded again: placements alternate sides.
  if (switches.airportPan180()) active.airportStartAngle = negatedAngle(active.airportStartAngle);
  flight.placementAngle = active.airportStartAngle;
  flight.placementDistance = active.airportMaxDistance;
  placeAnew();
}

}  // namespace director
