// Fakes of the director's ports and a rig that wires them to one CameraDirector: the host's
// memory as a byte map that records every session, a fake clock driving the six timers, and
// logs of the speaker, the host's windows and the program's windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "director/camera_director.h"
#include "director/geo.h"

namespace director::testing {

// Stands in for the host's memory. exchange() first asks nextSession() whether the session opens,
// then serves the records from the byte map and logs them. Tests prepare memory with set(), let
// the director run, and look at the result with get() and the logs.
class FakeLink : public LinkPort {
 public:
  struct Access {
    LinkRecord::Kind kind;
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;  // written bytes, or the answer delivered
  };
  struct SessionLog {
    std::vector<Access> accesses;
  };

  // What the next session attempts find; once `script` is used up, `state` holds.
  Session state = Session::Opened;
  // Consumed from the front, one entry for each attempt, whether it comes from exchange() or
  // probe().
  std::deque<Session> script;
  // When false, a session still opens and is logged, but with no accesses, and neither the memory
  // nor the caller's buffers change.
  bool answers = true;

  // Filled by exchange() alone; a probe that finds the session open adds no entry.
  std::vector<SessionLog> sessions;  // every opened session, in order
  int probes = 0;
  // Counts refused attempts of exchange() and probe() together.
  int refusals = 0;

  ExchangeResult exchange(std::span<const LinkRecord> records) override {
    const Session session = nextSession();
    if (session != Session::Opened) return {session, false};
    SessionLog& log = sessions.emplace_back();
    if (!answers) return {Session::Opened, false};
    // Records are served in order, so a read sees what an earlier write of the same exchange has
    // stored.
    for (const LinkRecord& record : records) {
      auto* data = static_cast<std::uint8_t*>(record.data);
      if (record.kind == LinkRecord::Kind::Read) {
        for (std::uint32_t i = 0; i < record.size; ++i) data[i] = byteAt(record.offset + i);
      } else {
        for (std::uint32_t i = 0; i < record.size; ++i) memory[record.offset + i] = data[i];
      }
      // Logged after the transfer, so that for a read the copy holds the delivered answer and not
      // the buffer's old content. The bytes are copied because the buffer belongs to the caller.
      log.accesses.push_back({record.kind, record.offset, {data, data + record.size}});
    }
    return {Session::Opened, true};
  }

  Session probe() override {
    ++probes;
    return nextSession();
  }

  // Splits the value into single bytes, so fields of different widths can overlap as they do in
  // real memory. T decides how many bytes are written and must match the width the director reads
  // at that offset.
  template <typename T>
  void set(std::uint32_t offset, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
      memory[offset + static_cast<std::uint32_t>(i)] = bytes[i];
  }
  // Bytes that were never set read as 0, so an untouched offset gives a zero value instead of an
  // error.
  template <typename T>
  T get(std::uint32_t offset) const {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[i] = byteAt(offset + static_cast<std::uint32_t>(i));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // Sessions that wrote anything, in order.
  int writeSessions() const {
    // A session counts once however many writes it holds, and sessions with reads alone do not
    // count.
    return static_cast<int>(
        std::count_if(sessions.begin(), sessions.end(), [](const SessionLog& s) {
          return std::any_of(s.accesses.begin(), s.accesses.end(),
                             [](const Access& a) { return a.kind == LinkRecord::Kind::Write; });
        }));
  }
  // Compares start offsets: an 8-byte read at 100 counts for 100 but not for 104, although it
  // covers that byte.
  bool readOf(std::uint32_t offset) const {
    for (const SessionLog& s : sessions) {
      for (const Access& a : s.accesses) {
        if (a.kind == LinkRecord::Kind::Read && a.offset == offset) return true;
      }
    }
    return false;
  }

  std::map<std::uint32_t, std::uint8_t> memory;

 private:
  // Decides the outcome of one attempt. With a single refusal in script and state left at Opened,
  // the first attempt fails and the following ones succeed.
  Session nextSession() {
    Session session = state;
    if (!script.empty()) {
      session = script.front();
      script.pop_front();
    }
    if (session != Session::Opened) ++refusals;
    return session;
  }
  std::uint8_t byteAt(std::uint32_t address) const {
    // Uses find() because operator[] would insert an entry for each address read and cannot be
    // called on a const map.
    const auto found = memory.find(address);
    return found == memory.end() ? 0 : found->second;
  }
};

// The director asks through the methods, while tests set the fields directly. numpadChecked is
// also written by FakeProgram, which holds a reference to this object.
struct FakeSwitches : Switches {
  bool check1 = false, check2 = false, check3 = false, numpadChecked = false;
  bool airportPan180() override { return check1; }
  bool flyByPan180() override { return check2; }
  bool mouseFixedCamera() override { return check3; }
  bool numpad() override { return numpadChecked; }
};

struct FakePointer : PointerPort {
  // 640 and 512 are half of 1280 and 1024, so by default the pointer rests in the middle, away
  // from the edges.
  PointerReading reading{1280, 1024, 640, 512};
  PointerReading read() override { return reading; }
};

// Window timers on a fake clock. Firing goes through the director, one tick at a time.
class FakeTimers : public Timers {
 public:
  // due is a time on the clock `now`, not a remaining delay, and has a meaning only while the
  // timer is enabled.
  struct State {
    bool enabled = false;
    std::uint32_t interval = 0;
    std::uint64_t due = 0;
  };

