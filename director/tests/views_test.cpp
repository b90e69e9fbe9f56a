// The flight state's link exchanges and camera placement, and the three views.
#include <cmath>
#include <numbers>

#include "director/tests/director_rig.h"

namespace director::testing {
namespace {

double degreesToRadians(double degrees) { return degrees * std::numbers::pi / 180; }

using FlightState = DirectorRig;

TEST_F(FlightState, ReadsTheAircraftInOneSessionOfThreeReads) {
  // Both raw values must come out as exactly 45 and 90 degrees: EXPECT_EQ on doubles leaves no
  // room for a rounding residue in the scaling.
  link.set<std::int64_t>(units::offset::kAircraftLatitude, 21478594576384000);
  link.set<std::int64_t>(units::offset::kAircraftLongitude, 4611686018427400000);
  link.set<std::int32_t>(units::offset::kAircraftAltitude, 1500);
  ASSERT_TRUE(director.readAircraftPosition());
  EXPECT_EQ(director.flight.aircraftLatitude, 45);
  EXPECT_EQ(director.flight.aircraftLongitude, 90);
  EXPECT_EQ(director.flight.aircraftAltitude, 1500);
  // All three reads must share one session, in the order latitude, longitude, altitude; splitting
  // them or reordering them fails even when the values are right.
  ASSERT_EQ(link.sessions.size(), 1u);
  const auto& accesses = link.sessions[0].accesses;
  ASSERT_EQ(accesses.size(), 3u);
  EXPECT_EQ(accesses[0].offset, 0x0560u);
  EXPECT_EQ(accesses[1].offset, 0x0568u);
  EXPECT_EQ(accesses[2].offset, 0x0574u);
}

TEST_F(FlightState, WritesTheCameraInOneSessionOfThreeWrites) {
  director.flight.cameraLatitude = 45;
  director.flight.cameraLongitude = 90;
  director.flight.cameraAltitude = 1234;
  ASSERT_TRUE(director.writeCameraPosition());
  ASSERT_EQ(link.sessions.size(), 1u);
  const auto& accesses = link.sessions[0].accesses;
  ASSERT_EQ(accesses.size(), 3u);
  EXPECT_EQ(accesses[0].offset, 0x0D50u);
  EXPECT_EQ(accesses[1].offset, 0x0D58u);
  EXPECT_EQ(accesses[2].offset, 0x0D64u);
  // 1234 is 0x04D2, stored low byte first and padded to four bytes, so this checks the width and
  // byte order of the altitude as well as its value.
  EXPECT_EQ(accesses[2].bytes, (std::vector<std::uint8_t>{0xD2, 0x04, 0, 0}));
  EXPECT_EQ(link.get<std::int64_t>(0x0D50), 21478594576384000);
  EXPECT_EQ(link.get<std::int64_t>(0x0D58), 4611686018427400000);
  EXPECT_EQ(link.get<std::int32_t>(0x0D64), 1234);
}

TEST_F(FlightState, CameraPastTheDateLineIsWrittenWrapped) {
  // 181 degrees lies one degree past the date line, so the raw value must be that of 181 - 360 =
  // -179. The wrap is checked on what reaches the link.
  director.flight.cameraLongitude = 181;
  ASSERT_TRUE(director.writeCameraPosition());
  EXPECT_EQ(link.get<std::int64_t>(0x0D58), units::rawFromLongitude(-179));
}

TEST_F(FlightState, APositionThatIsNoNumberIsNeverWritten) {
  director.flight.cameraLatitude = std::nan("");
  // The call still returns true although no session was opened, so true does not prove that a
  // position was sent. One coordinate that is not a number is enough to hold back the whole write.
  EXPECT_TRUE(director.writeCameraPosition());
  EXPECT_TRUE(link.sessions.empty());
}

TEST_F(FlightState, PlaceCameraAlongHeadingPlusAngle) {
  // Heading 90 plus 20: 300 x sin 110 metres east, 300 x cos 110 north (that is, south).
  link.set<std::uint32_t>(units::offset::kHeading, 0x40000000);
  director.flight.placementAngle = 20;
  director.flight.placementDistance = 300;
  ASSERT_EQ(director.placeCamera(), Placement::Placed);
  // Degrees per metre along a great circle of a sphere with radius 6371221 m, about 8.993e-6. The
  // tolerance of 1e-11 degrees used below is therefore about a thousandth of a millimetre.
  const double perMetre = 360 / (2 * std::numbers::pi * 6371221);
  EXPECT_NEAR(director.flight.cameraLongitude, 300 * std::sin(degreesToRadians(110)) * perMetre,
              1e-11);
  EXPECT_NEAR(director.flight.cameraLatitude, 300 * std::cos(degreesToRadians(110)) * perMetre,
              1e-11);
  EXPECT_LT(director.flight.cameraLatitude, 0);
  EXPECT_FALSE(link.readOf(units::offset::kTurnSpeed));  // no turn at sea level

  // Heading 270 is west, not -90.
  link.set<std::uint32_t>(units::offset::kHeading, 0xC0000000);
  director.flight.placementAngle = 0;
  ASSERT_EQ(director.placeCamera(), Placement::Placed);
  EXPECT_NEAR(director.flight.cameraLongitude, -300 * perMetre, 1e-11);
  EXPECT_NEAR(director.flight.cameraLatitude, 0, 1e-11);

  // At 60 degrees north a metre east is twice as many degrees of longitude.
  director.flight.aircraftLatitude = 60;
  // The offset is divided by the cosine of the latitude: 300 / cos 60 = 600. Latitude must stay at
  // 60 within 1e-11, although a great circle leaving due west would already drop about 1.1e-7
  // degrees over 300 m, so the placement has to follow the parallel.
  ASSERT_EQ(director.placeCamera(), Placement::Placed);
  EXPECT_NEAR(director.flight.cameraLongitude, -600 * perMetre, 1e-10);
  EXPECT_NEAR(director.flight.cameraLatitude, 60, 1e-11);
}

TEST_F(FlightState, HighAltitudeTurnGrowsBetween4000And6000Feet) {
  struct Case {
    std::int32_t altitude;
    std::int32_t speedValue;
    double bearing;  // heading 0 and placement angle 0 plus the turn
    bool speedRead;
  };
  // The turn is k times a factor that grows with the square of the height above 4000 ft: at 4929
  // ft it is 0.929 squared over 4, and at 6000 ft it reaches 2 squared over 4 = 1. k is the
  // distance divided by a speed. A speed value of 0 gives the divisor 250, while 12800 gives 89
  // and so about 11.24 degrees; 250 thus replaces a zero speed and is no lower limit.
  const Case cases[] = {
      {1217, 0, 0, false},                       // 3999.1 ft: no turn
      {2000, 0, 4, true},                        // 6572 ft: full turn, k = 1000 / 250
      {1500, 0, 0.929 * 0.929 / 4 * 4, true},    // 4929 ft: growing
      {2000, 12800, 1000 / (100 * 0.89), true},  // speed value 100 x 0.89
  };
  for (const Case& c : cases) {
    link.sessions.clear();
    link.set<std::uint32_t>(units::offset::kHeading, 0);
    link.set<std::int32_t>(units::offset::kTurnSpeed, c.speedValue);
    // The aircraft is put back on the equator for each case, where a degree of longitude is as
    // long as a degree of latitude. Only then does atan2 on the raw degrees below give a true
    // bearing.
    director.flight.aircraftLatitude = 0;
    director.flight.aircraftLongitude = 0;
    director.flight.aircraftAltitude = c.altitude;
    director.flight.placementAngle = 0;
    director.flight.placementDistance = 1000;
    ASSERT_EQ(director.placeCamera(), Placement::Placed);
    // East goes first and north second, which yields an angle clockwise from north, the same sense
    // as the heading.
    const double bearing =
        std::atan2(director.flight.cameraLongitude, director.flight.cameraLatitude) * 180 /
        std::numbers::pi;
    EXPECT_NEAR(bearing, c.bearing, 1e-9) << c.altitude;
    // Below 4000 ft the turn speed must not even be read, so the low case checks the missing
    // access as well as the missing turn.
    EXPECT_EQ(link.readOf(units::offset::kTurnSpeed), c.speedRead) << c.altitude;
  }
}

TEST_F(FlightState, PlacementAtDistanceZeroIsTheAircraftItself) {
  // Heading and angle are arbitrary here because a zero distance must cancel them. The comparison
  // is exact, so the offset added to the aircraft's position has to be exactly zero.
  link.set<std::uint32_t>(units::offset::kHeading, 0x12345678);
  director.flight.aircraftLatitude = 47.5;
  director.flight.aircraftLongitude = 8.25;
  director.flight.placementAngle = 33;
  director.flight.placementDistance = 0;
  ASSERT_EQ(director.placeCamera(), Placement::Placed);
  EXPECT_EQ(director.flight.cameraLatitude, 47.5);
  EXPECT_EQ(director.flight.cameraLongitude, 8.25);
}

TEST_F(FlightState, AnAircraftAtThePolePlacesNoCamera) {
  director.flight.aircraftLatitude = 90;
  director.flight.cameraLatitude = 89.9;
  director.flight.cameraLongitude = 10;
  director.flight.placementDistance = 300;
  // At 90 degrees the cosine vanishes and a metre east has no usable size in degrees. The refusal
  // must come before the heading is read, as no session is opened, and must leave the previous
  // camera position untouched.
  EXPECT_EQ(director.placeCamera(), Placement::Unplaceable);
  EXPECT_EQ(director.flight.cameraLatitude, 89.9);
  EXPECT_EQ(director.flight.cameraLongitude, 10);
  EXPECT_TRUE(link.sessions.empty());
}

// Aircraft parked at the reference point, heading north, ground at 500 m.
class AirportView : public DirectorRig {
 protected:
  // Positions are metres north and east of the reference point. The camera starts 5 km behind the
  // aircraft, far enough for a step to place it anew without a fresh start.
  void SetUp() override {
    setAircraft({0, 0}, 500);
    setGround(500);
    setHeading(0);
    setCamera({-5000, 0}, 0);
  }
  double writtenBearing() { return bearingBetween({0, 0}, cameraInHost()); }
};

TEST_F(AirportView, FreshStartPlacesTheCameraAhead) {
  director.reinitView = 1;
  // The step uses up the fresh-start request and clears it. The camera goes 300 m out at 20
  // degrees to the heading, 10 m above the aircraft: 500 + 10 = 510.
  director.airportViewStep();
  EXPECT_EQ(director.reinitView, 0);
  ASSERT_EQ(link.writeSessions(), 1);
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 300, 0.01);
  EXPECT_NEAR(writtenBearing(), 20, 0.001);
  EXPECT_EQ(cameraAltitudeInHost(), 510);
  // The placed camera is close: the same tick does not place it again.
  EXPECT_EQ(director.active.airportStartAngle, 20);
}

TEST_F(AirportView, PlacedAnewOnlyBeyondTheMaximumOverNineTenths) {
  struct Case {
    double behind;
    bool placed;
  };
  // 300 / 0.9 is 333.33 m, so the two distances sit just below and just above the limit. The
  // margin over 300 m keeps a camera that has just been placed from being placed again.
  for (const Case& c : {Case{333.0, false}, Case{333.5, true}}) {
    link.sessions.clear();
    setCamera({-c.behind, 0}, 480);
    director.airportViewStep();
    EXPECT_EQ(link.writeSessions(), c.placed ? 1 : 0) << c.behind;
  }
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 300, 0.01);
  EXPECT_EQ(cameraAltitudeInHost(), 510);
}

