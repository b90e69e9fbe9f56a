// The six timers and the state machine they form, on a fake clock: connecting, the hand-overs
// between the views at their thresholds, the touchdown hold, link loss and the delayed end.
#include <random>
#include <set>

#include "director/tests/director_rig.h"

namespace director::testing {
namespace {

using Running = std::vector<TimerId>;
constexpr TimerId T1 = TimerId::Timer1, T2 = TimerId::Timer2, T3 = TimerId::Timer3,
                  T4 = TimerId::Timer4, T5 = TimerId::Timer5, T6 = TimerId::Timer6;

class Sequencer : public DirectorRig {
 protected:
  void SetUp() override {
    host.title = "Microsoft Flight Simulator 2004 - A Century of Flight";
    setHeading(0);
    setGroundSpeed(50);
    park();
  }
  void park() {
    setOnGround(true);
    setGround(500);
    setAircraft({0, 0}, 500);
    setVerticalSpeedRaw(0);
  }
  void fly(std::int32_t heightAboveGround, Local at = {0, 0}) {
    setOnGround(false);
    setAircraft(at, 500 + heightAboveGround);
  }
  // Puts the sequence into one view with its timer running, as the probe or a hand-over would
  // after the button.
  void enter(TimerId timer) {
    director.viewsStarted = true;
    timers.enable(timer);
  }
  void tick(TimerId timer) { director.onTimer(timer); }
};

TEST_F(Sequencer, ButtonActivatesTheHostThenConnectsParked) {
  director.startViews();
  EXPECT_EQ(director.reinitView, 1);
  EXPECT_EQ(timers.running(), Running{T6});
  timers.run(director, 500);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{
                "find", "restore Microsoft Flight Simulator 2004 - A Century of Flight", "key p"}));
  EXPECT_EQ(timers.running(), Running{T5});
  EXPECT_TRUE(link.sessions.empty());

  // The probe finds the aircraft parked: the airport camera is placed and written at once.
  setCamera({-5000, 0}, 0);
  timers.run(director, 1000);
  EXPECT_EQ(link.probes, 1);
  EXPECT_EQ(timers.running(), Running{T1});
  EXPECT_EQ(link.writeSessions(), 1);
  EXPECT_EQ(cameraAltitudeInHost(), 510);
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 300, 0.01);
}

TEST_F(Sequencer, PressingTheButtonAgainStartsOverFromTheActivation) {
  // Climbing out below the fly-by height: pressed again, the probe must not leave the airport
  // timer running beside the fly-by timer it starts.
  enter(T1);
  fly(60);
  director.startViews();
  EXPECT_EQ(timers.running(), Running{T6});
  timers.run(director, 1500);
  EXPECT_EQ(timers.running(), Running{T2});
  EXPECT_EQ(director.reinitView, 1);
}

TEST_F(Sequencer, ConnectingParkedInKeypadModeWritesNothing) {
  switches.numpadChecked = true;
  enter(T5);
  timers.run(director, 1000);
  EXPECT_EQ(timers.running(), Running{T1});
  EXPECT_EQ(link.writeSessions(), 0);
}

TEST_F(Sequencer, ConnectingInFlightStartsTheFlyByViewAfresh) {
  director.startViews();
  fly(1000);
  setCamera({-5000, 0}, 0);
  timers.run(director, 500 + 1000);
  EXPECT_EQ(timers.running(), Running{T2});
  EXPECT_EQ(link.writeSessions(), 0);
  timers.run(director, 500);
  EXPECT_EQ(director.reinitView, 0);
  EXPECT_EQ(director.anchors.previousAnchorLatitude, director.flight.aircraftLatitude);
  EXPECT_EQ(director.anchors.previousAnchorAltitude, 1500);
  EXPECT_EQ(link.writeSessions(), 1);
}

TEST_F(Sequencer, AirportGivesWayAboveFlyByStartHeight) {
  struct Case {
    std::int32_t height;
    Running running;
    std::int16_t reinit;
  };
  for (const Case& c : {Case{80, {T1}, 0}, Case{81, {T2}, 1}}) {
    director.reinitView = 0;
    timers.disable(T2);
    enter(T1);
    setOnGround(false);
    setAircraft({0, 0}, 500 + c.height);
    tick(T1);
    EXPECT_EQ(timers.running(), c.running) << c.height;
    EXPECT_EQ(director.reinitView, c.reinit) << c.height;
  }
}