  FakeTimers() {
    // Timer ids run from 1 to 6 and index the array directly, which is why it has seven slots and
    // slot 0 stays unused.
    for (int i = 1; i <= 6; ++i) timers_[i].interval = defaultInterval(static_cast<TimerId>(i));
  }

  void enable(TimerId timer) override {
    State& t = timers_[index(timer)];
    if (t.enabled) return;
    t.enabled = true;
    t.due = now + t.interval;
  }
  void disable(TimerId timer) override { timers_[index(timer)].enabled = false; }
  void setInterval(TimerId timer, std::uint32_t milliseconds) override {
    State& t = timers_[index(timer)];
    t.interval = milliseconds;
    if (t.enabled) t.due = now + milliseconds;
  }
  std::uint64_t milliseconds() override { return now; }

  const State& operator[](TimerId timer) const { return timers_[index(timer)]; }

  std::vector<TimerId> running() const {
    std::vector<TimerId> result;
    for (int i = 1; i <= 6; ++i) {
      if (timers_[i].enabled) result.push_back(static_cast<TimerId>(i));
    }
    return result;
  }

  // Fires the next due timer at or before `until`; false when none is due by then.
  bool fireNext(CameraDirector& director, std::uint64_t until) {
    // Picks the earliest due timer. The strict comparison lets the lower number win when two are
    // due at the same time, which keeps runs repeatable.
    int next = 0;
    for (int i = 1; i <= 6; ++i) {
      if (timers_[i].enabled && timers_[i].due <= until &&
          (next == 0 || timers_[i].due < timers_[next].due)) {
        next = i;
      }
    }
    if (next == 0) return false;
    now = timers_[next].due;
    // The next due time is set before the director is called, because the handler may disable the
    // timer or change its interval, and that must have the last word. An interval of 0 counts as 1
    // here, so the due time moves forward.
    timers_[next].due = now + std::max<std::uint32_t>(timers_[next].interval, 1);
    fired.push_back(static_cast<TimerId>(next));
    director.onTimer(static_cast<TimerId>(next));
    return true;
  }

  // Runs the clock for `milliseconds`; stops early after `maxTicks` ticks.
  void run(CameraDirector& director, std::uint64_t milliseconds, int maxTicks = 100000) {
    const std::uint64_t until = now + milliseconds;
    for (int i = 0; i < maxTicks && fireNext(director, until); ++i) {
    }
    // Moves the clock to the end of the span even if the last tick came earlier. A timer due at 80
    // with interval 50 fires once in run(100); the clock then stands at 100 and the next tick is
    // due at 130.
    if (now < until) now = until;
  }

  std::uint64_t now = 0;
  std::vector<TimerId> fired;

 private:
  static int index(TimerId timer) { return static_cast<int>(timer); }
  std::array<State, 7> timers_{};
};

// Beeps and pauses share one log, so tests can check their order. A pause returns at once and does
// not move the fake clock.
struct FakeSound : Sound {
  std::vector<std::string> events;
  void beep(std::uint32_t hertz, std::uint32_t milliseconds) override {
    events.push_back("beep " + std::to_string(hertz) + " " + std::to_string(milliseconds));
  }
  void pause(std::uint32_t milliseconds) override {
    events.push_back("pause " + std::to_string(milliseconds));
  }
  int beeps() const {
    return static_cast<int>(std::count_if(
        events.begin(), events.end(), [](const std::string& e) { return e.starts_with("beep"); }));
  }
};

// findHostWindow() answers with whatever title the test has set. All calls go into one log, so the
// order of finding, restoring, sending keys and launching can be checked.
struct FakeHost : HostWindows {
  std::string title;
  std::vector<std::string> calls;
  std::string findHostWindow() override {
    calls.push_back("find");
    return title;
  }
  void restoreHostWindow(const std::string& t) override { calls.push_back("restore " + t); }
  void sendKeystroke(char key) override { calls.push_back(std::string("key ") + key); }
  void launchHost() override { calls.push_back("launch"); }
};

// Closing the windows and ending the program are logged as events, while the setters just keep the
// latest state.
struct FakeProgram : ProgramPort {
  explicit FakeProgram(FakeSwitches& s) : switches(s) {}
  FakeSwitches& switches;
  std::vector<std::string> calls;
  bool editorEnabled = true;
  bool keysRegistered = false;
  void closeWindows() override { calls.push_back("closeWindows"); }
  void endProgram() override { calls.push_back("endProgram"); }
  void setEditorEnabled(bool enabled) override { editorEnabled = enabled; }
  // Writes to the switches the director reads, so a change made through this port is visible to
  // its next numpad() query.
  void setNumpadChecked(bool checked) override { switches.numpadChecked = checked; }
  void registerNumpadKeys() override { keysRegistered = true; }
  void unregisterNumpadKeys() override { keysRegistered = false; }
};

// Positions in metres north and east of a reference point on the equator, where a few
// kilometres of the equirectangular frame are flat to well below a millimetre.
struct Local {
  double north;
  double east;
};

class DirectorRig : public ::testing::Test {
 protected:
  // On the equator the cosine is 1, so a metre east and a metre north are the same number of
  // degrees.
  static constexpr double kReferenceLatitude = 0;
  static constexpr double kReferenceLongitude = 8;