TEST_F(AirportView, PanSwitchAlternatesTheSidesAfterTheFreshStart) {
  for (bool pan : {true, false}) {
    // The angle outlives a run: three flips with the pan switch on leave it at -20, so the second
    // run would start on the wrong side without this reset.
    director.active.airportStartAngle = 20;
    switches.check1 = pan;
    director.reinitView = 1;
    director.airportViewStep();
    std::vector<double> bearings{writtenBearing()};
    for (int i = 0; i < 3; ++i) {
      // Each placement leaves the camera close again, so it has to be moved out of range before
      // the next step will place it.
      setCamera({-1000, 0}, 0);  // the aircraft has rolled past
      director.airportViewStep();
      bearings.push_back(writtenBearing());
    }
    const std::vector<double> expected =
        pan ? std::vector<double>{20, -20, 20, -20} : std::vector<double>{20, 20, 20, 20};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(bearings[i], expected[i], 0.001) << "pan " << pan << " placement " << i;
    }
  }
}

TEST_F(AirportView, KeypadModeWritesNothingButStillTurnsTheSide) {
  switches.numpadChecked = true;
  switches.check1 = true;
  director.reinitView = 1;
  director.airportViewStep();
  setCamera({-1000, 0}, 0);
  director.airportViewStep();
  EXPECT_EQ(link.writeSessions(), 0);
  // The fresh start keeps 20 and the second placement flips it to -20. The side is thus turned
  // when the placement is decided, whether or not the position is then written.
  EXPECT_EQ(director.active.airportStartAngle, -20);
}

