// Approach view: one placement beside the estimated touchdown point, estimated from the
// height above the ground and the track and descent between the last two fly-by placements.
#include <cmath>
#include <cstdlib>

#include "director/camera_director.h"
#include "director/geo.h"

namespace director {
namespace {

constexpr double kTrackLengthWithoutTrack = 300;  // metres, when the anchors coincide
constexpr double kSmallestGlideAngle = 0.5 * units::piValue / 180;

}  // namespace

void CameraDirector::startApproachView() {
  if (!readAircraftPosition()) return;
  const Motion motion = followAircraft();
  if (motion == Motion::LinkLost) return;
  // Slewed or loaded onto the final: the fly-by anchors lie in the old flight.
  if (motion == Motion::Jumped) anchorsAtAircraft();
  const auto ground = readOffset16(units::offset::kGroundAltitude);
  if (!ground) return;
  flight.groundAltitude = *ground;
  flight.cameraAltitude =
      units::clampToInt32(static_cast<std::int64_t>(*ground) + active.approachCameraHeight);

  approach.trackLength = units::groundDistance(
      anchors.lastAnchorLatitude, anchors.lastAnchorLongitude, anchors.previousAnchorLatitude,
      anchors.previousAnchorLongitude, anchors.lastAnchorLatitude);
  if (approach.trackLength == 0) approach.trackLength = kTrackLengthWithoutTrack;
  const double climb = std::fabs(static_cast<double>(anchors.lastAnchorAltitude) -
                                 static_cast<double>(anchors.previousAnchorAltitude));
  approach.glideAngle = std::atan(climb / approach.trackLength);
  if (approach.glideAngle < kSmallestGlideAngle) approach.glideAngle = kSmallestGlideAngle;
  approach.trackStepLongitude = anchors.lastAnchorLongitude - anchors.previousAnchorLongitude;
  approach.trackStepLatitude = anchors.lastAnchorLatitude - anchors.previousAnchorLatitude;
  const double height =
      static_cast<double>(flight.aircraftAltitude) - static_cast<double>(flight.groundAltitude);
  approach.touchdownDistance =
      height / std::tan(approach.glideAngle) + active.approachTouchdownOffset;

  // The aircraft values hold the touchdown point until the next position read.
  const double factor = approach.touchdownDistance / approach.trackLength;
  flight.aircraftLongitude += factor * approach.trackStepLongitude;
  flight.aircraftLatitude += factor * approach.trackStepLatitude;

  flight.placementAngle = active.approachSide;
  flight.placementDistance =
      units::clampToInt32(std::llabs(static_cast<long long>(active.approachRunwayDistance)));
  const Placement placement = placeCamera();
  if (placement == Placement::LinkLost) return;
  readPointer();
  const bool heldByMouse = ports_.switches.mouseFixedCamera() && !pointerOffEdge();
  if (placement == Placement::Placed && !heldByMouse && !writeIfAllowed()) return;
  ports_.timers.enable(TimerId::Timer3);
}

}  // namespace director
