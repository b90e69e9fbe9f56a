#include "driver/program_driver_win.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "director/control_ids.h"
#include "driver/png_file_win.h"
#include "simhost/host.h"

namespace program_driver {

namespace {

constexpr DWORD kStartTimeoutMs = 60000;
// The limit holds for one message, not for one question: windowText sends two, so it can take up
// to 20 s.
constexpr DWORD kMessageTimeoutMs = 10000;

// The folder comes back without a closing backslash, so callers add their own.
std::string testProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/"));
}

// Works depth first, because RemoveDirectoryA takes only an empty folder. A folder that does not
// exist is no error: the search finds nothing and the removal fails quietly.
void removeTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      // Following these two entries would recurse into the same folder or its parent.
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path);
      } else {
        // DeleteFileA refuses a read-only file, so the attribute goes first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &entry));
    // An open search handle keeps the folder in use, so it is closed before the folder is removed.
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

// On a timeout the result stays 0, which a caller cannot tell from a real answer of 0.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  // No SMTO_ABORTIFHUNG: a program that has just started on a loaded machine may count as
  // hung until it first waits for messages.
  SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kMessageTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

// The reported length may exceed the real one, so it serves just to size the buffer, with one
// place more for the null. WM_GETTEXT answers with the characters copied, and that count sets the
// final size.
std::string windowText(HWND window) {
  const auto length = send(window, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const auto copied = send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

// A message box's icon can be a Static control too, so the longest text wins rather than the
// first. The string only grows here; the caller must empty it before each enumeration.
BOOL CALLBACK collectStaticText(HWND child, LPARAM context) {
  auto& longest = *reinterpret_cast<std::string*>(context);
  char className[64] = {};
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0) {
    const std::string text = windowText(child);
    if (text.size() > longest.size()) longest = text;
  }
  return TRUE;
}

// The quotes keep a path with spaces together as one program name. An empty return means the
// program was started.
std::string startProgram(const ProgramFolder& folder, simhost::ChildProcess& process) {
  return process.start("\"" + folder.file("Skyvane.exe") + "\"",
                       simhost::ChildOptions::inFolder(folder.path()));
}

}  // namespace

std::string besideThisProgram(const std::string& name) { return testProgramFolder() + "\\" + name; }

// Binary mode keeps CR LF pairs as they are in the file.
std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Whatever an earlier run left under the same name is deleted first, so two folders in use at the
// same time need different names. Creating "runs" again when it exists just fails without harm.
ProgramFolder::ProgramFolder(const std::string& name, Start start) {
  const std::string runs = testProgramFolder() + "\\runs";
  CreateDirectoryA(runs.c_str(), nullptr);
  path_ = runs + "\\" + name;
  removeTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
  if (start == Start::withSkyvane) {
    CopyFileA((testProgramFolder() + "\\Skyvane.exe").c_str(), file("Skyvane.exe").c_str(), FALSE);
  }
}

void ProgramFolder::write(const std::string& name, const std::string& bytes) const {
  const std::string path = file(name);
  const auto slash = path.find_last_of('\\');
  // Make the folders on the way (the lesson file lies two levels down).
  for (std::size_t at = path_.size() + 1; at < slash; ++at) {
    if (path[at] == '\\') CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  // The loop stops short of the last backslash, so the innermost folder is made here. For
  // "Messages\student\lesson 1.msg" the loop makes "Messages" and this line "Messages\student";
  // for a plain file name the loop does not run and this names the program folder itself, which
  // already exists.
  CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// The caller's bytes are cleared only once the file is open, so a false return leaves them as they
// were.
bool ProgramFolder::read(const std::string& name, std::string& bytes) const {
  FILE* in = std::fopen(file(name).c_str(), "rb");
  if (in == nullptr) return false;
  bytes.clear();
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
  std::fclose(in);
  return true;
}

// A folder of that name counts as well as a file.
bool ProgramFolder::exists(const std::string& name) const {
  return GetFileAttributesA(file(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ProgramFolder::addHostInstallation() const {
  const std::string from = testProgramFolder() + "\\";
  // CopyFileA does not create folders, so Modules must be there before the libraries and the ini
  // file go in.
  CreateDirectoryA(file("Modules").c_str(), nullptr);
  CopyFileA((from + "fs9.exe").c_str(), file("fs9.exe").c_str(), FALSE);
  for (const char* module : {"Tessel.dll", "Quillbar.dll", "glimra.dll"}) {
    CopyFileA((from + module).c_str(), file(std::string("Modules\\") + module).c_str(), FALSE);
  }
  CopyFileA((from + "samples\\Quillbar.ini").c_str(), file("Modules\\Quillbar.ini").c_str(), FALSE);
}

void ProgramFolder::addLessonFile(const std::string& text) const {
  write("Messages\\student\\lesson 1.msg", text);
}

Skyvane::Skyvane(const ProgramFolder& folder) {
  if (std::string error = startProgram(folder, process_); !error.empty()) {
    problem_ = error;
    return;
  }
  HWND form = nullptr;
  // Start-up ends by setting the caption after "Skyvane 1.6 b".
  const bool ready = waitFor(
      [&] {
        form = process_.window(director::kMainWindowClass);
        if (form == nullptr) return false;
        char caption[256] = {};
        // For a window of another process GetWindowTextA takes the stored caption without sending
        // a message, so a program still busy starting up cannot hold up this poll.
        GetWindowTextA(form, caption, sizeof caption);
        return std::string(caption).find(" - ") != std::string::npos;
      },
      kStartTimeoutMs);
  if (!ready) {
    problem_ = "Skyvane's main window with its start-up caption did not appear within 60 s";
    return;
  }
  // The caption is start-up's last step; then the program waits for input.
  if (WaitForInputIdle(process_.handle(), kStartTimeoutMs) != 0) {
    problem_ = "Skyvane did not wait for input within 60 s after its start-up";
    return;
  }
  // Set last, after both waits: an earlier return leaves it null, which started() reports as
  // false, with the reason in problem_.
  form_ = form;
}

// The wait of 0 ms merely asks whether the process has already ended. WM_CLOSE is posted rather
// than sent, so the time limit lies in the wait that follows.
Skyvane::~Skyvane() {
  if (process_.started() && !waitForExit(0) && IsWindow(form_)) PostMessageA(form_, WM_CLOSE, 0, 0);
  waitForExit(10000);
}

HWND Skyvane::backdrop() const { return process_.window(director::kBackdropClass); }

std::string Skyvane::text(int id) const { return windowText(control(id)); }

std::string Skyvane::caption() const { return windowText(form_); }

// A program that does not answer reads as unchecked, as BST_UNCHECKED is 0.
bool Skyvane::checked(int id) const { return send(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// GetFocus would see just the calling thread's windows, so the thread that owns the form is asked
// instead. Null means that it has no focus window or could not be asked.
HWND Skyvane::focus() const {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(form_, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

std::string Skyvane::listEntry(int position) const {
  // Wine hands list texts to another process in UTF-16 whatever the caller's character set, so
  // they are asked for as such and turned back into the ANSI code page.
  HWND list = control(director::kListId);
  // LB_ERR is -1 and would look like a huge length in this unsigned type, hence the signed cast in
  // the test. A position past the end and a timeout both give "<no entry>".
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, static_cast<WPARAM>(position), 0, SMTO_NORMAL,
                           kMessageTimeoutMs, &length) ||
      static_cast<LRESULT>(length) < 0) {
    return "<no entry>";
  }
  std::wstring wide(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(list, LB_GETTEXT, static_cast<WPARAM>(position),
                      reinterpret_cast<LPARAM>(wide.data()), SMTO_NORMAL, kMessageTimeoutMs,
                      &copied);
  wide.resize(copied);
  // Room for two bytes per UTF-16 unit, enough for single-byte and double-byte code pages; the
  // extra byte keeps the buffer from being empty.
  std::string text(wide.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                    text.data(), static_cast<int>(text.size()), nullptr, nullptr);
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

// LB_GETCURSEL answers -1 when no entry is selected.
int Skyvane::listSelection() const {
  return static_cast<int>(send(control(director::kListId), LB_GETCURSEL, 0, 0));
}

// The press has been handled before the release is sent, since send waits for each answer. If the
// click's handler opens a message box, the release does not return until the box closes or the 10
// s limit passes.
void Skyvane::click(int id) const {
  HWND target = control(id);
  send(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  send(target, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

void Skyvane::clickListEntry(int position) const {
  // A simulated mouse click is not reliable on Wine's list box (it may ignore a press that
  // arrives while it takes the focus), so the entry is selected and reported to the window
  // exactly as the list box reports a user's choice.
  HWND list = control(director::kListId);
  send(list, LB_SETCURSEL, static_cast<WPARAM>(position), 0);
  // LB_SETCURSEL sends no notification of its own, so without this message the program would not
  // learn of the new selection.
  send(form_, WM_COMMAND, MAKEWPARAM(director::kListId, LBN_SELCHANGE),
       reinterpret_cast<LPARAM>(list));
}

void Skyvane::type(int id, const std::string& characters) const {
  // The cast stops sign extension: where char is signed, byte 0xE4 is -28 and would become a huge
  // character code instead of 228. The final 1 is the repeat count.
  for (char c : characters) send(control(id), WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Skyvane::selectAll(int id) const { send(control(id), EM_SETSEL, 0, -1); }

// Equal start and end select nothing and just place the caret, so characters typed next are
// inserted instead of replacing text.
void Skyvane::setCaret(int id, int position) const {
  send(control(id), EM_SETSEL, static_cast<WPARAM>(position), position);
}

bool Skyvane::closeAndWait(DWORD timeoutMs) {
  PostMessageA(form_, WM_CLOSE, 0, 0);
  return waitForExit(timeoutMs);
}

bool Skyvane::waitForExit(DWORD timeoutMs) const { return process_.waitForEnd(timeoutMs); }

void Skyvane::savePng(const std::string& path) const { saveWindowPng(form_, path); }

HostProgram::HostProgram(const ProgramFolder& folder, const std::string& arguments)
    : host_(folder.path() + "\\") {
  // The window is made before it shows: the rest of the time is for showing it.
  const DWORD start = GetTickCount();
  problem_ = host_.start(hostmodule::kHostMainWindowClass, kStartTimeoutMs, arguments);
  // Unsigned subtraction stays right even when the tick counter wraps around between the two
  // readings.
  const DWORD spent = GetTickCount() - start;
  if (problem_.empty()) {
    // Both steps share one 60 s budget: 12 s spent on the start leave 48 s here. With 0 left the
    // window is still checked once, because waitFor tests its condition before the clock.
    findWindow(host_.process().id(), spent < kStartTimeoutMs ? kStartTimeoutMs - spent : 0);
  }
}

// The process is not known yet, so 0 stands in for its id, and the real id is read from the window
// found.
bool HostProgram::attach(DWORD timeoutMs, HostProgram& host) {
  if (!host.findWindow(0, timeoutMs)) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(host.window_, &processId);
  // Memory access and waiting for the end go through the adopted process, so without it the window
  // is given up again and started() turns false.
  if (!host.host_.process().adopt(processId)) {
    host.problem_ = "the host's process could not be opened";
    host.window_ = nullptr;
  }
  return host.started();
}

bool HostProgram::findWindow(DWORD processId, DWORD timeoutMs) {
  HWND found = nullptr;
  if (!waitFor(
          [&] {
            found = findWindowOf(processId, hostmodule::kHostMainWindowClass);
            return found != nullptr && IsWindowVisible(found);
          },
          timeoutMs)) {
    // The time named is that of this wait in whole seconds: after a start of 11.5 s the text says
    // 48 s.
    problem_ =
        "the host's main window did not show within " + std::to_string(timeoutMs / 1000) + " s";
    return false;
  }
  window_ = found;
  return true;
}

HostProgram::~HostProgram() { host_.quit(10000); }

// Windows may refuse to change the foreground window, so the result rests on which window really
// is in front.
bool HostProgram::bringToFront() const {
  SetForegroundWindow(window_);
  return waitFor([&] { return GetForegroundWindow() == window_; }, kMessageTimeoutMs);
}

bool HostProgram::closeAndWait(DWORD timeoutMs) {
  PostMessageA(window_, WM_CLOSE, 0, 0);
  return host_.process().waitForEnd(timeoutMs);
}

// The type given with each place fixes how many bytes are written: the on-ground flag takes two,
// and a wider type would overwrite what follows it. The values go over one at a time, so the host
// can run between two of them.
void HostProgram::showAircraft(const simhost::AircraftState& state) const {
  using namespace simhost;
  const HostFlightValues v = encodeFlightState(state);
  setDataAt<std::int64_t>(place::kLatitude, v.latitude);
  setDataAt<std::int64_t>(place::kLongitude, v.longitude);
  setDataAt<std::uint32_t>(place::kAltitudeFraction, v.altitudeFraction);
  setDataAt<std::int32_t>(place::kAltitude, v.altitude);
  setDataAt<std::int32_t>(place::kBank, v.bank);
  setDataAt<std::uint32_t>(place::kHeading, v.heading);
  setDataAt<std::int16_t>(place::kOnGround, v.onGround);
  setDataAt<std::int32_t>(place::kGroundSpeed, v.groundSpeed);
  setDataAt<std::int32_t>(place::kTurnSpeed, v.turnSpeed);
}

simhost::CameraRaw HostProgram::camera() const {
  using namespace simhost;
  CameraRaw c;
  c.latitude = dataAt<std::int64_t>(place::kCameraLatitude);
  c.longitude = dataAt<std::int64_t>(place::kCameraLongitude);
  c.fineAltitude = dataAt<std::uint32_t>(place::kCameraFineAltitude);
  c.altitude = dataAt<std::int32_t>(place::kCameraAltitude);
  return c;
}

// The address is valid in the host's address space, not in this one, so it is only handed to the
// system call and must not be dereferenced. dataAt passes a zeroed value, which stays 0 when
// nothing could be read.
void HostProgram::readData(std::uint32_t displacement, void* bytes, std::size_t size) const {
  SIZE_T read = 0;
  const auto address = static_cast<std::uintptr_t>(simhost::kHostDataBase + displacement);
  ReadProcessMemory(host_.process().handle(), reinterpret_cast<const void*>(address), bytes, size,
                    &read);
}

void HostProgram::writeData(std::uint32_t displacement, const void* bytes, std::size_t size) const {
  SIZE_T written = 0;
  const auto address = static_cast<std::uintptr_t>(simhost::kHostDataBase + displacement);
  WriteProcessMemory(host_.process().handle(), reinterpret_cast<void*>(address), bytes, size,
                     &written);
}

// A failed start and a run past the time limit both give -1.
int runToEnd(const ProgramFolder& folder, DWORD timeoutMs) {
  simhost::ChildProcess process;
  if (!startProgram(folder, process).empty() || !process.waitForEnd(timeoutMs)) return -1;
  return static_cast<int>(process.exitCode());
}

HWND waitForMessageBox(DWORD processId, DWORD timeoutMs, std::string& text, HWND other) {
  // The box is taken once it shows, with its text in place: a program's own dialog windows (a
  // wizard's, hidden while it starts) are of the same class.
  HWND box = nullptr;
  const auto withText = [&](HWND window) {
    if (window == other || !IsWindowVisible(window)) return false;
    text.clear();
    EnumChildWindows(window, collectStaticText, reinterpret_cast<LPARAM>(&text));
    return !text.empty();
  };
  waitFor([&] { return (box = findWindowOf(processId, "#32770", withText)) != nullptr; },
          timeoutMs);
  return box;
}

bool takeMessageBox(DWORD processId, DWORD timeoutMs, std::string& text) {
  HWND box = waitForMessageBox(processId, timeoutMs, text);
  if (box == nullptr) return false;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return true;
}

// The pixels come from the screen, not from the window, so anything lying over it is in the
// picture too. The rectangle includes the frame and the title bar.
bool saveWindowPng(HWND window, const std::string& path) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GetDIBits requires that the bitmap is not selected into a device context, and DeleteObject
  // needs it free as well.
  SelectObject(memory, old);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels end on a four-byte boundary by themselves, so no padding is counted: 400
  // × 300 pixels take 480,000 bytes.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), bgra.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return writePng(path, width, height, bgra.data());
}

}  // namespace program_driver
