#include "simhost/flight_script.h"

#include <algorithm>
#include <cmath>

namespace simhost {

namespace {

constexpr double kStep = 0.02;  // seconds between integration steps and samples
constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665;
constexpr double kEarthRadius = 6371221;  // metres, as the director measures
constexpr double kDegreesPerMetre = 360 / (2 * kPi * kEarthRadius);

// Rates the aircraft changes its motion at; the script sets targets, the motion follows.
constexpr double kVerticalAcceleration = 2.0;  // m/s per second
constexpr double kRollRate = 6.0;              // degrees per second
constexpr double kGroundTurnRate = 10.0;       // degrees per second while taxiing
constexpr double kAirAcceleration = 1.0;       // m/s per second in flight
constexpr double kFlareHeight = 8;             // metres above ground
constexpr double kFlareRate = -0.6;            // m/s at the touchdown

enum class Phase {
  ParkedStart,
  Taxi,
  TakeOff,
  Climb,
  Cruise,
  Turn,
  Descent,
  Approach,
  RollOut,
  ParkedEnd,
  Done
};

// The pilot takes the aircraft elsewhere at once, as slewing or loading a flight does: the first
// time it is in `during` for `after` seconds at most `belowHeight` above the ground, it is put
// `distance` metres away on `bearing` (from its heading), turned by `turn`, at `height` above the
// ground (negative: as high as it was), in the motion of `then`.
struct Move {
  Phase during = Phase::Done;  // Done: no move
  double after = 0;            // seconds in that phase
  double belowHeight = 0;      // metres above ground
  double distance = 0;         // metres
  double bearing = 0;          // degrees from the heading, clockwise
  double turn = 0;             // degrees
  double height = -1;          // metres above ground
  Phase then = Phase::Done;
};

struct Profile {
  double parkedStart;          // seconds
  double taxiHeading;          // degrees, turned onto the runway while taxiing
  double taxiSpeed;            // m/s
  double taxiTime;             // seconds
  double takeOffAcceleration;  // m/s per second
  double rotateSpeed;          // m/s
  double climbRate;            // m/s
  double cruiseHeight;         // metres above ground
  double cruiseSpeed;          // m/s
  double cruiseTime;           // seconds, levelling off included
  double turnBank;             // degrees, negative: a left turn
  double turnTime;             // seconds
  double descentRate;          // m/s, negative
  double approachHeight;       // metres above ground where the final descent begins
  double glideRate;            // m/s, negative
  double approachSpeed;        // m/s
  double brakingDeceleration;  // m/s per second
  double parkedEnd;            // seconds
  Move move;
};

constexpr Profile kQuick{2, 200, 8, 5, 5, 60, 15, 150, 65, 2, -25, 8, -15, 55, -5, 60, 5, 9, {}};
constexpr Profile kFull{4, 170, 8, 10, 4, 60, 15, 350, 75, 5, -25, 16, -15, 60, -4, 60, 4, 16, {}};
// From the cruise slewed 20 km onto a short final, 45 m up on another heading.
constexpr Profile kSlewedFinal{2,
                               200,
                               8,
                               5,
                               5,
                               60,
                               15,
                               150,
                               65,
                               40,
                               -25,
                               8,
                               -15,
                               55,
                               -5,
                               60,
                               5,
                               9,
                               {Phase::Cruise, 25, 1e9, 20000, 60, 90, 45, Phase::Approach}};
// Moved 15 km sideways while on the final, 35 m up, after the approach camera was placed.
constexpr Profile kMovedFinal{2,
                              200,
                              8,
                              5,
                              5,
                              60,
                              15,
                              150,
                              65,
                              2,
                              -25,
                              8,
                              -15,
                              55,
                              -5,
                              60,
                              5,
                              9,
                              {Phase::Approach, 0, 35, 15000, 90, 0, -1, Phase::Approach}};

const Profile& profileOf(FlightVariant variant) {
  switch (variant) {
    case FlightVariant::Quick: return kQuick;
    case FlightVariant::Full: return kFull;
    case FlightVariant::SlewedFinal: return kSlewedFinal;
    case FlightVariant::MovedFinal: return kMovedFinal;
  }
  return kQuick;
}

constexpr std::pair<FlightVariant, const char*> kVariantNames[] = {
    {FlightVariant::Quick, "quick"},
    {FlightVariant::Full, "full"},
    {FlightVariant::SlewedFinal, "slewed-final"},
    {FlightVariant::MovedFinal, "moved-final"},
};

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::ParkedStart: return "parked";
    case Phase::Taxi: return "taxi";
    case Phase::TakeOff: return "takeoff";
    case Phase::Climb: return "climb";
    case Phase::Cruise: return "cruise";
    case Phase::Turn: return "turn";
    case Phase::Descent: return "descent";
    case Phase::Approach: return "approach";
    case Phase::RollOut: return "rollout";
    case Phase::ParkedEnd:
    case Phase::Done: return "parked";
  }
  return "parked";
}