TEST_F(Sequencer, FlyByGivesWayBelowApproachStartHeight) {
  director.anchors = {};
  struct Case {
    std::int32_t height;
    Running running;
    int writes;
  };
  for (const Case& c : {Case{50, {T2}, 0}, Case{49, {T3}, 1}}) {
    link.sessions.clear();
    enter(T2);
    fly(c.height);
    setCamera({100, 0}, 0);  // close: the fly-by view would not move it
    tick(T2);
    EXPECT_EQ(timers.running(), c.running) << c.height;
    EXPECT_EQ(link.writeSessions(), c.writes) << c.height;
  }
}

TEST_F(Sequencer, ApproachWatchGoesAroundAboveApproachStartHeight) {
  struct Case {
    std::int32_t height;
    Running running;
  };
  for (const Case& c : {Case{50, {T3}}, Case{51, {T2}}}) {
    timers.disable(T2);
    enter(T3);
    fly(c.height);
    tick(T3);
    EXPECT_EQ(timers.running(), c.running) << c.height;
    EXPECT_EQ(director.reinitView, 0);  // the fly-by view keeps its anchors
    EXPECT_EQ(link.writeSessions(), 0);
  }
}

TEST_F(Sequencer, TouchdownNeedsTheGroundAndAVerticalSpeedBelowFiveCentimetres) {
  struct Case {
    std::int32_t verticalSpeedRaw;
    bool onGround;
    Running running;
  };
  const Case cases[] = {
      {12, true, {T4}},   // 0.047 m/s
      {-12, true, {T4}},  // magnitude
      {13, true, {T3}},   // 0.051 m/s
      {0, false, {T3}},   // still in the air, 0 m above the ground
  };
  for (const Case& c : cases) {
    timers.disable(T4);
    enter(T3);
    setAircraft({0, 0}, 500);
    setOnGround(c.onGround);
    setVerticalSpeedRaw(c.verticalSpeedRaw);
    tick(T3);
    EXPECT_EQ(timers.running(), c.running) << c.verticalSpeedRaw << " " << c.onGround;
  }
  EXPECT_EQ(timers[T4].interval, 5000u);
}

TEST_F(Sequencer, TouchdownHoldThenTheAirportViewStartsAfresh) {
  enter(T3);
  setCamera({-2000, 0}, 0);  // where the approach camera stood
  timers.run(director, 500);
  EXPECT_EQ(timers.running(), Running{T4});
  const std::uint64_t touchdown = timers.now;

  timers.run(director, 4999);
  EXPECT_EQ(timers.running(), Running{T4});
  timers.run(director, 1);
  EXPECT_EQ(timers.now, touchdown + 5000);
  EXPECT_EQ(timers.running(), Running{T1});
  EXPECT_EQ(director.reinitView, 1);
  EXPECT_EQ(link.writeSessions(), 0);

  // The first airport tick places the camera ahead of the rolling aircraft.
  setAircraft({-1000, 0}, 500);
  timers.run(director, 500);
  EXPECT_EQ(link.writeSessions(), 1);
  EXPECT_NEAR(distanceBetween({-1000, 0}, cameraInHost()), 300, 0.01);
}

TEST_F(Sequencer, NoHoldTimeStartsTheAirportViewAtItsNextTick) {
  director.active.touchdownHoldTime = 0;
  enter(T3);
  timers.run(director, 500);
  EXPECT_EQ(timers.running(), Running{T1});
  EXPECT_EQ(director.reinitView, 1);
  EXPECT_EQ(timers.fired, (std::vector<TimerId>{T3}));
  timers.run(director, 500);
  EXPECT_EQ(timers.fired, (std::vector<TimerId>{T3, T1}));
  EXPECT_EQ(director.reinitView, 0);
}

