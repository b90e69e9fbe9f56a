// View sequencing: six timers switch between the views by the height above the ground and by
// the touchdown; the connect probe starts the sequence and takes over whenever the link is lost.
#include <algorithm>
#include <cmath>

#include "director/camera_director.h"
#include "director/geo.h"

namespace director {
namespace {

// Metres flown after a jump before the approach camera is placed from the track.
constexpr double kTrackAfterJump = 300;

}  // namespace

void CameraDirector::onTimer(TimerId timer) {
  switch (timer) {
    case TimerId::Timer1: airportTick(); break;
    case TimerId::Timer2: flyByTick(); break;
    case TimerId::Timer3: approachWatchTick(); break;
    case TimerId::Timer4: endTouchdownHold(); break;
    case TimerId::Timer5: connectTick(); break;
    case TimerId::Timer6:
      if (shutdownPending) {
        ports_.program.endProgram();
      } else {
        activateHost();
      }
      break;
  }
}

std::optional<std::int64_t> CameraDirector::heightAboveGround() {
  const auto altitude = readOffset32(units::offset::kAircraftAltitude);
  if (!altitude) return std::nullopt;
  const auto ground = readOffset16(units::offset::kGroundAltitude);
  if (!ground) return std::nullopt;
  return static_cast<std::int64_t>(*altitude) - *ground;
}

void CameraDirector::connectTick() {
  Timers& timers = ports_.timers;
  const Session session = ports_.link.probe();
  noteSession(session);
  if (session != Session::Opened) {
    // While the host we started is still coming up, failed probes are not reported.
    if (!hostLaunched) handleLinkLoss();
    return;
  }
  timers.disable(TimerId::Timer5);
  const auto onGround = readOffset16(units::offset::kOnGround);
  if (!onGround) return;
  flight.onGround = *onGround;
  if (!readAircraftPosition()) return;
  if (flight.onGround != 1) {
    timers.enable(TimerId::Timer2);
    return;
  }
  const Placement placement = placeAirportCamera();
  if (placement == Placement::LinkLost) return;
  if (placement == Placement::Placed && !writeIfAllowed()) return;
  timers.enable(TimerId::Timer1);
}

void CameraDirector::airportTick() {
  const auto height = heightAboveGround();
  if (!height) return;
  if (active.flyByStartHeight >= *height) {
    airportViewStep();
    return;
  }
  ports_.timers.disable(TimerId::Timer1);
  ports_.timers.enable(TimerId::Timer2);
  reinitView = 1;
}

void CameraDirector::flyByTick() {
  const auto height = heightAboveGround();
  if (!height) return;
  if (*height >= active.approachStartHeight) {
    flyByViewStep();
    return;
  }
  ports_.timers.disable(TimerId::Timer2);
  // Anchors apart were both taken after the jump: they hold a track.
  if (anchors.lastAnchorLatitude != anchors.previousAnchorLatitude ||
      anchors.lastAnchorLongitude != anchors.previousAnchorLongitude) {
    noTrackSinceJump = false;
  }
  startApproachView();
}

void CameraDirector::approachWatchTick() {
  Timers& timers = ports_.timers;
  const auto verticalSpeed = readOffset32(units::offset::kVerticalSpeed);
  if (!verticalSpeed) return;
  const auto onGround = readOffset16(units::offset::kOnGround);
  if (!onGround) return;
  flight.onGround = *onGround;

  if (flight.onGround == 1 && std::fabs(units::exactVerticalSpeedFromRaw(*verticalSpeed)) < 0.05) {
    timers.disable(TimerId::Timer3);
    // No hold at all: the airport view starts at its next tick.
    if (active.touchdownHoldTime <= 0) {
      endTouchdownHold();
      return;
    }
    const std::int64_t interval = std::min<std::int64_t>(
        static_cast<std::int64_t>(active.touchdownHoldTime) * 1000, 0x7FFFFFFF);
    timers.setInterval(TimerId::Timer4, static_cast<std::uint32_t>(interval));
    timers.enable(TimerId::Timer4);
    return;
  }

  const auto height = heightAboveGround();
  if (!height) return;
  if (!readAircraftPosition()) return;
  const Motion motion = followAircraft();
  if (motion == Motion::LinkLost) return;
  if (*height > active.approachStartHeight) {
    // Go-around: the fly-by view goes on with its anchors, without a fresh start, unless the
    // aircraft jumped away from them.
    timers.disable(TimerId::Timer3);
    timers.enable(TimerId::Timer2);
    if (motion == Motion::Jumped) reinitView = 1;
    return;
  }
  if (motion == Motion::Jumped) {
    // Equal anchors: the camera abeam where the aircraft is now.
    anchorsAtAircraft();
    startApproachView();
    return;
  }
  if (noTrackSinceJump &&
      units::groundDistance(anchors.lastAnchorLatitude, anchors.lastAnchorLongitude,
                            flight.aircraftLatitude, flight.aircraftLongitude,
                            flight.aircraftLatitude) >= kTrackAfterJump) {
    // The track flown since the jump, as two fly-by placements would have anchored it.
    noTrackSinceJump = false;
    shiftAnchors();
    startApproachView();
  }
}

Motion CameraDirector::followAircraft() {
  const std::uint64_t now = ports_.timers.milliseconds();
  const TickPosition present{true, flight.aircraftLatitude, flight.aircraftLongitude, now};
  if (!lastTick.known) {
    lastTick = present;
    return Motion::Flown;
  }
  const double moved =
      units::groundDistance(lastTick.latitude, lastTick.longitude, flight.aircraftLatitude,
                            flight.aircraftLongitude, flight.aircraftLatitude);
  Motion motion = Motion::Flown;
  // Within the margin the speed cannot matter, and no read is spent on it.
  if (moved > jumpMargin) {
    const auto rawGroundSpeed = readOffset32(units::offset::kGroundSpeed);
    if (!rawGroundSpeed) return Motion::LinkLost;
    const double seconds = static_cast<double>(now - lastTick.atMs) / 1000;
    if (isJump(moved, units::exactGroundSpeedFromRaw(*rawGroundSpeed), seconds, jumpMargin)) {
      motion = Motion::Jumped;
      noTrackSinceJump = true;
    }
  }
  lastTick = present;
  return motion;
}

void CameraDirector::endTouchdownHold() {
  ports_.timers.disable(TimerId::Timer4);
  ports_.timers.enable(TimerId::Timer1);
  reinitView = 1;
}

void CameraDirector::handleLinkLoss() {
  // Once the program is ending, nothing may start a timer again. Before the button, a keypad
  // key without a session must neither start the probe nor end a program the user never
  // pointed at the host.
  if (shutdownPending || !viewsStarted) return;
  Timers& timers = ports_.timers;
  for (TimerId timer : {TimerId::Timer1, TimerId::Timer2, TimerId::Timer3, TimerId::Timer4}) {
    timers.disable(timer);
  }
  timers.enable(TimerId::Timer5);
  if (hostPresent) return;
  ports_.program.closeWindows();
  beginShutdown();
}

void CameraDirector::beginShutdown() {
  shutdownPending = true;
  Timers& timers = ports_.timers;
  for (TimerId timer : {TimerId::Timer1, TimerId::Timer2, TimerId::Timer3, TimerId::Timer4,
                        TimerId::Timer5, TimerId::Timer6}) {
    timers.disable(timer);
  }
  timers.setInterval(TimerId::Timer6, 5000);
  timers.enable(TimerId::Timer6);
}

}  // namespace director
