// The flight's track: movements and the track each leaves.
#include "tools/tesselnet/flight_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "units/host_units.h"

namespace tesselnet {
namespace {

constexpr double kStartLatitude = 47.2603;
constexpr double kStartLongitude = 11.3439;
// The length of one degree along a great circle; a degree of longitude is shorter by the cosine of
// the latitude.
constexpr double kMetresPerDegree = units::earthRadius * units::piValue / 180;

struct Plane {
  double east = 0;
  double north = 0;
};

Plane onPlane(const TrackFix& fix) {
  return {(fix.longitude - kStartLongitude) * kMetresPerDegree *
              std::cos(kStartLatitude * units::piValue / 180),
          (fix.latitude - kStartLatitude) * kMetresPerDegree};
}

double apart(const TrackFix& a, const TrackFix& b) {
  const Plane p = onPlane(a), q = onPlane(b);
  return std::hypot(p.east - q.east, p.north - q.north);
}

// The distance from p to the nearest point of the segment a-b. Clamping t measures a point beyond
// an end to that end: for a = (0, 0), b = (10, 0), p = (13, 4), t is 1.3, clamped to 1, and the
// result is 5. A segment without length counts as the point a.
double fromSegment(Plane p, Plane a, Plane b) {
  const double dx = b.east - a.east, dy = b.north - a.north;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0
          ? std::clamp(((p.east - a.east) * dx + (p.north - a.north) * dy) / length2, 0.0, 1.0)
          : 0;
  return std::hypot(p.east - a.east - t * dx, p.north - a.north - t * dy);
}

// Flies the aircraft and hands the track a fix at every poll, as tesselnet's snapshots do.
class Flight {
 public:
  // Feeds one fix before any movement, which is the extra 1 in the point counts expected below.
  explicit Flight(FlightTrack& track) : track_(track) {
    now_.latitude = kStartLatitude;
    now_.longitude = kStartLongitude;
    now_.altitude = 581;
    now_.onGround = true;
    startOfFlight_ = now_;
    feed(0.5);
  }

  // `seconds` at `speed` m/s, turning `turn` degrees a second and climbing `climb` m/s.
  void move(double seconds, double speed, double turn = 0, double climb = 0, double poll = 0.5) {
    // Makes seconds / poll fixes, 120 for 60 s at the default poll. The heading turns before each
    // step and counts clockwise from north, hence cosine for north and sine for east.
    for (double t = 0; t < seconds; t += poll) {
      heading_ += turn * poll;
      const double metres = speed * poll;
      const double radians = heading_ * units::piValue / 180;
      now_.latitude += metres * std::cos(radians) / kMetresPerDegree;
      now_.longitude += metres * std::sin(radians) /
                        (kMetresPerDegree * std::cos(now_.latitude * units::piValue / 180));
      now_.altitude += climb * poll;
      now_.groundSpeed = speed;
      // 581 is the altitude the flight starts at, so any height gained counts as airborne. jump()
      // uses the same altitude on the ground to agree with this test.
      now_.onGround = now_.altitude <= 581;
      now_.cameraLatitude = now_.latitude + 0.001;
      now_.cameraLongitude = now_.longitude;
      now_.cameraAltitude = now_.altitude + 50;
      feed(poll);
    }
  }
  // The aircraft put down elsewhere at once, as a new situation or slewing does.
  void jump(double north, double east, bool onGround) {
    now_.latitude += north / kMetresPerDegree;
    now_.longitude += east / (kMetresPerDegree * std::cos(now_.latitude * units::piValue / 180));
    now_.onGround = onGround;
    now_.altitude = onGround ? 581 : 1500;
    // Kept before the fix is fed, as the place where the track must begin if this starts a new
    // flight.
    newPlace_ = now_;
    feed(0.5);
  }
  // The aircraft stays where it is, so only hostGone() can make the track begin anew.
  void restartHost() {
    track_.hostGone();
    newPlace_ = now_;
    feed(0.5);
  }

  struct Fed {
    std::uint64_t timeMs;
    TrackFix fix;
  };
  const std::vector<Fed>& fed() const { return fed_; }
  const TrackFix& now() const { return now_; }
  const TrackFix& startOfFlight() const { return startOfFlight_; }
  const TrackFix& newPlace() const { return newPlace_; }