double toward(double value, double target, double maxChange) {
  return value + std::clamp(target - value, -maxChange, maxChange);
}

double wrapHeading(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  return degrees < 0 ? degrees + 360 : degrees;
}

// The signed turn from `from` to `to`, -180 up to 180 degrees.
double headingDifference(double from, double to) {
  double d = wrapHeading(to - from);
  return d > 180 ? d - 360 : d;
}

// Height needed to change the vertical speed from `from` to `to` at the vertical acceleration.
double heightToChangeRate(double from, double to) {
  return std::fabs(from * from - to * to) / (2 * kVerticalAcceleration);
}

}  // namespace

bool parseFlightVariant(const std::string& text, FlightVariant& variant) {
  for (const auto& [value, name] : kVariantNames) {
    if (text != name) continue;
    variant = value;
    return true;
  }
  return false;
}

const char* flightVariantName(FlightVariant variant) {
  for (const auto& [value, name] : kVariantNames) {
    if (value == variant) return name;
  }
  return "quick";
}

FlightScript::FlightScript(FlightVariant variant) {
  const Profile& p = profileOf(variant);
  bool moved = false;
  AircraftState s;
  s.latitude = kAirportLatitude;
  s.longitude = kAirportLongitude;
  s.groundElevation = kAirportElevation;
  s.altitude = kAirportElevation;
  s.heading = p.taxiHeading;
  Phase phase = Phase::ParkedStart;
  double phaseStart = 0;
  double t = 0;
  phases_.push_back({phaseName(phase), 0, 0});
  samples_.push_back(s);
  // Bounded: every phase ends by time or by a condition the motion reaches within minutes.
  while (phase != Phase::Done && t < 1000) {
    const double inPhase = t - phaseStart;
    const double height = s.heightAboveGround();
    Phase next = phase;
    switch (phase) {
      case Phase::ParkedStart:
        if (inPhase >= p.parkedStart) next = Phase::Taxi;
        break;
      case Phase::Taxi:
        if (inPhase >= p.taxiTime) next = Phase::TakeOff;
        break;
      case Phase::TakeOff:
        if (s.groundSpeed >= p.rotateSpeed) next = Phase::Climb;
        break;
      case Phase::Climb:
        if (height >= p.cruiseHeight - heightToChangeRate(s.verticalSpeed, 0)) next = Phase::Cruise;
        break;
      case Phase::Cruise:
        if (inPhase >= p.cruiseTime) next = Phase::Turn;
        break;
      case Phase::Turn:
        if (inPhase >= p.turnTime) next = Phase::Descent;
        break;
      case Phase::Descent:
        if (height <= p.approachHeight + heightToChangeRate(s.verticalSpeed, p.glideRate)) {
          next = Phase::Approach;
        }
        break;
      case Phase::Approach:
        if (s.onGround) next = Phase::RollOut;
        break;
      case Phase::RollOut:
        if (s.groundSpeed <= 0) next = Phase::ParkedEnd;
        break;
      case Phase::ParkedEnd:
        if (inPhase >= p.parkedEnd) next = Phase::Done;
        break;
      case Phase::Done: break;
    }
    if (!moved && phase == p.move.during && inPhase >= p.move.after &&
        height <= p.move.belowHeight) {
      moved = true;
      moveSamples_.push_back(samples_.size() - 1);
      const double bearing = (s.heading + p.move.bearing) * kPi / 180;
      s.latitude += p.move.distance * std::cos(bearing) * kDegreesPerMetre;
      s.longitude +=
          p.move.distance * std::sin(bearing) * kDegreesPerMetre / std::cos(s.latitude * kPi / 180);
      s.heading = wrapHeading(s.heading + p.move.turn);
      if (p.move.height >= 0) s.altitude = s.groundElevation + p.move.height;
      if (p.move.then == Phase::Approach) {
        s.groundSpeed = p.approachSpeed;
        s.verticalSpeed = p.glideRate;
        s.bank = 0;
      }
      next = p.move.then;
    }
    if (next != phase) {
      phases_.back().end = t;
      phase = next;
      phaseStart = t;
      if (phase == Phase::Done) break;
      if (phases_.back().name != phaseName(phase)) phases_.push_back({phaseName(phase), t, t});
    }

    // Targets of this phase.
    double speedTarget = 0, speedChange = 0, rateTarget = 0, bankTarget = 0;
    switch (phase) {
      case Phase::ParkedStart:
      case Phase::ParkedEnd:
      case Phase::Done: break;
      case Phase::Taxi:
        speedTarget = p.taxiSpeed;
        speedChange = 1.5;
        break;
      case Phase::TakeOff:
        speedTarget = p.rotateSpeed + 1;
        speedChange = p.takeOffAcceleration;
        break;
      case Phase::Climb:
        speedTarget = p.cruiseSpeed;
        speedChange = kAirAcceleration;
        rateTarget = p.climbRate;
        break;
      case Phase::Cruise:
        speedTarget = p.cruiseSpeed;
        speedChange = kAirAcceleration;
        break;
      case Phase::Turn:
        speedTarget = p.cruiseSpeed;
        speedChange = kAirAcceleration;
        bankTarget = p.turnBank;
        break;
      case Phase::Descent:
        speedTarget = p.approachSpeed;
        speedChange = kAirAcceleration;
        rateTarget = p.descentRate;
        break;
      case Phase::Approach:
        speedTarget = p.approachSpeed;
        speedChange = kAirAcceleration;
        rateTarget = height < kFlareHeight ? kFlareRate : p.glideRate;
        break;
      case Phase::RollOut: speedChange = p.brakingDeceleration; break;
    }

    // Motion: speeds and bank follow their targets at bounded rates, positions integrate.
    s.groundSpeed = toward(s.groundSpeed, speedTarget, speedChange * kStep);
    if (phase == Phase::Taxi) {
      s.heading =
          wrapHeading(s.heading + std::clamp(headingDifference(s.heading, kRunwayHeading),
                                             -kGroundTurnRate * kStep, kGroundTurnRate * kStep));
    }
    if (!s.onGround || phase == Phase::Climb) {
      s.onGround = false;
      s.verticalSpeed = toward(s.verticalSpeed, rateTarget, kVerticalAcceleration * kStep);
      s.bank = toward(s.bank, bankTarget, kRollRate * kStep);
      // A coordinated turn: the bank sets the rate of turn.
      const double turnRate =
          kGravity * std::tan(s.bank * kPi / 180) / std::max(s.groundSpeed, 1.0) * 180 / kPi;
      s.heading = wrapHeading(s.heading + turnRate * kStep);
      s.altitude += s.verticalSpeed * kStep;
      if (s.altitude <= s.groundElevation) {
        s.altitude = s.groundElevation;
        s.onGround = true;
        s.verticalSpeed = 0;
        s.bank = 0;
      }
    }
    const double headingRadians = s.heading * kPi / 180;
    const double north = s.groundSpeed * std::cos(headingRadians) * kStep;
    const double east = s.groundSpeed * std::sin(headingRadians) * kStep;
    s.latitude += north * kDegreesPerMetre;
    s.longitude += east * kDegreesPerMetre / std::cos(s.latitude * kPi / 180);
    t += kStep;
    samples_.push_back(s);
  }
  phases_.back().end = t;
}

