// The stand-in's scripted flight: one circuit from a parking spot through take-off, climb, a
// cruise leg with a turn, descent and approach to touchdown, roll-out and parking again. Plain
// numbers only, so the flight can be checked natively before the stand-in plays it.
#pragma once

#include <string>
#include <vector>

namespace simhost {

struct AircraftState {
  double latitude = 0;         // degrees, north positive
  double longitude = 0;        // degrees, east positive
  double altitude = 0;         // metres above sea level
  double groundElevation = 0;  // metres above sea level, under the aircraft
  bool onGround = true;
  double groundSpeed = 0;    // metres per second
  double verticalSpeed = 0;  // metres per second, climbing positive
  double heading = 0;        // degrees clockwise from north, 0 up to 360
  double bank = 0;           // degrees, right wing down positive
  double heightAboveGround() const { return altitude - groundElevation; }
};

// Quick: about 75 s for CI. Full: about 150 s for the demo. SlewedFinal: the quick circuit with
// a longer cruise, from which the aircraft is slewed 20 km onto a short final on another heading.
// MovedFinal: the quick circuit, moved 15 km sideways on the final.
enum class FlightVariant { Quick, Full, SlewedFinal, MovedFinal };
// "quick", "full", "slewed-final" or "moved-final"; false for anything else.
bool parseFlightVariant(const std::string& text, FlightVariant& variant);
const char* flightVariantName(FlightVariant variant);

struct FlightPhaseSpan {
  std::string name;
  double start = 0;  // seconds
  double end = 0;
};

class FlightScript {
 public:
  explicit FlightScript(FlightVariant variant);

  double duration() const;
  // Times before 0 give the parked start, times past the end the parked end.
  AircraftState stateAt(double seconds) const;
  const std::string& phaseAt(double seconds) const;
  const std::vector<FlightPhaseSpan>& phases() const { return phases_; }
  // When the aircraft was moved: the time of the first state at its new place.
  std::vector<double> moves() const;

  // The parking spot of the start: runway 26 at 47.2603 N, 11.3439 E, elevation 581 m.
  static constexpr double kAirportLatitude = 47.2603;
  static constexpr double kAirportLongitude = 11.3439;
  static constexpr double kAirportElevation = 581;
  static constexpr double kRunwayHeading = 260;

 private:
  std::vector<AircraftState> samples_;  // every kStep seconds from 0
  std::vector<FlightPhaseSpan> phases_;
  std::vector<std::size_t> moveSamples_;  // the last sample before each move
};

}  // namespace simhost