  FakeLink link;
  FakeSwitches switches;
  FakePointer pointer;
  FakeTimers timers;
  FakeSound sound;
  FakeHost host;
  FakeProgram program{switches};
  ActiveValues active;
  // Declared last, so that the fakes and the active values exist before the director and outlive
  // it. The fakes must keep their order as well: program refers to switches.
  CameraDirector director{Ports{link, switches, pointer, timers, sound, host, program}, active};

  static double latitudeOf(Local p) {
    return kReferenceLatitude + p.north * units::kDegreesPerMetre;
  }
  static double longitudeOf(Local p) {
    return kReferenceLongitude +
           p.east * units::kDegreesPerMetre / std::cos(units::radians(kReferenceLatitude));
  }

  // Writes the position as two 64-bit raw coordinates and the altitude as a 32-bit integer,
  // unconverted.
  void setAircraft(Local p, std::int32_t altitude) {
    link.set<std::int64_t>(units::offset::kAircraftLatitude, units::rawFromLatitude(latitudeOf(p)));
    link.set<std::int64_t>(units::offset::kAircraftLongitude,
                           units::rawFromLongitude(longitudeOf(p)));
    link.set<std::int32_t>(units::offset::kAircraftAltitude, altitude);
  }
  void setCamera(Local p, std::int32_t altitude) {
    link.set<std::int64_t>(units::offset::kCameraLatitude, units::rawFromLatitude(latitudeOf(p)));
    link.set<std::int64_t>(units::offset::kCameraLongitude,
                           units::rawFromLongitude(longitudeOf(p)));
    link.set<std::int32_t>(units::offset::kCameraAltitude, altitude);
  }
  // A full circle is 2^32 units, so 90 degrees becomes 1073741824. Rounding to a 64-bit integer
  // before narrowing lets angles wrap: 360 gives 0, and -90 gives the same value as 270.
  void setHeading(double degrees) {
    link.set<std::uint32_t>(units::offset::kHeading,
                            static_cast<std::uint32_t>(std::llround(degrees / 360 * 4294967296.0)));
  }
  void setGround(std::int16_t metres) {
    link.set<std::int16_t>(units::offset::kGroundAltitude, metres);
  }
  // The speed is stored in units of 1/65536 m/s: 1.5 m/s becomes 98304.
  void setGroundSpeed(double metresPerSecond) {
    link.set<std::int32_t>(units::offset::kGroundSpeed,
                           static_cast<std::int32_t>(std::llround(metresPerSecond * 65536)));
  }
  void setVerticalSpeedRaw(std::int32_t raw) {
    link.set<std::int32_t>(units::offset::kVerticalSpeed, raw);
  }
  void setOnGround(bool onGround) {
    link.set<std::int16_t>(units::offset::kOnGround, onGround ? 1 : 0);
  }

  // The camera as the host holds it, in metres from the reference point.
  Local cameraInHost() const {
    // Reverses latitudeOf() and longitudeOf(), so a position given to setCamera() comes back up to
    // the rounding of the raw format, and a position written by the director can be compared in
    // metres.
    const double latitude =
        units::latitudeFromRaw(link.get<std::int64_t>(units::offset::kCameraLatitude));
    const double longitude =
        units::longitudeFromRaw(link.get<std::int64_t>(units::offset::kCameraLongitude));
    return {(latitude - kReferenceLatitude) / units::kDegreesPerMetre,
            (longitude - kReferenceLongitude) / units::kDegreesPerMetre *
                std::cos(units::radians(kReferenceLatitude))};
  }
  std::int32_t cameraAltitudeInHost() const {
    return link.get<std::int32_t>(units::offset::kCameraAltitude);
  }

  // Bearing (clockwise from north, -180..180) and distance of the host's camera from `from`.
  static double bearingBetween(Local from, Local to) {
    // East comes first in atan2, which puts 0 at north and turns clockwise: a point due east gives
    // 90, one to the south-west -135.
    return std::atan2(to.east - from.east, to.north - from.north) * 180 / units::piValue;
  }
  static double distanceBetween(Local from, Local to) {
    return std::hypot(to.east - from.east, to.north - from.north);
  }
};

}  // namespace director::testing