TEST_F(AirportView, MouseAtTheLeftEdgePlacesTheCameraOnce) {
  switches.check3 = true;
  // At 100 m the camera is well inside the distance limit, so the one write expected below can
  // only come from the mouse.
  setCamera({100, 0}, 520);
  pointer.reading = {1280, 1024, 10, 0};  // top of the screen, inside the 64-pixel zone
  director.airportViewStep();
  ASSERT_EQ(link.writeSessions(), 1);
  // The distance shrinks as the pointer moves down: 3000 m at the top edge, and 3000 x (1 - 512 /
  // 1024) = 1500 m at mid-screen, as the last part of this test checks.
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 3000, 0.01);
  EXPECT_NEAR(writtenBearing(), 7, 0.001);
  EXPECT_EQ(cameraAltitudeInHost(), 520);  // the camera keeps its altitude
  EXPECT_EQ(director.flight.mouseEdgeLatch, 1);

  // Still in the zone: the far camera's re-placement is computed but not written.
  director.airportViewStep();
  EXPECT_EQ(link.writeSessions(), 1);
  EXPECT_EQ(director.flight.mouseEdgeLatch, 1);

  // Leaving the zone opens the latch, and the ordinary rules write again.
  pointer.reading.cursorX = 700;
  director.airportViewStep();
  EXPECT_EQ(link.writeSessions(), 2);
  EXPECT_EQ(director.flight.mouseEdgeLatch, 0);
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 300, 0.01);

  // In and out again with the camera close: the next entry places anew, from mid-screen.
  director.flight.mouseEdgeLatch = 1;
  director.airportViewStep();
  EXPECT_EQ(director.flight.mouseEdgeLatch, 0);
  EXPECT_EQ(link.writeSessions(), 2);
  pointer.reading = {1280, 1024, 0, 512};
  director.airportViewStep();
  EXPECT_EQ(link.writeSessions(), 3);
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 1500, 0.01);
}