double FlightScript::duration() const { return (samples_.size() - 1) * kStep; }

AircraftState FlightScript::stateAt(double seconds) const {
  double position = std::clamp(seconds, 0.0, duration()) / kStep;
  // A sample's own time is that sample, whatever the division rounds to: the 32-bit build's
  // x87 arithmetic gives 1600.99999... for the time of sample 1601.
  const double nearest = std::round(position);
  if (std::fabs(position - nearest) < 1e-6) position = nearest;
  const std::size_t i = std::min(static_cast<std::size_t>(position), samples_.size() - 1);
  if (i + 1 >= samples_.size()) return samples_.back();
  // No position lies between the two ends of a move.
  if (std::find(moveSamples_.begin(), moveSamples_.end(), i) != moveSamples_.end()) {
    return samples_[i];
  }
  const double f = position - static_cast<double>(i);
  const AircraftState& a = samples_[i];
  const AircraftState& b = samples_[i + 1];
  auto mix = [f](double x, double y) { return x + (y - x) * f; };
  AircraftState s = a;
  s.latitude = mix(a.latitude, b.latitude);
  s.longitude = mix(a.longitude, b.longitude);
  s.altitude = mix(a.altitude, b.altitude);
  s.groundElevation = mix(a.groundElevation, b.groundElevation);
  s.groundSpeed = mix(a.groundSpeed, b.groundSpeed);
  s.bank = mix(a.bank, b.bank);
  s.heading = wrapHeading(a.heading + headingDifference(a.heading, b.heading) * f);
  // The touchdown step keeps its airborne motion until the sample on the ground.
  if (!b.onGround || a.onGround) s.verticalSpeed = mix(a.verticalSpeed, b.verticalSpeed);
  return s;
}

std::vector<double> FlightScript::moves() const {
  std::vector<double> times;
  for (std::size_t i : moveSamples_) times.push_back(static_cast<double>(i + 1) * kStep);
  return times;
}

const std::string& FlightScript::phaseAt(double seconds) const {
  for (const FlightPhaseSpan& span : phases_) {
    if (seconds < span.end) return span.name;
  }
  return phases_.back().name;
}

}  // namespace simhost
