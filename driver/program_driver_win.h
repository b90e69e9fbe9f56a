// Drives Skyvane.exe from outside, as a user and the desktop see it: starts it in a folder of its
// own, finds its windows, reads controls, sends key and mouse messages, handles message boxes
// and saves pictures of its window. Every wait is bounded and says what it waited for.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "simhost/child_process_win.h"
#include "simhost/flight_values.h"
#include "simhost/standin_process_win.h"

namespace program_driver {

// A file beside the running program (the test binaries' folder).
std::string besideThisProgram(const std::string& name);
// A file's whole content; empty when it cannot be read.
std::string fileContent(const std::string& path);

// A fresh program folder under the test binaries, with a copy of Skyvane.exe unless it is to
// start empty (for a setup program to fill).
class ProgramFolder {
 public:
  enum class Start { withSkyvane, empty };
  explicit ProgramFolder(const std::string& name, Start start = Start::withSkyvane);
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "\\" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  // Nothing when the file does not exist.
  bool read(const std::string& name, std::string& bytes) const;
  bool exists(const std::string& name) const;
  void addHostProgram() const { write("fs9.exe", "MZ"); }
  // The stand-in host as a pilot's host folder holds it: fs9.exe and Modules\ with Tessel,
  // Quillbar with its sample ini and glimra, copied from beside the test program.
  void addHostInstallation() const;
  void addLessonFile(const std::string& text) const;

 private:
  std::string path_;
};

class Skyvane {
 public:
  // Starts the program and waits until its start-up has finished (the caption is set).
  explicit Skyvane(const ProgramFolder& folder);
  // Closes the main window if it is still there and waits for the end of the process.
  ~Skyvane();
  Skyvane(const Skyvane&) = delete;
  Skyvane& operator=(const Skyvane&) = delete;

  // False when the program did not show its finished main window; `problem` says why.
  bool started() const { return form_ != nullptr; }
  const std::string& problem() const { return problem_; }
  HWND form() const { return form_; }
  HWND backdrop() const;
  HWND control(int id) const { return GetDlgItem(form_, id); }
  DWORD processId() const { return process_.id(); }
  std::string text(int id) const;
  std::string caption() const;
  bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
  bool checked(int id) const;
  HWND focus() const;
  std::string listEntry(int position) const;
  int listSelection() const;

  // A click on a control (it takes the focus as under the mouse).
  void click(int id) const;
  // Chooses a list entry as the user does: the list's selection and its notification.
  void clickListEntry(int position) const;
  // Typed characters, one WM_CHAR each, into the control that has them.
  void type(int id, const std::string& characters) const;
  void selectAll(int id) const;
  void setCaret(int id, int position) const;
  // Closes the main window as the user does and waits for the process to end.
  bool closeAndWait(DWORD timeoutMs);
  bool waitForExit(DWORD timeoutMs) const;
  void savePng(const std::string& path) const;

 private:
  simhost::ChildProcess process_;
  HWND form_ = nullptr;
  std::string problem_;
};

// The stand-in host program fs9.exe in a folder, started by simhost::StandInProcess: its process,
// its main window and its data block, which this program reads and writes through the process's
// memory.
class HostProgram {
 public:
  // Starts `fs9.exe arguments` in the folder and waits for its main window.
  HostProgram(const ProgramFolder& folder, const std::string& arguments = "");
  // Takes over a host that another program started, once its main window shows.
  static bool attach(DWORD timeoutMs, HostProgram& host);
  HostProgram() = default;
  ~HostProgram();
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  bool started() const { return window_ != nullptr; }
  const std::string& problem() const { return problem_; }
  HWND window() const { return window_; }
  bool bringToFront() const;
  // Closes the main window as the user does and waits for the process to end.
  bool closeAndWait(DWORD timeoutMs);

  // The aircraft's state at its places in host memory. The two token values (ground
  // elevation, vertical speed) are out of reach from outside and stay as the host has them.
  void showAircraft(const simhost::AircraftState& state) const;
  simhost::CameraRaw camera() const;

 private:
  bool findWindow(DWORD processId, DWORD timeoutMs);
  template <typename T>
  T dataAt(std::uint32_t displacement) const {
    T value{};
    readData(displacement, &value, sizeof value);
    return value;
  }
  template <typename T>
  void setDataAt(std::uint32_t displacement, T value) const {
    writeData(displacement, &value, sizeof value);
  }
  void readData(std::uint32_t displacement, void* bytes, std::size_t size) const;
  void writeData(std::uint32_t displacement, const void* bytes, std::size_t size) const;

  simhost::StandInProcess host_{""};
  HWND window_ = nullptr;
  std::string problem_;
};

// Starts a second copy and returns its exit code once it ended by itself, or -1 when it did not
// end within the time (it is then stopped).
int runToEnd(const ProgramFolder& folder, DWORD timeoutMs);

using simhost::findWindowOf;
// Waits for a message box ("#32770" with text) of the process other than `other`, shown, and
// returns it with its text; nullptr when none showed in the time.
HWND waitForMessageBox(DWORD processId, DWORD timeoutMs, std::string& text, HWND other = nullptr);
// Waits for a message box of the process, returns its text and closes it.
bool takeMessageBox(DWORD processId, DWORD timeoutMs, std::string& text);
// Polls `condition` every 10 ms until it holds or the time is up.
template <typename Condition>
bool waitFor(Condition condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// Writes a window's pixels as it stands on the screen to a PNG file.
bool saveWindowPng(HWND window, const std::string& path);

}  // namespace program_driver