TEST_F(AirportView, MouseAtTheZoneLimitIsNeitherInNorOut) {
  switches.check3 = true;
  // Pixel 64 belongs to neither side: the zone is entered below it and left above it. The latch
  // therefore keeps whichever value it had, and the camera 1000 m behind, which would otherwise be
  // placed anew, is not written.
  pointer.reading = {1280, 1024, 64, 0};
  for (std::int16_t latch : {0, 1}) {
    director.flight.mouseEdgeLatch = latch;
    setCamera({-1000, 0}, 0);
    director.airportViewStep();
    EXPECT_EQ(link.writeSessions(), 0);  // neither a mouse placement nor a written re-placement
    EXPECT_EQ(director.flight.mouseEdgeLatch, latch);
  }
}

// Aircraft at 1000 m in level flight northwards at 50 m/s, the camera far behind.
class FlyByView : public DirectorRig {
 protected:
  // The camera starts 5 km away so that the first step places it without a fresh start. With a
  // vertical speed of zero the path gradient adds nothing to the camera's height.
  void SetUp() override {
    setAircraft({0, 0}, 1000);
    setGround(0);
    setHeading(0);
    setGroundSpeed(50);
    setVerticalSpeedRaw(0);
    setCamera({-5000, 0}, 900);
  }
  double writtenBearing() { return bearingBetween({0, 0}, cameraInHost()); }
};

TEST_F(FlyByView, LevelFlightPutsTheCameraAtTheAircraftsHeightPlusOffset) {
  director.flyByViewStep();
  ASSERT_EQ(link.writeSessions(), 1);
  EXPECT_EQ(cameraAltitudeInHost(), 1010);
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 400, 0.01);
  EXPECT_NEAR(writtenBearing(), 20, 0.001);
}