TEST_F(Sequencer, LostLinkWithTheHostPresentWaitsInConnecting) {
  // The user switches away from the host: the next tick's first read finds no session.
  enter(T2);
  fly(1000);
  setCamera({-5000, 0}, 0);
  link.state = Session::RefusedHostPresent;
  timers.run(director, 500);
  EXPECT_EQ(timers.running(), Running{T5});
  EXPECT_TRUE(link.sessions.empty());
  EXPECT_TRUE(program.calls.empty());

  timers.run(director, 3000);
  EXPECT_EQ(link.probes, 3);
  EXPECT_EQ(timers.running(), Running{T5});

  // Back in front: the probe restarts from the on-ground test and the fly-by view goes on.
  link.state = Session::Opened;
  timers.run(director, 1000);
  EXPECT_EQ(timers.running(), Running{T2});
  EXPECT_EQ(director.reinitView, 0);
  timers.run(director, 500);
  EXPECT_EQ(link.writeSessions(), 1);
}

TEST_F(Sequencer, ATickEndsWithoutWritingWhenALaterReadFindsNoSession) {
  enter(T1);
  setCamera({-5000, 0}, 0);
  director.reinitView = 1;
  // Height, ground, aircraft and camera reads succeed; the placement's ground read does not.
  link.script = {Session::Opened, Session::Opened, Session::Opened, Session::Opened,
                 Session::RefusedHostPresent};
  link.state = Session::Opened;
  tick(T1);
  EXPECT_EQ(link.writeSessions(), 0);
  EXPECT_EQ(timers.running(), Running{T5});
  EXPECT_EQ(link.refusals, 1);  // nothing else was tried after the refusal
}

TEST_F(Sequencer, AnUnansweredReadFallsBackToTheProbe) {
  enter(T1);
  link.answers = false;
  tick(T1);
  EXPECT_EQ(timers.running(), Running{T5});
  EXPECT_EQ(link.sessions.size(), 1u);
  EXPECT_TRUE(program.calls.empty());
}

TEST_F(Sequencer, HostGoneClosesTheWindowsAndEndsFiveSecondsLater) {
  enter(T2);
  link.state = Session::RefusedHostGone;
  timers.run(director, 500);
  EXPECT_TRUE(director.shutdownPending);
  EXPECT_EQ(program.calls, std::vector<std::string>{"closeWindows"});
  EXPECT_EQ(timers.running(), Running{T6});
  EXPECT_EQ(timers[T6].interval, 5000u);
  timers.run(director, 4999);
  EXPECT_EQ(program.calls.size(), 1u);
  timers.run(director, 1);
  EXPECT_EQ(program.calls, (std::vector<std::string>{"closeWindows", "endProgram"}));
}

TEST_F(Sequencer, NoHostRunningLaunchesItAndProbesSilentlyUntilItShows) {
  host.title.clear();
  director.startViews();
  link.state = Session::RefusedHostGone;
  timers.run(director, 500);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"find", "launch"}));
  EXPECT_TRUE(director.hostLaunched);

  timers.run(director, 10000);
  EXPECT_EQ(link.probes, 10);
  EXPECT_TRUE(program.calls.empty());
  EXPECT_EQ(timers.running(), Running{T5});

  // The host's window shows, but none of its views is in front yet.
  link.state = Session::RefusedHostPresent;
  timers.run(director, 1000);
  EXPECT_FALSE(director.hostLaunched);
  EXPECT_TRUE(director.hostPresent);
  EXPECT_EQ(timers.running(), Running{T5});

  link.state = Session::Opened;
  timers.run(director, 1000);
  EXPECT_EQ(timers.running(), Running{T1});
}

TEST_F(Sequencer, AFailedProbeWithoutALaunchEndsTheProgramWhenTheHostIsGone) {
  enter(T5);
  link.state = Session::RefusedHostGone;
  timers.run(director, 1000);
  EXPECT_EQ(program.calls, std::vector<std::string>{"closeWindows"});
  EXPECT_EQ(timers.running(), Running{T6});
}

