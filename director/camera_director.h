// The camera director's core: the flight and camera state, the three views, the timers that
// switch between them, the keypad's manual moves and the activation of the host. It runs on
// the window thread and talks to the world only through the ports of director_ports.h.
//
// Every link access that finds no session runs handleLinkLoss and ends the tick or action at
// once, without writing. A read whose block the server did not answer is handled the same way
// (the connect probe takes over), so no tick works on values that were not delivered.
#pragma once

#include <cstdint>
#include <optional>

#include "director/active_values.h"
#include "director/director_ports.h"
#include "director/geo.h"

namespace director {

struct FlightState {
  double aircraftLatitude = 0;  // degrees, north positive
  double aircraftLongitude = 0;
  std::int32_t aircraftAltitude = 0;  // whole metres
  std::int32_t groundAltitude = 0;
  std::int16_t onGround = 0;
  double cameraLatitude = 0;
  double cameraLongitude = 0;
  std::int32_t cameraAltitude = 0;
  double placementAngle = 0;  // degrees from the heading, clockwise positive
  std::int32_t placementDistance = 0;
  std::int32_t screenWidthPx = 0;
  std::int32_t screenHeightPx = 0;
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
  std::int16_t mouseEdgeLatch = 0;
};

// Aircraft positions at the fly-by view's last two placements; the approach view estimates
// the track and the descent angle from them.
struct TrackAnchors {
  double lastAnchorLatitude = 0;
  double lastAnchorLongitude = 0;
  std::int32_t lastAnchorAltitude = 0;
  double previousAnchorLatitude = 0;
  double previousAnchorLongitude = 0;
  std::int32_t previousAnchorAltitude = 0;
};

// What the approach placement worked out; kept until the next placement.
struct ApproachEstimate {
  double trackLength = 0;
  double glideAngle = 0;  // radians
  double trackStepLongitude = 0;
  double trackStepLatitude = 0;
  double touchdownDistance = 0;
};

enum class Placement { Placed, Unplaceable, LinkLost };

// The aircraft's position at the last view tick that read it.
struct TickPosition {
  bool known = false;
  double latitude = 0;
  double longitude = 0;
  std::uint64_t atMs = 0;  // the ports' clock
};

// How the aircraft came from the last view tick's position to the present one.
enum class Motion { Flown, Jumped, LinkLost };

// The nine keypad keys of the keypad mode, in slot order 2 to 10.
enum class KeypadKey { Key2, Key3, Key4, Key5, Key6, Key8, Key9, Plus, Minus };

struct KeypadSlot {
  int slot;  // in the hot-key table
  KeypadKey key;
  std::uint32_t virtualKey;
  int carrierField;  // the editor's entry field TextN that carries the hot key
};

inline constexpr KeypadSlot kKeypadSlots[] = {
    {2, KeypadKey::Key2, 0x62, 1}, {3, KeypadKey::Key3, 0x63, 2}, {4, KeypadKey::Key4, 0x64, 3},
    {5, KeypadKey::Key5, 0x65, 4}, {6, KeypadKey::Key6, 0x66, 5}, {7, KeypadKey::Key8, 0x68, 6},
    {8, KeypadKey::Key9, 0x69, 7}, {9, KeypadKey::Plus, 0x6B, 8}, {10, KeypadKey::Minus, 0x6D, 9},
};

struct Ports {
  LinkPort& link;
  Switches& switches;
  PointerPort& pointer;
  Timers& timers;
  Sound& sound;
  HostWindows& host;
  ProgramPort& program;
};

class CameraDirector {
 public:
  // `active` are the loaded set's values; the views read them and may turn a start angle round.
  CameraDirector(const Ports& ports, ActiveValues& loadedSet) : active(loadedSet), ports_(ports) {}

  // Program-wide state.
  ActiveValues& active;
  FlightState flight;
  TrackAnchors anchors;
  ApproachEstimate approach;
  TickPosition lastTick;
  // Metres beyond what the ground speed explains that make a move a jump.
  double jumpMargin = kJumpMargin;
  // The aircraft jumped and the anchors have known no track since: an approach camera placed
  // from them stands abeam where the aircraft was then, and once the aircraft has flown a track
  // from there, the camera is placed once more from that track.
  bool noTrackSinceJump = false;
  std::int32_t manualStep = 20;
  std::int16_t reinitView = 0;
  bool hostPresent = false;
  bool hostLaunched = false;
  bool shutdownPending = false;
  // Set by the "Flight Simulator" button; until then the sequence is Idle.
  bool viewsStarted = false;

  // Flight and camera state. Each returns false when the tick must end (link lost).
  bool readAircraftPosition();
  bool readCameraPosition();
  bool writeCameraPosition();
  Placement placeCamera();
  void readPointer();
  bool pointerAtEdge() const;
  bool pointerOffEdge() const;

  // The views.
  Placement placeAirportCamera();
  void airportViewStep();
  void flyByViewStep();
  void startApproachView();
  // The jump rule, after a view tick has read the aircraft's position.
  Motion followAircraft();

  // Sequencing and lifetime.
  void onTimer(TimerId timer);
  void handleLinkLoss();
  void beginShutdown();
  // The "Flight Simulator" button, after the set was stored, remembered and loaded.
  void startViews();
  void activateHost();

  // Manual control.
  void onNumpadClick();
  void onShiftTab();
  void onKeypadKey(KeypadKey key);
  void moveCameraManually(double radialStep, double angularStep);

 private:
  // The client offset accessors: one session each; nothing when the tick must end.
  bool readBytes(std::uint32_t offset, void* destination, std::uint32_t size);
  template <typename Value>
  std::optional<Value> readOffset(std::uint32_t offset) {
    Value value{};
    if (!readBytes(offset, &value, sizeof value)) return std::nullopt;
    return value;
  }
  std::optional<std::int16_t> readOffset16(std::uint32_t offset) {
    return readOffset<std::int16_t>(offset);
  }
  std::optional<std::int32_t> readOffset32(std::uint32_t offset) {
    return readOffset<std::int32_t>(offset);
  }
  std::optional<std::int64_t> readOffset64(std::uint32_t offset) {
    return readOffset<std::int64_t>(offset);
  }
  bool writeOffset64(std::uint32_t offset, std::int64_t value);
  bool readPosition(std::uint32_t latitudeOffset, std::uint32_t longitudeOffset,
                    std::uint32_t altitudeOffset, double& latitude, double& longitude,
                    std::int32_t& altitude);
  bool readDone(const ExchangeResult& result);
  bool writeDone(const ExchangeResult& result);
  void noteSession(Session session);
  std::optional<std::int64_t> heightAboveGround();
  bool writesAllowed() const { return !ports_.switches.numpad(); }
  bool writeIfAllowed() { return !writesAllowed() || writeCameraPosition(); }
  // The left screen-edge zone with Check3: entering it places the camera once.
  bool mouseTakesOver() const;
  void placeForMouse();
  // A view's re-placement, written unless the pointer holds the camera in the edge zone.
  void placeAnew();
  std::int32_t expectedFlyByHeight(double distance, double verticalSpeed, double groundSpeed) const;

  void connectTick();
  void airportTick();
  void flyByTick();
  void approachWatchTick();
  void endTouchdownHold();
  // The fly-by anchors: both at the aircraft (a fresh start), or the last one moved on to it.
  void anchorsAtAircraft();
  void shiftAnchors();

  void changeFineAltitude(double change, bool keepAboveGround);
  void changeManualStep(int direction);

  Ports ports_;
};

}  // namespace director
