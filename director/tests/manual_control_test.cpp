// The keypad mode, its keys' camera moves and the step size.
#include <cmath>
#include <numbers>

#include "director/tests/director_rig.h"

namespace director::testing {
namespace {

const std::string kModeBeep = "beep 800 50";
const std::string kModeGap = "pause 70";

class ManualControl : public DirectorRig {
 protected:
  void SetUp() override {
    switches.numpadChecked = true;
    setAircraft({0, 0}, 800);
    setHeading(0);
    setGround(0);
  }
  // Direction of the host's camera from the aircraft, counter-clockwise from east.
  double directionFromEast() {
    const Local c = cameraInHost();
    double degrees = std::atan2(c.north, c.east) * 180 / std::numbers::pi;
    return degrees < 0 ? degrees + 360 : degrees;
  }
  void setFineAltitude(double value) {
    link.set<std::int64_t>(units::offset::kFineCameraAltitude,
                           static_cast<std::int64_t>(std::llround(value * 4304300000.0)));
  }
  double fineAltitudeInHost() {
    return link.get<std::int64_t>(units::offset::kFineCameraAltitude) / 4304300000.0;
  }
};

TEST_F(ManualControl, ShiftTabSwitchesTheModeWithFourBeepsOnAndTwoOff) {
  switches.numpadChecked = false;
  director.onShiftTab();
  EXPECT_TRUE(switches.numpadChecked);
  EXPECT_FALSE(program.editorEnabled);
  EXPECT_TRUE(program.keysRegistered);
  EXPECT_EQ(sound.events, (std::vector<std::string>{kModeBeep, kModeGap, kModeBeep, kModeBeep,
                                                    kModeGap, kModeBeep}));
  sound.events.clear();
  director.onShiftTab();
  EXPECT_FALSE(switches.numpadChecked);
  EXPECT_TRUE(program.editorEnabled);
  EXPECT_FALSE(program.keysRegistered);
  EXPECT_EQ(sound.events, (std::vector<std::string>{kModeBeep, kModeBeep}));
}

TEST_F(ManualControl, CheckBoxClickBeepsTwiceOnAndOnceOff) {
  director.onNumpadClick();
  EXPECT_EQ(sound.events, (std::vector<std::string>{kModeBeep, kModeGap, kModeBeep}));
  EXPECT_TRUE(program.keysRegistered);
  sound.events.clear();
  switches.numpadChecked = false;
  director.onNumpadClick();
  EXPECT_EQ(sound.events, std::vector<std::string>{kModeBeep});
  EXPECT_FALSE(program.keysRegistered);
}

TEST_F(ManualControl, StepSizeRisesInGrowingStepsUpTo102) {
  std::vector<std::int32_t> steps;
  for (int i = 0; i < 11; ++i) {
    director.onKeypadKey(KeypadKey::Plus);
    steps.push_back(director.manualStep);
  }
  EXPECT_EQ(steps, (std::vector<std::int32_t>{22, 27, 32, 42, 52, 62, 72, 82, 92, 102, 102}));
  // The pitch follows the new size; the press past 100 is silent.
  EXPECT_EQ(sound.events.size(), 20u);
  EXPECT_EQ(sound.events[0], "beep 440 40");
  EXPECT_EQ(sound.events[1], "pause 40");
  EXPECT_EQ(sound.events[18], "beep 2040 40");
}

TEST_F(ManualControl, StepSizeFallsButNeverBelowOne) {
  struct Case {
    std::int32_t from, to;
  };
  const Case cases[] = {{2, 1}, {1, 1}, {11, 9}, {12, 10}, {25, 20}, {40, 30}, {102, 92}};
  for (const Case& c : cases) {
    director.manualStep = c.from;
    director.onKeypadKey(KeypadKey::Minus);
    EXPECT_EQ(director.manualStep, c.to) << c.from;
  }
  EXPECT_EQ(sound.events.back(), "pause 40");
}

TEST_F(ManualControl, RadialKeysMoveAlongTheLineFromTheAircraft) {
  // A step of 20 moves a camera due north by 20 x (degrees per metre) x 100 of its offset.
  const double fraction = 20 * units::kDegreesPerMetre * 100;  // about 1.8 %
  struct Case {
    double north;
    KeypadKey key;
    double after;
  };
  const Case cases[] = {
      {1000, KeypadKey::Key2, 1000 * (1 + fraction)},
      {1000, KeypadKey::Key8, 1000 * (1 - fraction)},
      {6000, KeypadKey::Key2, 6000},  // beyond 5000 m only closer
      {6000, KeypadKey::Key8, 6000 * (1 - fraction)},
      {-1000, KeypadKey::Key2, -1000 * (1 + fraction)},
  };
  for (const Case& c : cases) {
    setCamera({c.north, 0}, 820);
    director.onKeypadKey(c.key);
    EXPECT_NEAR(cameraInHost().north, c.after, 1e-6) << c.north;
    EXPECT_NEAR(cameraInHost().east, 0, 1e-6);
    EXPECT_EQ(cameraAltitudeInHost(), 820);
  }
}

TEST_F(ManualControl, OrbitKeysTurnTheCameraByAboutFourTenthsOfADegree) {
  const double directions[] = {0, 30, 90, 150, 180, 210, 270, 330};
  for (double direction : directions) {
    for (KeypadKey key : {KeypadKey::Key6, KeypadKey::Key4}) {
      const double radians = direction * std::numbers::pi / 180;
      setCamera({1000 * std::sin(radians), 1000 * std::cos(radians)}, 820);
      director.onKeypadKey(key);
      const double turn = key == KeypadKey::Key6 ? 0.4 : -0.4;  // 6 counter-clockwise
      const double expected = std::fmod(direction + turn + 360, 360);
      EXPECT_NEAR(directionFromEast(), expected, 1e-4) << direction << " " << turn;
      EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 1000, 1e-3);
    }
  }
}

TEST_F(ManualControl, ACameraOnTheAircraftStaysWhereItIs) {
  for (KeypadKey key : {KeypadKey::Key2, KeypadKey::Key8, KeypadKey::Key4, KeypadKey::Key6}) {
    setCamera({0, 0}, 820);
    director.onKeypadKey(key);
    EXPECT_TRUE(std::isfinite(director.flight.cameraLatitude));
    EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 0, 1e-6);
  }
}

