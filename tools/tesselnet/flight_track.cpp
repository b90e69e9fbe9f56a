#include "tools/tesselnet/flight_track.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "units/host_units.h"

namespace tesselnet {
namespace {

struct Metres {
  double east = 0;
  double north = 0;
  double up = 0;
};

// Where `to` lies from `from`, on a plane laid at `from` (across the date line too).
Metres offset(const TrackFix& from, const TrackFix& to) {
  constexpr double kMetresPerDegree = units::earthRadius * units::piValue / 180;
  double east = to.longitude - from.longitude;
  east -= 360 * std::round(east / 360);
  return {east * kMetresPerDegree * std::cos(from.latitude * units::piValue / 180),
          (to.latitude - from.latitude) * kMetresPerDegree, to.altitude - from.altitude};
}

double groundMetres(const TrackFix& from, const TrackFix& to) {
  const Metres m = offset(from, to);
  return std::hypot(m.east, m.north);
}

// How far the path strays from the straight line between a point's neighbours when the point
// goes, in space: a level-off counts as a turn.
double deviation(const TrackFix& before, const TrackFix& point, const TrackFix& after) {
  const Metres line = offset(before, after);
  const Metres at = offset(before, point);
  const double length2 = line.east * line.east + line.north * line.north + line.up * line.up;
  double along = 0;
  if (length2 > 0) {
    along = (at.east * line.east + at.north * line.north + at.up * line.up) / length2;
    along = std::clamp(along, 0.0, 1.0);
  }
  return std::hypot(at.east - along * line.east, at.north - along * line.north,
                    at.up - along * line.up);
}

}  // namespace

namespace {

std::uint64_t newInstance() {
  std::random_device random;
  const std::uint64_t bits = (std::uint64_t{random()} << 32) | random();
  return bits & ((std::uint64_t{1} << 53) - 1);
}

}  // namespace

FlightTrack::FlightTrack(std::size_t maxPoints)
    : maxPoints_(std::max<std::size_t>(maxPoints, 4)), instance_(newInstance()) {
  points_.reserve(maxPoints_ + 1);
}

void FlightTrack::add(const TrackFix& fix, std::uint64_t timeMs) {
  if (!points_.empty()) {
    const double moved = groundMetres(points_.back().fix, fix);
    const bool jumped = fix.onGround && moved > kNewFlightJumpMetres;
    if (hostGone_ || jumped) {
      points_.clear();
    } else if (moved < kStepMetres) {
      return;
    }
  }
  hostGone_ = false;
  points_.push_back({nextNumber_++, timeMs, fix});
  if (points_.size() > maxPoints_) thin();
}

std::span<const TrackPoint> FlightTrack::after(std::uint64_t since) const {
  const auto first = std::upper_bound(
      points_.begin(), points_.end(), since,
      [](std::uint64_t number, const TrackPoint& point) { return number < point.number; });
  return {first, points_.end()};
}

// A quarter of the points go, those whose going changes the path least, never two neighbours
// in one pass and never the first or the newest: straight legs thin out, turns and the
// take-off stay. Called once in maxPoints / 4 additions.
void FlightTrack::thin() {
  struct Candidate {
    double deviation;
    std::size_t index;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(points_.size());
  for (std::size_t i = 1; i + 1 < points_.size(); ++i) {
    candidates.push_back({deviation(points_[i - 1].fix, points_[i].fix, points_[i + 1].fix), i});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.deviation < b.deviation || (a.deviation == b.deviation && a.index < b.index);
  });
  std::vector<bool> going(points_.size(), false);
  std::size_t left = maxPoints_ / 4;
  for (const Candidate& candidate : candidates) {
    if (left == 0) break;
    if (going[candidate.index - 1] || going[candidate.index + 1]) continue;
    going[candidate.index] = true;
    --left;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (!going[i]) points_[kept++] = points_[i];
  }
  points_.resize(kept);
}

}  // namespace tesselnet