// A move between two view ticks that the ground speed cannot explain by 2 km is a jump: the
// fly-by view starts afresh, both anchors where the aircraft is now. Anything less is flight,
// and the re-placement shifts the anchors as ever.
TEST_F(Sequencer, AJumpIsAMoveTheGroundSpeedCannotExplainByTwoKilometres) {
  struct Case {
    double groundSpeed;
    double moved;  // metres north in one 500 ms tick
    bool jump;
  };
  const Case cases[] = {
      {50, 2020, false}, {50, 2030, true},    {0, 1990, false},
      {0, 2010, true},   {4000, 3900, false}, {-50, 2030, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved);
    director.lastTick = {};
    timers.disable(T2);
    enter(T2);
    setGroundSpeed(c.groundSpeed);
    fly(1000, {0, 0});
    setCamera({100, 0}, 1510);
    timers.run(director, 500);
    director.anchors.lastAnchorLatitude = latitudeOf({-900, 0});
    director.anchors.previousAnchorLatitude = latitudeOf({-1800, 0});
    fly(1000, {c.moved, 0});
    timers.run(director, 500);
    EXPECT_NEAR(director.anchors.previousAnchorLatitude / units::kDegreesPerMetre,
                c.jump ? c.moved : -900, 0.01);
    EXPECT_EQ(director.reinitView, 0);
  }
}

// Away from the host the aircraft flies on: back in front, the fly-by view goes on with its
// anchors. A flight loaded meanwhile far away is a jump.
TEST_F(Sequencer, AReconnectionInTheAirKeepsTheAnchorsUnlessTheAircraftJumped) {
  struct Case {
    double moved;  // metres north while the link was lost, 61.5 s at 100 m/s
    bool jump;
  };
  for (const Case& c : {Case{6150, false}, Case{20000, true}}) {
    SCOPED_TRACE(c.moved);
    director.lastTick = {};
    timers.disable(T2);
    timers.disable(T5);
    enter(T2);
    setGroundSpeed(100);
    fly(1000, {0, 0});
    setCamera({100, 0}, 1510);
    timers.run(director, 500);
    director.anchors.lastAnchorLatitude = latitudeOf({-900, 0});
    link.state = Session::RefusedHostPresent;
    timers.run(director, 60000);
    ASSERT_EQ(timers.running(), Running{T5});
    fly(1000, {c.moved, 0});
    link.state = Session::Opened;
    timers.run(director, 1000);
    ASSERT_EQ(timers.running(), Running{T2});
    EXPECT_EQ(director.reinitView, 0);
    timers.run(director, 500);
    EXPECT_NEAR(director.anchors.previousAnchorLatitude / units::kDegreesPerMetre,
                c.jump ? c.moved : -900, 0.01);
  }
}

TEST_F(Sequencer, AJumpInTheAirportViewStartsItAfresh) {
  // With Check1 a re-placement turns the side; the fresh start after a jump does not.
  switches.check1 = true;
  enter(T1);
  setCamera({300, 0}, 510);
  timers.run(director, 500);
  ASSERT_EQ(link.writeSessions(), 0);
  setAircraft({0, 5000}, 500);
  timers.run(director, 500);
  EXPECT_EQ(link.writeSessions(), 1);
  EXPECT_EQ(director.active.airportStartAngle, 20);
  EXPECT_NEAR(bearingBetween({0, 5000}, cameraInHost()), 20, 0.01);
  EXPECT_NEAR(distanceBetween({0, 5000}, cameraInHost()), 300, 0.01);
}