 private:
  void feed(double poll) {
    // Time moves on before each fix, so the first one comes at 500 ms and no two share a time,
    // which the lookup by time in the test relies on.
    timeMs_ += static_cast<std::uint64_t>(poll * 1000);
    fed_.push_back({timeMs_, now_});
    track_.add(now_, timeMs_);
  }

  FlightTrack& track_;
  TrackFix now_;
  TrackFix startOfFlight_;
  TrackFix newPlace_;
  double heading_ = 260;
  std::uint64_t timeMs_ = 0;
  std::vector<Fed> fed_;
};

// A circuit of `hours` with the legs pilots fly: taxi with turns, take-off, climb, cruise legs
// joined by turns, descent, landing roll; the polls come at a stream's pace.
void longFlight(Flight& flight, double hours) {
  flight.move(60, 0);
  flight.move(120, 8, 1.5, 0, 0.1);
  flight.move(100, 8, 0, 0, 0.1);
  flight.move(40, 60, 0, 0, 0.1);
  flight.move(600, 120, 0, 8, 0.1);
  // One leg is 840 s straight and a 60 s turn, 900 s together, so 3 hours make 12 legs.
  const double legs = hours * 3600 / 900;
  for (int leg = 0; leg < legs; ++leg) {
    flight.move(840, 230, 0, 0, 0.1);
    // Turns alternate between 90 degrees right and 120 degrees left.
    flight.move(60, 230, leg % 2 == 0 ? 1.5 : -2, 0, 0.1);
  }
  flight.move(600, 120, 0, -8, 0.1);
  flight.move(60, 30, 0, 0, 0.1);
}

// A movement and what its track must look like. Equal minPoints and maxPoints demand an exact
// count; newFlight tells whether the track must start at the flight's new place or its first fix.
struct Movement {
  const char* name;
  std::function<void(Flight&)> fly;
  std::size_t minPoints;
  std::size_t maxPoints;
  bool newFlight;
  // No fix of the flight lies farther from the track's line.
  double shapeMetres;
};

// Counts follow from the fixes: 60 s of polls give 120, and the constructor, a jump or a restart
// adds one. A track that goes on over a jump thus has 1 + 120 + 1 + 120 = 242 points, while one
// that begins anew has only the last 1 + 120 = 121.
const Movement kMovements[] = {
    {"standing still", [](Flight& f) { f.move(600, 0); }, 1, 1, false, 0},
    // 4 m a poll: every poll leaves a point.
    {"taxi with a turn", [](Flight& f) { f.move(60, 8, 3); }, 121, 121, false, 0.01},
    // At walking pace only every sixth poll has gone far enough.
    {"pushed back slowly", [](Flight& f) { f.move(60, 1.1); }, 20, 21, false, 0.01},
    {"a long flight, thinned", [](Flight& f) { longFlight(f, 3); }, 2000, FlightTrack::kMaxPoints,
     false, 15},
    {"a jump to another airport",
     [](Flight& f) {
       f.move(60, 8, 1);
       f.jump(0, 200000, true);
       f.move(60, 8, -1);
     },
     121, 121, true, 0.01},
    {"a jump in the air stays one flight",
     [](Flight& f) {
       f.move(60, 8);
       // Far enough for another airport, but the aircraft is not on the ground afterwards, so the
       // flight must go on.
       f.jump(20000, 0, false);
       f.move(60, 100);
     },
     242, 242, false, 0.01},
    {"a short move on the ground stays one flight",
     [](Flight& f) {
       f.move(60, 8);
       f.jump(-1500, 0, true);
       f.move(60, 8);
     },
     242, 242, false, 0.01},
    {"a host restart",
     [](Flight& f) {
       f.move(60, 8);
       f.restartHost();
       f.move(60, 8);
     },
     121, 121, true, 0.01},
};

TEST(FlightTrack, EachMovementLeavesItsTrack) {
  for (const Movement& movement : kMovements) {
    SCOPED_TRACE(movement.name);
    FlightTrack track;
    Flight flight(track);
    movement.fly(flight);
    const auto points = track.points();

    // Fatal, as front() and back() below need a point.
    ASSERT_FALSE(points.empty());
    EXPECT_GE(points.size(), movement.minPoints);
    EXPECT_LE(points.size(), movement.maxPoints);
    const TrackFix& start = movement.newFlight ? flight.newPlace() : flight.startOfFlight();
    EXPECT_LT(apart(points.front().fix, start), 0.01) << "the track does not begin where the "
                                                         "flight did";
    // A flight goes by the number of its first point. With the next check, the first flight must
    // be 1 and a later one higher, so numbers may not restart with a flight.
    EXPECT_EQ(track.flight(), points.front().number);
    EXPECT_EQ(movement.newFlight, track.flight() > 1);
    // A last move shorter than a step leaves no point, so the newest point may trail the aircraft
    // by less than that.
    EXPECT_LT(apart(points.back().fix, flight.now()), FlightTrack::kStepMetres)
        << "the newest point is not where the aircraft is";
    for (std::size_t i = 1; i < points.size(); ++i) {
      // Numbers need only grow, not follow each other, since thinning takes points out.
      ASSERT_GT(points[i].number, points[i - 1].number);
      ASSERT_GT(points[i].timeMs, points[i - 1].timeMs);
      ASSERT_GE(apart(points[i].fix, points[i - 1].fix), FlightTrack::kStepMetres);
    }

    // Every fix of this flight lies on the track's line between the points of its time.
    double worst = 0;
    for (const Flight::Fed& fed : flight.fed()) {
      // Fixes from before the first point belong to a flight that a jump or restart ended.
      if (fed.timeMs < points.front().timeMs) continue;
      // The first point at or after the fix's time; together with the point before it, it bounds
      // the segment flown then. At either end of the track there is no such pair, and the fix is
      // measured to the single end point.
      const auto next = std::lower_bound(
          points.begin(), points.end(), fed.timeMs,
          [](const TrackPoint& point, std::uint64_t t) { return point.timeMs < t; });
      const double off =
          next == points.end() ? apart(fed.fix, points.back().fix)
          : next == points.begin()
              ? apart(fed.fix, next->fix)
              : fromSegment(onPlane(fed.fix), onPlane(std::prev(next)->fix), onPlane(next->fix));
      worst = std::max(worst, off);
    }
    // The extra step allows for fixes that moved too little to leave a point of their own.
    EXPECT_LE(worst, movement.shapeMetres + FlightTrack::kStepMetres)
        << "the track strays from the flight";
  }
}

TEST(FlightTrack, ThePointsAfterANumber) {
  FlightTrack track(8);
  Flight flight(track);
  flight.move(10, 8, 10);  // 21 points on a curve: thinned more than once
  const auto all = track.points();
  ASSERT_LE(all.size(), 8u);
  // Constructor and movement feed 1 + 20 fixes 4 m apart. The newest must survive thinning and
  // keep its number, although at most 8 points are left.
  ASSERT_EQ(all.back().number, 21u);
  std::uint64_t gone = 0;  // a number thinning took out
  for (std::size_t i = 1; i < all.size() && gone == 0; ++i) {
    // The first gap between neighbours: kept numbers 1, 4, 6 would give 2. Zero means that no gap
    // was found.
    if (all[i].number > all[i - 1].number + 1) gone = all[i - 1].number + 1;
  }
  ASSERT_NE(gone, 0u);

  // Asking from a number that thinning removed must still give every later point, so the lookup
  // has to compare numbers rather than find an equal one. A number at or beyond the last gives
  // nothing.
  const struct {
    std::uint64_t since;
    std::size_t count;
  } cases[] = {
      {0, all.size()},
      {all[2].number, all.size() - 3},
      {gone, static_cast<std::size_t>(all.end() - std::find_if(all.begin(), all.end(),
                                                               [&](const TrackPoint& point) {
                                                                 return point.number > gone;
                                                               }))},
      {track.last(), 0},
      {track.last() + 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    const auto after = track.after(c.since);
    EXPECT_EQ(after.size(), c.count);
    if (!after.empty()) {
      EXPECT_GT(after.front().number, c.since);
      EXPECT_EQ(after.back().number, track.last());
    }
  }
}

}  // namespace
}  // namespace tesselnet
