#include "demo/flight_report/flight_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "director/geo.h"
#include "units/host_units.h"

namespace flightreport {

namespace {

// parseTrace takes fields by their position, so this count, its index list and the trace's writer
// have to change together.
constexpr int kColumns = 16;

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  // getline gives no field after a closing comma: "a,b," yields two. The empty third is added so
  // that the column count is right.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// The number must use up the whole text: "12.5" passes, "12.5x" and an empty field do not. stod
// throws on text without a number or out of range, and it accepts "inf" and "nan", which the last
// test turns away.
bool toNumber(const std::string& text, double& value) {
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && std::isfinite(value);
}

// Touchdown as the director's approach watch sees it.
bool touchedDown(const TraceTick& t) { return t.onGround && std::fabs(t.verticalSpeed) < 0.05; }

}  // namespace

// Stops at the first bad line with false, but leaves the ticks before it in the trace; the caller
// decides whether they are of use.
bool parseTrace(std::istream& in, Trace& trace, std::string& error) {
  trace = Trace{};
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (lineNumber == 1 && line.rfind("time_s,", 0) == 0) continue;
    if (line == "end") {
      trace.ended = true;
      continue;
    }
    const std::vector<std::string> f = splitCsv(line);
    double n[kColumns] = {};
    bool ok = f.size() == kColumns;
    // Column 2 is the phase, the one text field, and passes unconverted. After a wrong field count
    // or a bad number the rest is not read.
    for (int i = 0; ok && i < kColumns; ++i) ok = i == 2 || toNumber(f[i], n[i]);
    if (!ok) {
      error = "trace line " + std::to_string(lineNumber) + " is not a tick: " + line;
      return false;
    }
    TraceTick t;
    t.time = n[0];
    t.scriptTime = n[1];
    t.phase = f[2];
    t.latitude = n[3];
    t.longitude = n[4];
    t.altitude = n[5];
    t.ground = n[6];
    t.onGround = n[7] != 0;
    t.groundSpeed = n[8];
    t.verticalSpeed = n[9];
    t.heading = n[10];
    t.bank = n[11];
    t.cameraLatitude = n[12];
    t.cameraLongitude = n[13];
    t.cameraAltitude = n[14];
    t.cameraChanged = n[15] != 0;
    trace.ticks.push_back(t);
  }
  // A file with no more than a header and "end" is an error too, as later steps need a first and a
  // last tick.
  if (trace.ticks.empty()) {
    error = "the trace has no ticks";
    return false;
  }
  return true;
}

const char* viewName(View view) {
  switch (view) {
    case View::Connecting: return "Connecting";
    case View::Airport: return "Airport";
    case View::FlyBy: return "Fly-by";
    case View::Approach: return "Approach";
    case View::Hold: return "Hold";
    case View::Unknown: return "Unknown";
  }
  return "Unknown";
}

// The first rule that fits wins. The height ranges overlap: with the default set, an aircraft at
// 55 m suits all three views, and the camera's height tells airport (8 to 12 m) from approach (-2
// to 2 m). With no fit the view stays Unknown.
Placement classifyPlacement(const Trace& trace, std::size_t tick, const CameraSetGeometry& set) {
  const TraceTick& t = trace.ticks.at(tick);
  Placement p;
  p.tick = tick;
  // As the director measures: flat earth at the aircraft's latitude.
  p.distance = units::groundDistance(t.latitude, t.longitude, t.cameraLatitude, t.cameraLongitude,
                                     t.latitude);
  p.cameraHeight = t.cameraAltitude - t.ground;
  const double h = t.height();
  // The aircraft moves on while the placement reaches the trace: allow for a few seconds of it.
  const double slack = 5 * t.groundSpeed;
  const bool nearAirportDistance = p.distance <= set.airportDistance / 0.9 + slack;
  if (std::fabs(p.cameraHeight - set.airportCameraHeight) <= 2 && h <= set.flyByStartHeight + 20 &&
      nearAirportDistance) {
    p.view = View::Airport;
  } else if (std::fabs(p.cameraHeight - set.approachCameraHeight) <= 2 &&
             h < set.approachStartHeight + 10) {
    p.view = View::Approach;
  } else if (h >= set.approachStartHeight - 10 && p.distance <= set.flyByDistance / 0.9 + slack) {
    // Where the aircraft is expected to pass: its altitude, the offset and the path's gradient.
    const double gradient = t.verticalSpeed / std::max(std::fabs(t.groundSpeed), 1.0);
    // Climbing at 3 m/s with 60 m/s over ground, the gradient is 0.05. Over 400 * cos(20°) = 376 m
    // that adds about 19 m, so the camera is expected 29 m above the aircraft, give or take 15 + 5
    // * 3 = 30 m.
    const double expected = t.altitude + set.flyByCameraHeight +
                            set.flyByDistance * std::cos(units::radians(set.flyByAngle)) * gradient;
    if (std::fabs(t.cameraAltitude - expected) <= 15 + 5 * std::fabs(t.verticalSpeed)) {
      p.view = View::FlyBy;
    }
  }
  return p;
}