// Moved on the final: the camera abeam where the aircraft is now; once it has flown 300 m from
// there, the camera is placed once more from that track, and then stays.
TEST_F(Sequencer, AJumpInTheApproachWatchPlacesTheCameraAgainThenOnceFromTheTrack) {
  director.active.approachRunwayDistance = 150;
  setGroundSpeed(60);
  setVerticalSpeedRaw(-3 * 256);
  enter(T3);
  fly(40, {0, 0});
  timers.run(director, 500);
  ASSERT_EQ(link.writeSessions(), 0);

  fly(35, {0, 15000});
  timers.run(director, 500);
  ASSERT_EQ(link.writeSessions(), 1);
  EXPECT_NEAR(cameraInHost().north, 0, 0.01);
  EXPECT_NEAR(cameraInHost().east, 15150, 0.01);

  for (double north = 30; north < 300; north += 30) {
    fly(35 - static_cast<std::int32_t>(north / 20), {north, 15000});
    timers.run(director, 500);
  }
  EXPECT_EQ(link.writeSessions(), 1);
  fly(20, {330, 15000});
  timers.run(director, 500);
  ASSERT_EQ(link.writeSessions(), 2);
  // 15 m down over 330 m: the touchdown 20 / (15 / 330) + 100 m ahead of the aircraft.
  EXPECT_NEAR(cameraInHost().north, 330 + 540, 0.01);
  EXPECT_NEAR(cameraInHost().east, 15150, 0.01);
  EXPECT_EQ(cameraAltitudeInHost(), 500);

  fly(10, {600, 15000});
  timers.run(director, 500);
  EXPECT_EQ(link.writeSessions(), 2);
  EXPECT_EQ(timers.running(), Running{T3});
}

// The host can move the aircraft between a tick's reads: the fly-by tick reads the cruise height,
// then the position on the final. The fly-by view starts afresh there, and the next tick starts
// the approach from anchors that know no track yet: the camera abeam, then once more from the
// track flown since.
TEST_F(Sequencer, AJumpSeenByTheFlyByViewLeavesTheApproachToTheTrackFlownSince) {
  director.active.approachRunwayDistance = 150;
  setGroundSpeed(60);
  setVerticalSpeedRaw(-3 * 256);
  enter(T2);
  fly(1000, {0, 0});
  setCamera({100, 0}, 1510);
  timers.run(director, 500);
  const int flownBefore = link.writeSessions();

  fly(1000, {0, 20000});
  timers.run(director, 500);
  ASSERT_EQ(link.writeSessions(), flownBefore + 1);
  fly(35, {30, 20000});
  timers.run(director, 500);
  ASSERT_EQ(timers.running(), Running{T3});
  ASSERT_EQ(link.writeSessions(), flownBefore + 2);
  EXPECT_NEAR(cameraInHost().north, 30, 0.01);
  EXPECT_NEAR(cameraInHost().east, 20150, 0.01);

  for (double north = 60; north < 300; north += 30) {
    fly(35 - static_cast<std::int32_t>(north / 20), {north, 20000});
    timers.run(director, 500);
  }
  EXPECT_EQ(link.writeSessions(), flownBefore + 2);
  fly(20, {330, 20000});
  timers.run(director, 500);
  ASSERT_EQ(link.writeSessions(), flownBefore + 3);
  // 980 m down over 330 m from the anchor the fly-by view took: the touchdown
  // 20 / (980 / 330) + 100 m ahead of the aircraft, on the track.
  EXPECT_NEAR(cameraInHost().north, 330 + 20 / (980.0 / 330) + 100, 0.01);
  EXPECT_NEAR(cameraInHost().east, 20150, 0.01);

  fly(10, {600, 20000});
  timers.run(director, 500);
  EXPECT_EQ(link.writeSessions(), flownBefore + 3);
}

TEST_F(Sequencer, AJumpAboveTheApproachHeightInTheWatchGoesAroundAfresh) {
  enter(T3);
  fly(40, {0, 0});
  timers.run(director, 500);
  fly(1000, {0, 15000});
  timers.run(director, 500);
  EXPECT_EQ(timers.running(), Running{T2});
  EXPECT_EQ(director.reinitView, 1);
}

