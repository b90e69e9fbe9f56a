// The flight's track as tesselnet keeps it from its snapshots, for a map opened late or
// reopened: a point every few metres the aircraft moves, bounded by thinning where the path
// runs straightest (the take-off and the turns stay), and a new track for a new flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tesselnet {

// What one snapshot says of the flight: degrees, metres, metres per second.
struct TrackFix {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double groundSpeed = 0;
  bool onGround = false;
  double cameraLatitude = 0;
  double cameraLongitude = 0;
  double cameraAltitude = 0;
};

struct TrackPoint {
  // Counts up over every flight tesselnet sees, and is never reused: a client asks for the
  // points after the last one it holds.
  std::uint64_t number = 0;
  // When the snapshot was taken, as /api/values' time.
  std::uint64_t timeMs = 0;
  TrackFix fix;
};

class FlightTrack {
 public:
  // About 700 KB of JSON when a page loads it whole.
  static constexpr std::size_t kMaxPoints = 3000;
  // As the page's own trail.
  static constexpr double kStepMetres = 3;
  // On the ground this far from the last point, the aircraft was moved to another airport.
  static constexpr double kNewFlightJumpMetres = 5000;

  explicit FlightTrack(std::size_t maxPoints = kMaxPoints);

  void add(const TrackFix& fix, std::uint64_t timeMs);
  // The host went away: the next fix begins a new flight.
  void hostGone() { hostGone_ = true; }

  std::span<const TrackPoint> points() const { return points_; }
  // The points numbered above `since`.
  std::span<const TrackPoint> after(std::uint64_t since) const;
  // The number of the flight's first point, which thinning keeps; 0 before the first fix.
  std::uint64_t flight() const { return points_.empty() ? 0 : points_.front().number; }
  std::uint64_t last() const { return points_.empty() ? 0 : points_.back().number; }
  std::size_t maxPoints() const { return maxPoints_; }
  // Tells this track from that of another tesselnet run, whose numbers begin at 1 again: a
  // random number that a page's JavaScript holds exactly.
  std::uint64_t instance() const { return instance_; }

 private:
  void thin();

  std::size_t maxPoints_;
  std::uint64_t instance_;
  std::vector<TrackPoint> points_;
  std::uint64_t nextNumber_ = 1;
  bool hostGone_ = false;
};

}  // namespace tesselnet