TEST_F(ManualControl, KeyFivePutsTheCameraBackAtTheFlyByPlacement) {
  setCamera({3000, 3000}, 2000);
  director.active.flyByStartAngle = -20;  // as a fly-by view with pan left it
  director.onKeypadKey(KeypadKey::Key5);
  const Local camera = cameraInHost();
  EXPECT_NEAR(distanceBetween({0, 0}, camera), 400, 0.01);
  EXPECT_NEAR(bearingBetween({0, 0}, camera), -20, 0.001);
  EXPECT_EQ(cameraAltitudeInHost(), 800);
}

TEST_F(ManualControl, FineAltitudeKeysRaiseAndLowerDownToTheGround) {
  struct Case {
    KeypadKey key;
    bool numpad;
    std::int16_t ground;
    double before, after;
  };
  const Case cases[] = {
      {KeypadKey::Key9, true, 0, 1000, 1002},   // step 20 x 0.1
      {KeypadKey::Key9, false, 0, 1000, 1000},  // keypad mode off: nothing written
      {KeypadKey::Key3, true, 999, 1001.5, 999.5},
      {KeypadKey::Key3, true, 999, 1000.5, 1000.5},  // would go below the ground
      {KeypadKey::Key3, true, 999, 1001, 999},       // exactly the ground is allowed
  };
  for (const Case& c : cases) {
    switches.numpadChecked = c.numpad;
    setGround(c.ground);
    setFineAltitude(c.before);
    director.onKeypadKey(c.key);
    EXPECT_NEAR(fineAltitudeInHost(), c.after, 1e-9) << c.before;
  }
  // The whole metres at 0x0D64 are the upper half of the fine value.
  setFineAltitude(0);
  link.set<std::int32_t>(units::offset::kCameraAltitude, 700);
  EXPECT_NEAR(fineAltitudeInHost(), 700 * 4294967296.0 / 4304300000.0, 1e-9);
}

TEST_F(ManualControl, AKeyWithoutASessionMovesNothingAndFallsBackToTheProbe) {
  director.viewsStarted = true;  // the button was pressed
  setCamera({1000, 0}, 820);
  link.state = Session::RefusedHostPresent;
  director.onKeypadKey(KeypadKey::Key2);
  EXPECT_EQ(link.writeSessions(), 0);
  EXPECT_EQ(timers.running(), std::vector<TimerId>{TimerId::Timer5});
}

// Before the button the sequence is Idle: a key that finds no session starts no probe (which
// would run the views unasked once the host came to the front) and ends nothing, whether the
// host runs behind another window or not at all.
TEST_F(ManualControl, AKeyWithoutASessionBeforeTheButtonDoesNothingFurther) {
  setCamera({1000, 0}, 820);
  for (Session refusal : {Session::RefusedHostPresent, Session::RefusedHostGone}) {
    for (KeypadKey key : {KeypadKey::Key2, KeypadKey::Key5, KeypadKey::Key9, KeypadKey::Key3}) {
      link.state = refusal;
      director.onKeypadKey(key);
      EXPECT_TRUE(timers.running().empty()) << static_cast<int>(key);
      EXPECT_TRUE(program.calls.empty()) << static_cast<int>(key);
      EXPECT_FALSE(director.shutdownPending);
    }
  }
  EXPECT_EQ(link.writeSessions(), 0);

  // The button then starts the sequence as usual.
  link.state = Session::Opened;
  director.startViews();
  timers.run(director, 500);
  EXPECT_EQ(timers.running(), std::vector<TimerId>{TimerId::Timer5});
}

}  // namespace
}  // namespace director::testing
