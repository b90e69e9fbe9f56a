// The report's reading of a trace: small synthetic flights with a good sequence, one without
// the approach and one where the director never wrote the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "demo/flight_report/flight_analysis.h"
#include "demo/flight_report/report_writer.h"
#include "units/host_units.h"

namespace flightreport {
namespace {

// The aircraft starts here and flies along the meridian over level ground, so a height of 20 m is
// written as an altitude of 601 m.
constexpr double kLatitude = 47.26, kLongitude = 11.34, kGround = 581;

// Builds a trace line by line: the aircraft flies north at `speed`; a camera placement puts the
// camera `ahead` metres north and `camHeight` above the ground (or `camAltitude`).
class TraceBuilder {
 public:
  TraceBuilder& tick(double height, double speed, double rate, bool onGround) {
    north_ += speed * 0.5;
    time_ += 0.5;
    emit(height, speed, rate, onGround, false);
    return *this;
  }
  TraceBuilder& place(double height, double speed, double rate, bool onGround, double ahead,
                      double cameraAltitude) {
    north_ += speed * 0.5;
    time_ += 0.5;
    cameraNorth_ = north_ + ahead;
    cameraAltitude_ = cameraAltitude;
    emit(height, speed, rate, onGround, true);
    return *this;
  }
  // The aircraft taken `metres` north at once, seen at the next tick.
  TraceBuilder& jump(double metres) {
    north_ += metres;
    return *this;
  }
  TraceBuilder& ticks(int count, double height, double speed, double rate, bool onGround) {
    for (int i = 0; i < count; ++i) tick(height, speed, rate, onGround);
    return *this;
  }
  std::string text() const { return text_ + "end\n"; }

