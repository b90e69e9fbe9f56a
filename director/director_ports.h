// The director core meets the world only through these small interfaces: the link to the
// host, the editor's switches, the pointer, the six timers, the speaker, the host's windows
// and the program's own windows. The Win32 glue implements them; the tests fake them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/client/link_record.h"

namespace director {

// Whether a link session could be opened, and if not, whether the host's main window exists.
enum class Session {
  Opened,
  RefusedHostPresent,  // host window found, but no view window in front, no server, ...
  RefusedHostGone,     // no host main window
};

using LinkRecord = linkclient::LinkRecord;

struct ExchangeResult {
  Session session;
  bool answered;  // the server answered the block; read destinations are filled only then
};

class LinkPort {
 public:
  virtual ~LinkPort() = default;
  // One whole session: open, queue the records in order, process, close.
  virtual ExchangeResult exchange(std::span<const LinkRecord> records) = 0;
  // Opens a session and closes it at once.
  virtual Session probe() = 0;
};

// The editor's check boxes, read at the moment of use.
class Switches {
 public:
  virtual ~Switches() = default;
  virtual bool airportPan180() = 0;     // Check1
  virtual bool flyByPan180() = 0;       // Check2
  virtual bool mouseFixedCamera() = 0;  // Check3
  virtual bool numpad() = 0;            // keypad mode
};

struct PointerReading {
  std::int32_t screenWidthPx = 0;
  std::int32_t screenHeightPx = 0;
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
};

class PointerPort {
 public:
  virtual ~PointerPort() = default;
  virtual PointerReading read() = 0;
};

enum class TimerId { Timer1 = 1, Timer2, Timer3, Timer4, Timer5, Timer6 };

// Window timers: an enabled timer fires every interval until disabled. Enabling a running
// timer changes nothing; a new interval takes effect from the moment it is set.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual void enable(TimerId timer) = 0;
  virtual void disable(TimerId timer) = 0;
  virtual void setInterval(TimerId timer, std::uint32_t milliseconds) = 0;
  // A steady clock in milliseconds; only differences between readings mean anything.
  virtual std::uint64_t milliseconds() = 0;
};

constexpr std::uint32_t defaultInterval(TimerId timer) {
  switch (timer) {
    case TimerId::Timer4: return 10000;
    case TimerId::Timer5: return 1000;
    default: return 500;
  }
}

class Sound {
 public:
  virtual ~Sound() = default;
  virtual void beep(std::uint32_t hertz, std::uint32_t milliseconds) = 0;
  virtual void pause(std::uint32_t milliseconds) = 0;
};

class HostWindows {
 public:
  virtual ~HostWindows() = default;
  // Title of the host's main window, empty when it is not running.
  virtual std::string findHostWindow() = 0;
  // Brings the window of this exact title to the front (restored maximised when minimised).
  virtual void restoreHostWindow(const std::string& title) = 0;
  // Sends a keystroke to the window that has the focus.
  virtual void sendKeystroke(char key) = 0;
  // Starts "fs9.exe" from the program's folder without waiting for it.
  virtual void launchHost() = 0;
};

// The director's own windows and the keypad mode's registrations.
class ProgramPort {
 public:
  virtual ~ProgramPort() = default;
  // Closes the backdrop, then the main window (running its close steps).
  virtual void closeWindows() = 0;
  virtual void endProgram() = 0;
  virtual void setEditorEnabled(bool enabled) = 0;
  // Sets the check box `numpad` without a click.
  virtual void setNumpadChecked(bool checked) = 0;
  virtual void registerNumpadKeys() = 0;
  virtual void unregisterNumpadKeys() = 0;
};

}  // namespace director