TEST_F(FlyByView, CameraHeightFollowsThePathGradient) {
  struct Case {
    double groundSpeed;
    std::int32_t verticalSpeedRaw;
    std::int32_t altitude;
  };
  // A raw vertical speed of 256 counts as 1 m/s, so 5 x 256 over a ground speed of 50 is a
  // gradient of 0.1. At or below 1 m/s of ground speed the divisor stays 1: 1010 + 375.9 x 1 =
  // 1385.9, rounded to 1386.
  const Case cases[] = {
      {50, 5 * 256, 1048},  // 1000 + 10 + 400 cos 20 x 0.1 = 1047.6
      {50, -5 * 256, 972},  // descending: 972.4
      {0, 256, 1386},       // standing still in the air: divides by 1 m/s
      {-0.5, 256, 1386},    // reversing slowly: also 1 m/s
  };
  for (const Case& c : cases) {
    setGroundSpeed(c.groundSpeed);
    setVerticalSpeedRaw(c.verticalSpeedRaw);
    // The previous case left the camera 400 m from the aircraft; moving it away again makes this
    // step compute a new height.
    setCamera({-5000, 0}, 900);
    director.flyByViewStep();
    EXPECT_EQ(cameraAltitudeInHost(), c.altitude) << c.groundSpeed << " " << c.verticalSpeedRaw;
  }
}

TEST_F(FlyByView, BankTurnsThePlacementAngle) {
  link.set<std::int32_t>(units::offset::kBank, 0x15555555);  // 30 degrees
  director.flyByViewStep();
  // A bank of 30 degrees takes 1.5 degrees off the start angle of 20.
  EXPECT_DOUBLE_EQ(director.flight.placementAngle, 18.5);
  EXPECT_NEAR(writtenBearing(), 18.5, 0.001);
}

TEST_F(FlyByView, PanSwitchAlternatesFromTheFirstPlacement) {
  switches.check2 = true;
  std::vector<double> bearings;
  for (int i = 0; i < 3; ++i) {
    setCamera({-5000, 0}, 900);
    // The side flips before each placement, the first included, so the row begins at -20. In the
    // airport view the fresh start comes first and keeps +20.
    director.flyByViewStep();
    bearings.push_back(writtenBearing());
  }
  EXPECT_NEAR(bearings[0], -20, 0.001);
  EXPECT_NEAR(bearings[1], 20, 0.001);
  EXPECT_NEAR(bearings[2], -20, 0.001);
}

TEST_F(FlyByView, FreshStartSetsBothAnchorsAndPlacesAtOnceWhenFar) {
  // A value no anchor should keep. The fresh start has to fill both anchors itself, because the
  // shift made by the placement would only copy the old last anchor into the previous one.
  director.anchors.previousAnchorAltitude = 77;
  director.reinitView = 1;
  director.flyByViewStep();
  EXPECT_EQ(director.reinitView, 0);
  EXPECT_EQ(link.writeSessions(), 1);
  const TrackAnchors& a = director.anchors;
  EXPECT_EQ(a.lastAnchorLatitude, director.flight.aircraftLatitude);
  EXPECT_EQ(a.previousAnchorLatitude, director.flight.aircraftLatitude);
  EXPECT_EQ(a.lastAnchorLongitude, director.flight.aircraftLongitude);
  EXPECT_EQ(a.previousAnchorLongitude, director.flight.aircraftLongitude);
  EXPECT_EQ(a.lastAnchorAltitude, 1000);
  EXPECT_EQ(a.previousAnchorAltitude, 1000);
}