 private:
  void emit(double height, double speed, double rate, bool onGround, bool changed) {
    char line[512];
    // Sixteen values in the order of the header in `text_`; a column changed in one must change in
    // the other. The script time repeats the time, heading and bank stay 0, and the camera's
    // altitude is rounded to whole metres, so 672.2 becomes 672.
    std::snprintf(
        line, sizeof line, "%.3f,%.3f,x,%.8f,%.8f,%.2f,%.2f,%d,%.3f,%.3f,0,0,%.8f,%.8f,%.0f,%d\n",
        time_, time_, kLatitude + north_ * units::kDegreesPerMetre, kLongitude, kGround + height,
        kGround, onGround ? 1 : 0, speed, rate, kLatitude + cameraNorth_ * units::kDegreesPerMetre,
        kLongitude, cameraAltitude_, changed ? 1 : 0);
    text_ += line;
  }
  std::string text_ =
      "time_s,script_s,phase,latitude_deg,longitude_deg,altitude_m,ground_m,on_ground,"
      "ground_speed_mps,vertical_speed_mps,heading_deg,bank_deg,camera_latitude_deg,"
      "camera_longitude_deg,camera_altitude_m,camera_changed\n";
  double time_ = 0, north_ = 0, cameraNorth_ = 0, cameraAltitude_ = kGround + 3;
};

// EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so needs a
// void function. After a failed parse the test goes on with whatever `trace` holds.
Trace parsed(const std::string& text) {
  std::istringstream in(text);
  Trace trace;
  std::string error;
  EXPECT_TRUE(parseTrace(in, trace, error)) << error;
  return trace;
}

// Parked, connect, airport, climb through 80 m, fly-by, approach below 50 m, touchdown, hold,
// airport again. `withApproach` false: the director keeps flying by down to the ground.
std::string circuit(bool withApproach) {
  // At half a second a line the camera is placed at 2.5, 6, 9.5, 13, 15.5 (only with the approach)
  // and 26 s, and the aircraft is on the ground from 19 s. The tests count on these times, so an
  // added tick shifts their expected values.
  TraceBuilder b;
  b.ticks(4, 0, 0, 0, true);
  b.place(0, 0, 0, true, 300, kGround + 10).ticks(6, 0, 20, 0, true);
  b.place(20, 60, 10, false, 300, kGround + 10).ticks(6, 60, 60, 10, false);
  b.place(120, 60, 0, false, 400, kGround + 120 + 10).ticks(6, 120, 60, 0, false);
  // Sinking 3 m/s at 60 m/s is a slope of -0.05. Over 400 * cos(20°), about 376 m, the aircraft
  // loses 18.8 m, so the camera stands 10 m above the path at that point: 100 + 10 - 18.8, about
  // 91 m above the ground.
  b.place(100, 60, -3, false, 400, kGround + 100 + 10 + 400 * std::cos(units::radians(20)) * -0.05);
  b.ticks(4, 60, 60, -3, false);
  if (withApproach) {
    // On the same slope of 0.05 the aircraft meets the ground after 45 / 0.05 = 900 m, which is
    // where this camera stands.
    b.place(45, 60, -3, false, 900, kGround);
  } else {
    // The same tick without a camera write, so both variants keep the same times and differ in
    // this one placement.
    b.tick(45, 60, -3, false);
  }
  b.ticks(6, 20, 60, -3, false);
  b.ticks(14, 0, 30, 0, true);  // touchdown, 7 s on the ground
  b.place(0, 20, 0, true, 300, kGround + 10).ticks(20, 0, 5, 0, true);
  return b.text();
}

TEST(FlightReport, AWholeCircuitShowsEveryViewInOrder) {
  const Trace trace = parsed(circuit(true));
  EXPECT_TRUE(trace.ended);
  const Analysis a = analyse(trace, CameraSetGeometry{});
  EXPECT_TRUE(a.complete) << a.sequence;
  EXPECT_EQ(a.sequence, "Connecting > Airport > Fly-by > Approach > Hold > Airport");
  ASSERT_EQ(a.placements.size(), 6u);
  // One view per camera write, which is not the sequence above: Connecting and Hold have no write
  // of their own, while Airport and Fly-by are each written twice in a row.
  const View expected[] = {View::Airport, View::Airport,  View::FlyBy,
                           View::FlyBy,   View::Approach, View::Airport};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(a.placements[i].view, expected[i]) << i;
  EXPECT_NEAR(a.placements[0].distance, 300, 1);
  EXPECT_NEAR(a.placements[0].cameraHeight, 10, 1e-6);
  // The hold runs from the touchdown to the next placement: 14 ticks of 0.5 s.
  const Segment& hold = a.timeline[4];
  EXPECT_EQ(hold.view, View::Hold);
  EXPECT_NEAR(hold.end - hold.start, 7, 1e-6);
  EXPECT_EQ(hold.placements, 0);
  // The writes at 2.5 s and 6 s both fall before the climb through 80 m, so they share one Airport
  // segment.
  EXPECT_EQ(a.timeline[1].placements, 2);
  EXPECT_NEAR(a.timeline.front().end, 2.5, 1e-9);  // connecting until the first write
}

// A move that the ground speed cannot explain by 2 km shows in the timeline as a jump; the
// fastest flight does not.
TEST(FlightReport, AJumpShowsInTheTimelineAsAnEvent) {
  struct Case {
    double speed;  // m/s
    double moved;  // metres beyond the flight of one 0.5 s tick
    bool jump;
  };
  const Case cases[] = {{60, 15000, true}, {60, 1990, false}, {60, 2010, true}, {5000, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved);
    TraceBuilder b;
    b.ticks(4, 0, 0, 0, true);
    b.place(0, 0, 0, true, 300, kGround + 10).ticks(6, 100, c.speed, 0, false);
    b.jump(c.moved).ticks(6, 40, c.speed, -3, false);
    const Trace trace = parsed(b.text());
    const Analysis a = analyse(trace, CameraSetGeometry{});
    ASSERT_EQ(a.jumps.size(), c.jump ? 1u : 0u);
    const std::string html = reportHtml(trace, a, CameraSetGeometry{}, ReportInputs{});
    const std::string svg = timelineSvg(a);
    if (!c.jump) {
      EXPECT_EQ(html.find("jumped"), std::string::npos);
      EXPECT_EQ(svg.find("jump"), std::string::npos);
      continue;
    }
    EXPECT_NEAR(a.jumps[0].time, 6, 1e-9);
    EXPECT_NEAR(a.jumps[0].distance, c.moved + c.speed * 0.5, 1);
    const std::string distance = c.moved > 10000 ? "15.0 km" : "2.0 km";
    EXPECT_NE(html.find("The aircraft jumped " + distance), std::string::npos);
    EXPECT_NE(svg.find("jump, " + distance), std::string::npos);
  }
  EXPECT_TRUE(analyse(parsed(circuit(true)), CameraSetGeometry{}).jumps.empty());
}

// Fed the trace as it grows, a tick at a time, each change of view gives one line, once.
TEST(FlightReport, ViewChangesAreToldOnceEachAsTheTraceGrows) {
  const Trace whole = parsed(circuit(true));
  ViewChangeLines changes{CameraSetGeometry{}};
  std::vector<std::string> lines;
  Trace growing;
  // Each call gets the whole trace so far, not just the new tick, so `changes` must remember what
  // it has already told.
  for (const TraceTick& tick : whole.ticks) {
    growing.ticks.push_back(tick);
    for (const std::string& line : changes.update(growing)) lines.push_back(line);
  }
  // A call without a new tick must give nothing, or a caller that polls would repeat the last
  // line.
  EXPECT_TRUE(changes.update(growing).empty());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "    0.5 s  Connecting      0 m above ground");
  EXPECT_EQ(lines[1], "    2.5 s  Airport         0 m above ground");
  const char* views[] = {"Connecting", "Airport", "Fly-by", "Approach", "Hold", "Airport"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The view's name starts at column 11, after the time and its unit; the height field checked
    // below starts at column 22.
    EXPECT_EQ(lines[i].substr(11, std::string(views[i]).size()), views[i]) << lines[i];
  }
  EXPECT_EQ(lines[3].substr(22), "    45 m above ground") << "the approach began below 50 m";
}

TEST(FlightReport, TheFlyByViewBeginsWhereTheAircraftClimbsThroughItsStartHeight) {
  TraceBuilder b;
  b.place(0, 0, 0, true, 300, kGround + 10).ticks(3, 60, 60, 10, false);  // 0.5 s to 2 s
  b.ticks(3, 100, 60, 10, false);                                         // through 80 m at 2.5 s
  // This first fly-by write comes at 4 s, but the segment must start at 2.5 s, the first tick
  // above 80 m. The view's start therefore follows the height and not the camera write.
  b.place(120, 60, 0, false, 400, kGround + 130).ticks(2, 120, 60, 0, false);
  const Analysis a = analyse(parsed(b.text()), CameraSetGeometry{});
  ASSERT_GE(a.timeline.size(), 3u);
  EXPECT_EQ(a.timeline[2].view, View::FlyBy);
  EXPECT_NEAR(a.timeline[2].start, 2.5, 1e-9);
  EXPECT_NEAR(a.timeline[1].end, 2.5, 1e-9);
  EXPECT_EQ(a.timeline[2].placements, 1);
}

TEST(FlightReport, AFlightWithoutTheApproachViewFails) {
  const Analysis a = analyse(parsed(circuit(false)), CameraSetGeometry{});
  EXPECT_FALSE(a.complete);
  // The 7 s on the ground are the same as in the full circuit, yet no Hold is expected: without an
  // Approach before it, the time after touchdown does not count as one.
  EXPECT_EQ(a.sequence, "Connecting > Airport > Fly-by > Airport");
}

TEST(FlightReport, AnAirportViewRightAfterTheTouchdownIsNoHold) {
  TraceBuilder b;
  // The very first tick already carries a placement, and the expected sequence still opens with
  // Connecting.
  b.place(0, 0, 0, true, 300, kGround + 10).ticks(2, 0, 0, 0, true);
  b.place(120, 60, 0, false, 400, kGround + 130).ticks(2, 120, 60, 0, false);
  b.place(45, 60, -3, false, 900, kGround).ticks(4, 10, 60, -3, false);
  // On the ground from 6 s to the placement at 7 s. Together with the full circuit's 7 s hold this
  // only brackets the shortest time that counts as a Hold; neither test pins it.
  b.ticks(2, 0, 30, 0, true);  // one second on the ground, then the camera moves at once
  b.place(0, 20, 0, true, 300, kGround + 10).ticks(4, 0, 5, 0, true);
  const Analysis a = analyse(parsed(b.text()), CameraSetGeometry{});
  EXPECT_FALSE(a.complete);
  EXPECT_EQ(a.sequence, "Connecting > Airport > Fly-by > Approach > Airport");
}

TEST(FlightReport, NoCameraWritesStayConnecting) {
  TraceBuilder b;
  b.ticks(10, 0, 0, 0, true);
  const Trace trace = parsed(b.text());
  const Analysis a = analyse(trace, CameraSetGeometry{});
  EXPECT_FALSE(a.complete);
  EXPECT_EQ(a.sequence, "Connecting");
  EXPECT_TRUE(a.placements.empty());
  // The pictures and the page are still made, and say it failed.
  EXPECT_NE(reportHtml(trace, a, CameraSetGeometry{}, {}).find("Failed"), std::string::npos);
  EXPECT_NE(trackSvg(trace, a).find("<polyline"), std::string::npos);
}

TEST(FlightReport, ACameraFarFromEveryViewsGeometryIsUnknown) {
  TraceBuilder b;
  // The trace is this single tick, so index 0 below is the placement itself: 5 km ahead and 1000 m
  // above the ground, with the aircraft at 200 m.
  b.place(200, 60, 0, false, 5000, kGround + 1000);
  const Trace trace = parsed(b.text());
  EXPECT_EQ(classifyPlacement(trace, 0, CameraSetGeometry{}).view, View::Unknown);
}

TEST(FlightReport, MalformedTracesAreRefusedWithTheLine) {
  // Nothing at all, a header with the wrong columns, a row of four fields, and a row with the full
  // sixteen fields but letters where numbers belong.
  const char* bad[] = {"", "time_s,x\n", "1,2,parked,47\n",
                       "1,2,parked,a,b,c,d,e,f,g,h,i,j,k,l,m\n"};
  for (const char* text : bad) {
    std::istringstream in(text);
    Trace trace;
    std::string error;
    EXPECT_FALSE(parseTrace(in, trace, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(FlightReport, InfoSplitsVersionsFromLinkFigures) {
  ReportInputs inputs;
  std::string error;
  // Covers a comment line, which must not count as a figure, a CRLF ending, whose \r must not stay
  // in the value, and a version whose name contains a dot and whose value contains a space.
  ASSERT_TRUE(parseInfo("# figures\nsessions=412\nworst_ms=9.5\r\nversion.Skyvane.exe=1.6 b\n",
                        inputs, error));
  ASSERT_EQ(inputs.linkFigures.size(), 2u);
  EXPECT_EQ(inputs.linkFigures[1].second, "9.5");
  ASSERT_EQ(inputs.versions.size(), 1u);
  EXPECT_EQ(inputs.versions[0].first, "Skyvane.exe");
  EXPECT_EQ(inputs.versions[0].second, "1.6 b");
  EXPECT_FALSE(parseInfo("no equals sign\n", inputs, error));
  // Text from the inputs reaches the page escaped.
  inputs.versions = {{"<b>", "a&b"}};
  const Trace trace = parsed(TraceBuilder().tick(0, 0, 0, true).text());
  const std::string html = reportHtml(trace, analyse(trace, {}), {}, inputs);
  EXPECT_NE(html.find("&lt;b&gt;"), std::string::npos);
  EXPECT_NE(html.find("a&amp;b"), std::string::npos);
}

TEST(FlightReport, APictureThatCouldNotBeTakenIsSaidWithItsReason) {
  const Trace trace = parsed(TraceBuilder().tick(0, 0, 0, true).text());
  ReportInputs inputs;
  inputs.screenshots = {"host-window.png"};
  inputs.missingScreenshots = {"the live map's picture could not be taken: Chromium <ended>"};
  // The page is only built as a string here, so the named picture need not exist on disk.
  const std::string html = reportHtml(trace, analyse(trace, {}), {}, inputs);
  EXPECT_NE(html.find("<img src=\"host-window.png\""), std::string::npos);
  EXPECT_NE(html.find("Not taken:</strong> the live map's picture could not be taken: Chromium "
                      "&lt;ended&gt;"),
            std::string::npos);
  // One picture is given, so the text for an empty list must not appear beside the missing one.
  EXPECT_EQ(html.find("<h2>Screenshots</h2>\n<p>None given."), std::string::npos);
}

}  // namespace
}  // namespace flightreport