Analysis analyse(const Trace& trace, const CameraSetGeometry& set) {
  Analysis a;
  const double first = trace.ticks.front().time;
  const double last = trace.ticks.back().time;
  a.timeline.push_back({View::Connecting, first, last, 0});
  for (std::size_t i = 0; i < trace.ticks.size(); ++i) {
    if (!trace.ticks[i].cameraChanged) continue;
    const Placement p = classifyPlacement(trace, i, set);
    a.placements.push_back(p);
    const double at = trace.ticks[i].time;
    Segment& current = a.timeline.back();
    if (current.view == p.view) {
      ++current.placements;
      continue;
    }
    current.end = at;
    a.timeline.push_back({p.view, at, last, 1});
  }
  // The director turns to the fly-by view as the aircraft climbs through the start height; the
  // airport camera stays in use until the first fly-by placement. The turn is what a pilot
  // looks for, so the fly-by view begins there.
  for (std::size_t s = 1; s < a.timeline.size(); ++s) {
    Segment& before = a.timeline[s - 1];
    Segment& flyBy = a.timeline[s];
    if (flyBy.view != View::FlyBy || before.view != View::Airport) continue;
    for (const TraceTick& t : trace.ticks) {
      if (t.time <= before.start || t.time >= flyBy.start) continue;
      if (!t.onGround && t.height() > set.flyByStartHeight) {
        before.end = flyBy.start = t.time;
        break;
      }
    }
  }
  // The touchdown hold: from the touchdown in the approach view to the next placement, when it
  // lasted about the hold time without a write.
  for (std::size_t s = 0; s < a.timeline.size(); ++s) {
    if (a.timeline[s].view != View::Approach) continue;
    for (const TraceTick& t : trace.ticks) {
      if (t.time < a.timeline[s].start || t.time >= a.timeline[s].end || !touchedDown(t)) continue;
      if (a.timeline[s].end - t.time >= 0.8 * set.touchdownHoldTime) {
        Segment hold{View::Hold, t.time, a.timeline[s].end, 0};
        a.timeline[s].end = t.time;
        a.timeline.insert(a.timeline.begin() + static_cast<std::ptrdiff_t>(s) + 1, hold);
      }
      break;
    }
  }
  for (std::size_t i = 1; i < trace.ticks.size(); ++i) {
    const TraceTick& before = trace.ticks[i - 1];
    const TraceTick& t = trace.ticks[i];
    const double moved = units::groundDistance(before.latitude, before.longitude, t.latitude,
                                               t.longitude, t.latitude);
    if (director::isJump(moved, t.groundSpeed, t.time - before.time)) {
      a.jumps.push_back({t.time, moved});
    }
  }
  const View wanted[] = {View::Airport, View::FlyBy, View::Approach, View::Hold, View::Airport};
  std::size_t matched = 0;
  for (const Segment& s : a.timeline) {
    if (!a.sequence.empty()) a.sequence += " > ";
    a.sequence += viewName(s.view);
    if (matched < std::size(wanted) && s.view == wanted[matched]) ++matched;
  }
  a.complete = matched == std::size(wanted);
  return a;
}

// Analyses the whole trace each time and gives the segments beyond reported_. A segment already
// told is not repeated when its times shift later.
std::vector<std::string> ViewChangeLines::update(const Trace& trace) {
  const Analysis analysis = analyse(trace, set_);
  std::vector<std::string> lines;
  for (; reported_ < analysis.timeline.size(); ++reported_) {
    const Segment& segment = analysis.timeline[reported_];
    // The height comes from the first tick at or after the segment's start.
    const auto began = std::find_if(trace.ticks.begin(), trace.ticks.end(),
                                    [&](const TraceTick& t) { return t.time >= segment.start; });
    const double height = began == trace.ticks.end() ? 0 : began->height();
    char line[96];
    std::snprintf(line, sizeof line, "%7.1f s  %-10s %6.0f m above ground", segment.start,
                  viewName(segment.view), height);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace flightreport
