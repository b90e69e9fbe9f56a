// Manual camera control: the keypad mode and its nine keys, which orbit the camera around the
// aircraft, move it closer or farther, raise or lower it, put it back, or change the step size.
#include <cmath>

#include "director/camera_director.h"
#include "director/geo.h"

namespace director {
namespace {

constexpr std::uint32_t kModeBeepHertz = 800;
constexpr std::uint32_t kModeBeepMilliseconds = 50;
constexpr std::uint32_t kModeBeepGap = 70;
constexpr double kFarLimit = 5000;  // metres; beyond it a radial move only comes closer

// Direction of the camera's offset from the aircraft in degrees, counter-clockwise from east
// in the longitude-latitude plane.
double offsetDirection(double deltaLongitude, double deltaLatitude, double length) {
  if (deltaLongitude == 0) return deltaLatitude > 0 ? 90 : 270;
  if (deltaLatitude == 0) return deltaLongitude > 0 ? 0 : 180;
  const double angle = arcSine(std::fabs(deltaLatitude) / length) * 180 / units::piValue;
  if (deltaLatitude > 0) return deltaLongitude > 0 ? angle : 180 - angle;
  return deltaLongitude < 0 ? 180 + angle : 360 - angle;
}

std::int32_t stepSizeChange(std::int32_t step) {
  if (step <= 10) return 1;
  if (step <= 20) return 2;
  if (step <= 30) return 5;
  return 10;
}

}  // namespace

void CameraDirector::onNumpadClick() {
  Sound& sound = ports_.sound;
  ProgramPort& program = ports_.program;
  if (ports_.switches.numpad()) {
    program.setEditorEnabled(false);
    program.registerNumpadKeys();
    sound.beep(kModeBeepHertz, kModeBeepMilliseconds);
    sound.pause(kModeBeepGap);
  } else {
    program.setEditorEnabled(true);
    program.unregisterNumpadKeys();
  }
  sound.beep(kModeBeepHertz, kModeBeepMilliseconds);
}

void CameraDirector::onShiftTab() {
  Sound& sound = ports_.sound;
  if (ports_.switches.numpad()) {
    ports_.program.setNumpadChecked(false);
    onNumpadClick();
  } else {
    ports_.program.setNumpadChecked(true);
    onNumpadClick();
    sound.beep(kModeBeepHertz, kModeBeepMilliseconds);
    sound.pause(kModeBeepGap);
  }
  sound.beep(kModeBeepHertz, kModeBeepMilliseconds);
}

void CameraDirector::onKeypadKey(KeypadKey key) {
  switch (key) {
    case KeypadKey::Key2: moveCameraManually(manualStep, 0); break;
    case KeypadKey::Key8: moveCameraManually(-manualStep, 0); break;
    case KeypadKey::Key4: moveCameraManually(0, -manualStep); break;
    case KeypadKey::Key6: moveCameraManually(0, manualStep); break;
    case KeypadKey::Key9: changeFineAltitude(manualStep * 0.1, false); break;
    case KeypadKey::Key3: changeFineAltitude(-manualStep * 0.1, true); break;
    case KeypadKey::Plus: changeManualStep(+1); break;
    case KeypadKey::Minus: changeManualStep(-1); break;
    case KeypadKey::Key5:
      // Back to the fly-by placement, at the aircraft's own altitude.
      if (!readAircraftPosition() || !readCameraPosition()) return;
      flight.cameraAltitude = flight.aircraftAltitude;
      flight.placementAngle = active.flyByStartAngle;
      flight.placementDistance = active.flyByMaxDistance;
      if (placeCamera() != Placement::Placed) return;
      if (ports_.switches.numpad()) writeCameraPosition();
      break;
  }
}

void CameraDirector::moveCameraManually(double radialStep, double angularStep) {
  if (!readAircraftPosition() || !readCameraPosition()) return;
  const double deltaLongitude = flight.cameraLongitude - flight.aircraftLongitude;
  const double deltaLatitude = flight.cameraLatitude - flight.aircraftLatitude;
  // Length of the offset in degrees, not metres.
  const double length = std::sqrt(deltaLongitude * deltaLongitude + deltaLatitude * deltaLatitude);

  if (radialStep != 0) {
    const double distance = units::groundDistance(flight.aircraftLatitude, flight.aircraftLongitude,
                                                  flight.cameraLatitude, flight.cameraLongitude,
                                                  flight.aircraftLatitude);
    // A camera on the aircraft has no direction to move along: it stays.
    if (distance > 0 && (distance <= kFarLimit || radialStep < 0)) {
      const double fraction = radialStep * length / distance * 100;
      flight.cameraLongitude += deltaLongitude * fraction;
      flight.cameraLatitude += deltaLatitude * fraction;
    }
  } else if (angularStep != 0 && length > 0) {
    double direction = offsetDirection(deltaLongitude, deltaLatitude, length);
    direction += angularStep / 100 * 2 * (1 - length / 5500);
    if (direction < 0) direction += 360;
    if (direction >= 360) direction -= 360;
    flight.cameraLatitude = flight.aircraftLatitude + length * std::sin(units::radians(direction));
    flight.cameraLongitude =
        flight.aircraftLongitude + length * std::cos(units::radians(direction));
  }
  writeCameraPosition();
}

void CameraDirector::changeFineAltitude(double change, bool keepAboveGround) {
  const auto raw = readOffset64(units::offset::kFineCameraAltitude);
  if (!raw) return;
  std::int16_t ground = 0;
  if (keepAboveGround) {
    const auto groundRead = readOffset16(units::offset::kGroundAltitude);
    if (!groundRead) return;
    ground = *groundRead;
  }
  const double altitude = units::fineAltitudeFromRaw(*raw) + change;
  // Lowering stops at the ground elevation under the aircraft.
  if (keepAboveGround && altitude < ground) return;
  if (!ports_.switches.numpad()) return;
  writeOffset64(units::offset::kFineCameraAltitude, units::rawFromFineAltitude(altitude));
}

void CameraDirector::changeManualStep(int direction) {
  if (direction > 0) {
    if (manualStep > 100) return;
    manualStep += stepSizeChange(manualStep);
  } else {
    manualStep -= stepSizeChange(manualStep);
    if (manualStep <= 0) manualStep = 1;
  }
  // The pitch rises with the step size.
  ports_.sound.beep(static_cast<std::uint32_t>(manualStep) * 20, 40);
  ports_.sound.pause(40);
}

}  // namespace director