TEST_F(FlyByView, EachPlacementShiftsTheAnchors) {
  setAircraft({500, 0}, 1000);
  director.flyByViewStep();
  // Kept now because the next step reads a new aircraft position. The anchors are compared
  // exactly, so they must be copies of the position read and not values computed again.
  const double first = director.flight.aircraftLatitude;
  setAircraft({2000, 0}, 900);
  setCamera({-5000, 0}, 900);
  director.flyByViewStep();
  EXPECT_EQ(director.anchors.previousAnchorLatitude, first);
  EXPECT_EQ(director.anchors.previousAnchorAltitude, 1000);
  EXPECT_EQ(director.anchors.lastAnchorLatitude, director.flight.aircraftLatitude);
  EXPECT_EQ(director.anchors.lastAnchorAltitude, 900);
  // A camera still close leaves the anchors alone.
  setCamera({2100, 0}, 900);
  director.flyByViewStep();
  EXPECT_EQ(director.anchors.previousAnchorLatitude, first);
}

TEST_F(FlyByView, MouseDistanceFollowsGroundSpeedAndPointerHeight) {
  switches.check3 = true;
  setGroundSpeed(300 / 3.6);
  pointer.reading = {1280, 1024, 10, 0};
  // The camera is also far enough away for an ordinary placement, which would shift the anchors
  // and use the start angle. The mouse placement must take precedence and leave both as they were,
  // using its own angle of 7 degrees.
  const TrackAnchors before = director.anchors;
  director.flyByViewStep();
  // 300 / 3.6 m/s is 300 km/h, which enters as 300 / 1000 = 0.3. The last factor is the pointer
  // height, 1 at the top of the screen.
  EXPECT_EQ(director.flight.placementDistance, 1800);  // 400 x 15 x 0.3 x 1
  EXPECT_NEAR(distanceBetween({0, 0}, cameraInHost()), 1800, 0.01);
  EXPECT_NEAR(writtenBearing(), 7, 0.001);
  EXPECT_EQ(cameraAltitudeInHost(), 1010);
  EXPECT_EQ(director.flight.mouseEdgeLatch, 1);
  EXPECT_EQ(director.anchors.lastAnchorLatitude, before.lastAnchorLatitude);
  EXPECT_EQ(director.active.flyByStartAngle, 20);
}

TEST_F(FlyByView, MousePlacementGradientAlsoDividesByAtLeastOneMetrePerSecond) {
  switches.check3 = true;
  setGroundSpeed(0.5);  // 1.8 km/h, counted as 2: a 12 m distance at the top of the screen
  setVerticalSpeedRaw(256);
  pointer.reading = {1280, 1024, 10, 0};
  director.flyByViewStep();
  EXPECT_EQ(director.flight.placementDistance, 12);
  // The vertical speed is 1 m/s and 12 cos 20 is 11.28, giving 1021.28. Dividing by the real 0.5
  // m/s instead would give about 1033.
  EXPECT_EQ(cameraAltitudeInHost(), 1021);  // 1010 + 12 cos 20 x 1 / 1
}

// Anchors 1000 m apart on a track to the north-east; the aircraft 500 m past the last one.
class ApproachView : public DirectorRig {
 protected:
  // The steps of 600 north and 800 east make a track of exactly 1000 m, descending 152 - 100 = 52
  // m. The heading is left at north, away from the track, so a camera placed by heading instead of
  // by the anchors would show up.
  void SetUp() override {
    director.anchors.previousAnchorLatitude = latitudeOf({0, 0});
    director.anchors.previousAnchorLongitude = longitudeOf({0, 0});
    director.anchors.previousAnchorAltitude = 152;
    director.anchors.lastAnchorLatitude = latitudeOf({600, 800});
    director.anchors.lastAnchorLongitude = longitudeOf({600, 800});
    director.anchors.lastAnchorAltitude = 100;
    setAircraft({900, 1200}, 49);
    setGround(0);
    setHeading(0);
    director.active.approachRunwayDistance = 0;
    director.active.approachTouchdownOffset = 100;
  }
};