// Random flights, sessions, switches and keys, garbage host values among them: after every
// step exactly one timer runs (a view, the probe, the activation or the delayed end), so the
// sequence never stalls and no two views share the camera. The sanitizers watch the arithmetic.
TEST_F(Sequencer, ExactlyOneTimerRunsWhateverTheFlightDoes) {
  std::mt19937 random(20040101);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto between = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
  };
  const KeypadKey keys[] = {KeypadKey::Key2, KeypadKey::Key3, KeypadKey::Key4,
                            KeypadKey::Key5, KeypadKey::Key6, KeypadKey::Key8,
                            KeypadKey::Key9, KeypadKey::Plus, KeypadKey::Minus};
  director.active.touchdownHoldTime = 2;
  director.startViews();
  std::set<TimerId> visited;
  for (int step = 0; step < 3000; ++step) {
    const std::int32_t height = chance(50) ? between(0, 120) : between(-50, 3000);
    setOnGround(chance(30));
    setAircraft({between(-3000, 3000) * 1.0, between(-3000, 3000) * 1.0}, 500 + height);
    setVerticalSpeedRaw(chance(30) ? between(-12, 12) : between(-2000, 2000));
    setHeading(between(0, 359));
    link.set<std::int32_t>(units::offset::kBank, static_cast<std::int32_t>(random()));
    link.set<std::int32_t>(units::offset::kTurnSpeed, chance(20) ? 0 : between(-100000, 100000));
    if (chance(5)) {
      link.set<std::int64_t>(units::offset::kAircraftLatitude,
                             static_cast<std::int64_t>(random()) << 32 | random());
      link.set<std::int64_t>(units::offset::kCameraLongitude,
                             static_cast<std::int64_t>(random()) << 32 | random());
    }
    if (chance(3))
      link.set<std::int64_t>(units::offset::kAircraftLatitude, units::rawFromLatitude(90));
    if (chance(5)) setCamera({between(-9000, 9000) * 1.0, between(-9000, 9000) * 1.0}, 600);
    // Sessions fail at random points, also in the middle of a tick.
    link.script.clear();
    for (int i = 0; i < 12; ++i) {
      link.script.push_back(chance(95) ? Session::Opened : Session::RefusedHostPresent);
    }
    link.state = chance(85) ? Session::Opened : Session::RefusedHostPresent;
    link.answers = !chance(3);
    switches.check1 = chance(50);
    switches.check2 = chance(50);
    switches.check3 = chance(20);
    pointer.reading = {1280, 1024, between(0, 1279), between(0, 1023)};
    if (chance(5)) director.onShiftTab();
    if (switches.numpadChecked && chance(30)) director.onKeypadKey(keys[random() % 9]);
    if (chance(1)) director.startViews();
    timers.run(director, static_cast<std::uint64_t>(between(1, 1200)));
    ASSERT_EQ(timers.running().size(), 1u) << "step " << step;
    visited.insert(timers.running()[0]);
  }
  EXPECT_EQ(visited.size(), 6u) << "the walk should pass through every timer's state";

  // The host quits: the delayed end's timer is the only one left.
  link.script.clear();
  link.state = Session::RefusedHostGone;
  timers.run(director, 2000);
  EXPECT_TRUE(director.shutdownPending);
  EXPECT_EQ(timers.running(), Running{T6});
}

// A whole circuit on the fake clock: the states follow the flight.
TEST_F(Sequencer, CircuitFromParkedToRollOut) {
  director.active.touchdownHoldTime = 2;
  setCamera({-5000, 0}, 0);
  director.startViews();
  std::vector<Running> states;
  auto phase = [&](std::uint64_t milliseconds) {
    timers.run(director, milliseconds);
    states.push_back(timers.running());
  };

  phase(1500);  // activation, probe: airport
  setAircraft({200, 0}, 500);
  phase(1000);  // taxi
  fly(60, {600, 0});
  phase(500);  // take-off, still below 80 m
  fly(300, {3000, 0});
  phase(500);   // climb: hand-over
  phase(1500);  // fly-by placements
  fly(40, {9000, 0});
  phase(500);  // descent below 50 m: approach placement
  setOnGround(true);
  setAircraft({10000, 0}, 500);
  phase(500);   // touchdown
  phase(2000);  // hold ends
  setAircraft({10300, 0}, 500);
  phase(500);  // roll-out in the airport view

  const std::vector<Running> expected = {{T1}, {T1}, {T1}, {T2}, {T2}, {T3}, {T4}, {T1}, {T1}};
  EXPECT_EQ(states, expected);
  // Airport fresh start, fly-by placement, approach placement, airport fresh start.
  EXPECT_GE(link.writeSessions(), 4);
  EXPECT_NEAR(distanceBetween({10300, 0}, cameraInHost()), 300, 0.01);
  EXPECT_EQ(cameraAltitudeInHost(), 510);
}

}  // namespace
}  // namespace director::testing