TEST_F(ApproachView, TouchdownPointFromTheDescentBetweenTheAnchors) {
  director.startApproachView();
  EXPECT_NEAR(director.approach.trackLength, 1000, 1e-4);
  EXPECT_NEAR(director.approach.glideAngle, std::atan(0.052), 1e-9);
  // The aircraft is 49 m above the ground, and a gradient of 52 / 1000 brings it down after 942.3
  // m. The touchdown offset of 100 m is added to that.
  EXPECT_NEAR(director.approach.touchdownDistance, 49 / 0.052 + 100, 1e-4);  // 1042.3 m
  // Runway distance 0: the camera stands on the touchdown point, 1.0423 anchor steps ahead.
  ASSERT_EQ(link.writeSessions(), 1);
  const Local camera = cameraInHost();
  // The distance is measured from the aircraft, not from the last anchor, and split along the
  // track direction (0.6, 0.8), which puts the camera near 1525 m north and 2034 m east.
  EXPECT_NEAR(camera.north, 900 + 1042.3077 * 0.6, 0.001);
  EXPECT_NEAR(camera.east, 1200 + 1042.3077 * 0.8, 0.001);
  EXPECT_EQ(cameraAltitudeInHost(), 0);
  // Exactly one timer may be running after the start, Timer3, which does the watching from then
  // on.
  EXPECT_EQ(timers.running(), std::vector<TimerId>{TimerId::Timer3});
}

TEST_F(ApproachView, LevelTrackUsesTheHalfDegreeFloor) {
  // With equal altitudes the descent is zero and the touchdown point would lie infinitely far
  // ahead. The floor of 0.5 degrees limits it to 49 / tan 0.5 + 100, about 5715 m.
  director.anchors.previousAnchorAltitude = 100;
  director.startApproachView();
  EXPECT_NEAR(director.approach.glideAngle, 0.5 * std::numbers::pi / 180, 1e-12);
  EXPECT_NEAR(director.approach.touchdownDistance, 49 * 114.5887 + 100, 0.01);
}

TEST_F(ApproachView, CoincidingAnchorsPutTheCameraAbeamTheAircraft) {
  for (std::int32_t runway : {150, -150}) {
    // Two equal anchors give no track direction, so a length of 300 is used and the camera is set
    // out sideways from the heading. The touchdown distance plays no part: north stays at the
    // aircraft's 900.
    director.anchors.previousAnchorLatitude = director.anchors.lastAnchorLatitude;
    director.anchors.previousAnchorLongitude = director.anchors.lastAnchorLongitude;
    director.anchors.previousAnchorAltitude = director.anchors.lastAnchorAltitude;
    director.active.approachRunwayDistance = runway;
    // The side is set to match the sign of the runway distance, so both settings name the same
    // side of the aircraft.
    director.active.approachSide = runway < 0 ? -90 : 90;
    director.startApproachView();
    EXPECT_EQ(director.approach.trackLength, 300);
    const Local camera = cameraInHost();
    EXPECT_NEAR(camera.north, 900, 0.01) << runway;
    EXPECT_NEAR(camera.east, 1200 + runway, 0.01) << runway;  // right of the heading when positive
  }
}

TEST_F(ApproachView, CameraHeightAboveTheGround) {
  setGround(300);
  // Ground and aircraft are both raised by 300 m, which keeps the 49 m between them. With a camera
  // height of 0 the camera must land on the ground's altitude, not on zero.
  setAircraft({900, 1200}, 349);
  director.active.approachCameraHeight = 0;
  director.startApproachView();
  EXPECT_EQ(cameraAltitudeInHost(), 300);
}

TEST_F(ApproachView, MouseZoneOrKeypadModeHoldTheWriteButTheWatchStarts) {
  struct Case {
    bool check3;
    std::int32_t cursorX;
    bool numpad;
    bool written;
  };
  // With check3 on, pixels up to and including 64 hold the write and 65 releases it; with check3
  // off the pointer is ignored. Unlike in the other two views, a pointer in the zone places no
  // camera of its own here.
  const Case cases[] = {
      {true, 10, false, false}, {true, 64, false, false}, {true, 65, false, true},
      {false, 10, true, false}, {false, 10, false, true},
  };
  for (const Case& c : cases) {
    link.sessions.clear();
    // The timer is switched off before each case, so finding it enabled afterwards proves that
    // this very call started it, even where nothing was written.
    timers.disable(TimerId::Timer3);
    switches.check3 = c.check3;
    switches.numpadChecked = c.numpad;
    pointer.reading.cursorX = c.cursorX;
    director.startApproachView();
    EXPECT_EQ(link.writeSessions(), c.written ? 1 : 0) << c.check3 << " " << c.cursorX;
    EXPECT_TRUE(timers[TimerId::Timer3].enabled);
  }
}

}  // namespace
}  // namespace director::testing
