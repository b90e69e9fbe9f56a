// Quillbar.dll loaded by the stand-in host: start log, menu bar merge, command dispatch and
// pass-through, shell starts and message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simhost/host.h"
#include "simhost/module_imports_win.h"

namespace {

// Keeps the closing backslash, so callers append file names directly. The module, the started
// program and the test folders are all looked for beside the test program.
std::string BinFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string program(path, length);
  return program.substr(0, program.find_last_of('\\') + 1);
}

// Tells a missing file, nullopt, from an empty one; the shell test waits for a file merely to
// appear.
std::optional<std::string> ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode keeps CR LF and NUL bytes as given. The stream is a temporary and closes at the end
// of the statement, so the module can read the file right away.
void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The date in the user's short format, which is how the module's log lines are expected to begin.
std::string Today() {
  char date[128] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, sizeof date);
  return date;
}

// Closes every message box of this process from its own thread, noting title and text.
class BoxWatcher {
 public:
  struct Box {
    std::string title;
    std::string text;
  };

  BoxWatcher() : thread_([this] { Run(); }) {}
  // The flag must be set before the join, or the loop would go on and the join would never return.
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  std::vector<Box> Boxes() {
    // The watcher thread adds to the list while a test runs, so a copy is handed out under the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

 private:
  void Run() {
    while (!stop_) {
      EnumWindows(&BoxWatcher::Visit, reinterpret_cast<LPARAM>(this));
      Sleep(10);  // polling interval, not a wait for a result
    }
  }

  // The box's message is its non-empty static text.
  static BOOL CALLBACK CollectStaticText(HWND child, LPARAM found) {
    char childClass[32] = {};
    char childText[1024] = {};
    GetClassNameA(child, childClass, sizeof childClass);
    GetWindowTextA(child, childText, sizeof childText);
    // A box may also hold a static control for its icon, which has no text and must not overwrite
    // the message.
    if (_stricmp(childClass, "Static") == 0 && childText[0] != '\0') {
      *reinterpret_cast<std::string*>(found) = childText;
    }
    // Goes on to the next child; returning FALSE would end the enumeration.
    return TRUE;
  }

  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    auto* watcher = reinterpret_cast<BoxWatcher*>(self);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // #32770 is the window class of dialogs, message boxes included. Marking the window as handled
    // comes last in the condition: a box met before it is visible is then not marked and gets
    // picked up in a later round. The set is used by the watcher thread alone and needs no lock.
    if (std::string(className) != "#32770" || process != GetCurrentProcessId() ||
        !IsWindowVisible(window) || !watcher->handled_.insert(window).second) {
      return TRUE;
    }
    Box box;
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    box.title = text;
    EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&box.text));
    {
      // Recorded before the box is told to close. When the call that showed the box returns, a
      // test can therefore read the entry without waiting.
      std::lock_guard<std::mutex> lock(watcher->mutex_);
      watcher->boxes_.push_back(box);
    }
    // Posted rather than sent, so this thread does not wait for the box to deal with it.
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::set<HWND> handled_;
  // Declared last because the thread starts in the constructor and uses the members above at once;
  // they must exist by then.
  std::thread thread_;
};

// The host's own procedure as the module finds it: notes what reaches the host.
struct Reached {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Reached&) const = default;
};
// From the range Windows leaves to applications, so the system does not send it by itself and it
// appears in the record only when a test sends it.
constexpr UINT kProbeMessage = WM_APP + 7;
// Returned for the probe message so that a test can see the host's result come back through the
// module.
constexpr LRESULT kProbeResult = 0x5A5A;
// What the window had before RecordingProc was put in; calls are passed on to it. StartHost sets
// it for each new window.
WNDPROC hostProcedure = nullptr;
std::vector<Reached> reachedHost;
// Counts on across hosts and tests and is never reset, so compare it with a value taken just
// before a paint.
int hostFramePaints = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCPAINT) ++hostFramePaints;
  // Records these two messages alone, because a window receives many others whose number and order
  // a test could not foretell.
  if (message == WM_COMMAND || message == kProbeMessage) {
    reachedHost.push_back({message, wParam, lParam});
  }
  if (message == kProbeMessage) return kProbeResult;
  return CallWindowProcA(hostProcedure, window, message, wParam, lParam);
}

const std::vector<std::string> kHostMenus = {"&Flights", "&World",   "&Aircraft",
                                             "&Views",   "&Options", "&Help"};

// The worked example of the menu file.
const std::string kExampleMenus =
    "Menu0=Tools\r\n[Tools]\r\nCaption=&Tools\r\nMenu0=>Notes;notepad.exe\r\nMenu1=>-\r\n"
    "Menu2=Manual\r\nMenu3=>About;!ABOUT\r\n[Manual]\r\nOpen=<$DEFPATH$>manual.pdf\r\n";

class QuillbarModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the test keeps the copies, ini files and logs of different tests
    // apart.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = BinFolder() + "quillbar_" + test + "\\";
    // A folder left by an earlier run stays in place; the loop below empties it, because an old
    // log would be appended to and an old ini would be read.
    CreateDirectoryA(folder_.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // Also skips the entries . and .. of the folder.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          DeleteFileA((folder_ + found.cFileName).c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    logPath_ = folder_ + "quillbar.log";
    StartHost(true);
  }

  void TearDown() override {
    // The module goes first: on unloading it gives the window its former procedure back, and for
    // that the host's window must still exist.
    module_.reset();
    host_.reset();
  }

  // Can be called again within a test for a fresh host. The module is unloaded before its host
  // goes, and the record of messages starts empty.
  void StartHost(bool windows) {
    module_.reset();
    host_.reset();
    simhost::HostOptions options;
    options.createWindows = windows;
    host_ = std::make_unique<simhost::Host>(options);
    reachedHost.clear();
    if (windows) {
      // Put in before any module is loaded, so the module sits in front of it: what RecordingProc
      // sees is what the module let through.
      hostProcedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc)));
    }
  }

  // Copies the module into the test's folder under `fileName`, with `ini` beside it (none
  // when empty), and lets the host load it.
  void Load(const std::string& ini, const std::string& fileName = "Quillbar.dll") {
    const std::string module = folder_ + fileName;
    ASSERT_TRUE(CopyFileA((BinFolder() + "Quillbar.dll").c_str(), module.c_str(), FALSE));
    // Cutting the four characters of .dll gives the ini its name, so Tools.dll is accompanied by
    // Tools.ini. It must be written before the load, since the module reads it while starting.
    if (!ini.empty()) WriteFileText(module.substr(0, module.size() - 4) + ".ini", ini);
    module_ = host_->loadModule(module);
    ASSERT_NE(module_, nullptr) << "the host could not load " << module;
  }

  // "[Main]" with the log, then `rest`.
  std::string WithLog(const std::string& rest) {
    return "[Main]\r\nDebug=" + logPath_ + "\r\n" + rest;
  }

  HWND Window() const { return host_->mainWindow(); }
  HMENU Bar() const { return GetMenu(Window()); }

  void PaintFrame() {
    // RDW_FRAME together with RDW_INVALIDATE asks for WM_NCPAINT, at which the module merges its
    // menus. RDW_UPDATENOW has it handled before the call returns, so the bar can be checked on
    // the next line.
    RedrawWindow(Window(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  }

  LRESULT Command(WPARAM wParam, LPARAM lParam = 0) {
    // Sent, not posted: the command has been handled, and any box it showed has been closed, when
    // this returns.
    return SendMessageA(Window(), WM_COMMAND, wParam, lParam);
  }

  static std::vector<std::string> Captions(HMENU bar) {
    std::vector<std::string> captions;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      char text[256] = {};
      GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      captions.push_back(text);
    }
    return captions;
  }

  // A menu's entries: "caption=id", "-" for a line, "caption(...)" for a popup.
  static std::string Entries(HMENU menu) {
    // Reads the menu back from Windows, not from the module, and calls itself for popups.
    std::string text;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char caption[256] = {};
      MENUITEMINFOA info = {};
      // Windows uses the size to tell which form of the structure it was given, so it must be set
      // before the call.
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
      info.dwTypeData = caption;
      info.cch = sizeof caption;
      GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
      text += i > 0 ? "," : "";
      if (info.fType & MFT_SEPARATOR) {
        text += "-";
      } else if (info.hSubMenu != nullptr) {
        text += std::string(caption) + "(" + Entries(info.hSubMenu) + ")";
      } else {
        text += std::string(caption) + "=" + std::to_string(info.wID);
      }
    }
    return text;
  }

  // The log's messages; every line carries today's date and ends with CR LF.
  std::vector<std::string> LogMessages() {
    std::vector<std::string> messages;
    // A log that does not exist gives no messages instead of an error.
    const std::string text = ReadFileText(logPath_).value_or("");
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "log line without CR LF";
      if (end == std::string::npos) break;
      const std::string line = text.substr(pos, end - pos);
      // The colons within the time have no blank after them, so the first colon with a blank ends
      // the stamp. A message may contain further ones.
      const std::size_t colon = line.find(": ");
      EXPECT_NE(colon, std::string::npos) << line;
      if (colon == std::string::npos) break;
      const std::string stamp = line.substr(0, colon);
      // Two dates are accepted, the one noted when the test began and the one now, so that a run
      // across midnight does not fail.
      EXPECT_TRUE(stamp.rfind(today_, 0) == 0 || stamp.rfind(Today(), 0) == 0) << stamp;
      // Asks for more than the date and one separator, that is, for a time after it.
      EXPECT_GT(stamp.size(), today_.size() + 1) << "no time in " << stamp;
      messages.push_back(line.substr(colon + 2));
      pos = end + 2;
    }
    return messages;
  }

  bool Logged(const std::string& message) {
    const auto messages = LogMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  BoxWatcher boxes_;  // first made, last gone: closes boxes throughout
  std::string today_ = Today();
  std::string folder_;
  std::string logPath_;
  std::unique_ptr<simhost::Host> host_;
  std::unique_ptr<simhost::LoadedModule> module_;
};

TEST_F(QuillbarModuleTest, StartLogsInOrderAndDetachGivesTheProcedureBack) {
  Load(WithLog(kExampleMenus));
  const std::string bin = BinFolder();
  // The menus are read and logged before Main-Begin, and the module attaches to the window after
  // Main-End. DllPath is the Modules folder beside the host program even though this copy was
  // loaded from the test's folder, which IniPath shows.
  std::vector<std::string> expected = {
      std::string(49, '-'),
      "Ini=" + folder_ + "Quillbar.ini",
      "FirstID=50700",
      "Menu ID=50700, Caption=&Tools",
      "Item ID=50701, Caption=Notes, Open=notepad.exe",
      "Item ID=50702, Caption=-, Open=",
      "Item ID=50703, Caption=Manual, Open=<$DEFPATH$>manual.pdf",
      "Item ID=50704, Caption=About, Open=!ABOUT",
      "Main-Begin",
      "HostApp=" + bin + "quillbar_module_tests.exe",
      "FS9Path=" + bin,
      "DllPath=" + bin + "Modules\\",
      "IniPath=" + folder_,
      "DefPath=" + folder_,
      "Main-End",
      "Attach-Begin",
      "Attach-End",
      "Module-Init",
  };
  EXPECT_EQ(LogMessages(), expected);
  PaintFrame();
  EXPECT_EQ(Captions(Bar()).size(), kHostMenus.size() + 1);
  // The module has put its own procedure in front of the recording one.
  EXPECT_NE(GetWindowLongPtrA(Window(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));

  // Choosing About logs the identifier with nothing after ": ", and shows the box.
  EXPECT_EQ(Command(50704), 0);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Quillbar");
  EXPECT_NE(boxes_.Boxes()[0].text.find("Quillbar"), std::string::npos);
  expected.push_back("Start 50704: ");

  module_.reset();
  expected.push_back("Module-Deinit");
  expected.push_back("Detach");
  EXPECT_EQ(LogMessages(), expected);
  EXPECT_EQ(GetWindowLongPtrA(Window(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
  PaintFrame();  // reaches the host's procedure, not the freed module
  EXPECT_EQ(Command(50701), 0);
  // 50701 belonged to the module until now and opened Notes; with the module gone the host
  // receives it.
  EXPECT_EQ(reachedHost, (std::vector<Reached>{{WM_COMMAND, 50701, 0}}));
  // The popup added earlier stays in the bar after unloading.
  EXPECT_EQ(Captions(Bar()).size(), kHostMenus.size() + 1);
}

TEST_F(QuillbarModuleTest, MenusJoinTheBarAtTheFramePaintOnce) {
  // The menus are ordered by their numbers, not by their place in the file: Menu0 stands last here
  // but is read first. Tools takes 50700 to 50704, Views 50705 and 50706, Single 50707.
  Load(WithLog("Menu1=Views\r\nMenu2=Single\r\n" + kExampleMenus +
               "[Views]\r\nCaption=&Views\r\nMenu0=>x;x.exe\r\n[Single]\r\nOpen=s.exe\r\n"));
  ASSERT_EQ(Captions(Bar()), kHostMenus) << "nothing is added before a frame paint";
  PaintFrame();
  std::vector<std::string> expected = kHostMenus;
  expected.push_back("&Tools");
  expected.push_back("Single");
  ASSERT_EQ(Captions(Bar()), expected);
  // The popup and its entries, and the single item as a command right in the bar.
  EXPECT_EQ(Entries(GetSubMenu(Bar(), 6)), "Notes=50701,-,Manual=50703,About=50704");
  EXPECT_EQ(GetSubMenu(Bar(), 7), nullptr);
  // &Views (50705, its entry 50706) is the host's caption and was not added.
  EXPECT_EQ(GetMenuItemID(Bar(), 7), 50707u);

  PaintFrame();
  PaintFrame();
  // Further paints must find the menus already there and add nothing.
  EXPECT_EQ(Captions(Bar()), expected);

  // The host builds a new bar: the menus come back at the next frame paint, &Views too now.
  HMENU fresh = CreateMenu();
  AppendMenuA(fresh, MF_STRING, 40100, "&File");
  HMENU old = Bar();
  // SetMenu does not destroy the bar it replaces, so the old one is kept in a variable and
  // destroyed afterwards, along with the popups in it.
  SetMenu(Window(), fresh);
  DestroyMenu(old);
  PaintFrame();
  EXPECT_EQ(Captions(Bar()), (std::vector<std::string>{"&File", "&Tools", "&Views", "Single"}));
  EXPECT_EQ(Entries(GetSubMenu(Bar(), 1)), "Notes=50701,-,Manual=50703,About=50704");
}

TEST_F(QuillbarModuleTest, ChosenItemStartsItsTargetThroughTheShell) {
  const std::string marker = BinFolder() + "quillbar_started.exe.started";
  // A marker left by an earlier run would end the wait below at once, whether or not the program
  // started.
  DeleteFileA(marker.c_str());
  Load(WithLog("Menu0=Run\r\n[Run]\r\nMenu0=>Started;<$fs9path$>quillbar_started.exe\r\n"));
  PaintFrame();
  EXPECT_EQ(Command(50701), 0);
  // The shell call returns before the started program has done its work, so the test waits for the
  // file, up to 20 seconds, while the host's messages keep running.
  EXPECT_TRUE(host_->pumpUntil([&] { return ReadFileText(marker).has_value(); }, 20000))
      << "waited 20 s for quillbar_started.exe to leave " << marker;
  EXPECT_TRUE(Logged("Start 50701: <$fs9path$>quillbar_started.exe"));
  EXPECT_TRUE(reachedHost.empty()) << "the host saw our command";
  EXPECT_TRUE(boxes_.Boxes().empty());
  DeleteFileA(marker.c_str());
}

TEST_F(QuillbarModuleTest, MessagesNotOursReachTheHostUnchanged) {
  Load(WithLog(kExampleMenus));
  PaintFrame();
  const WPARAM hostCommand = MAKEWPARAM(40001, 0);
  const WPARAM notification = MAKEWPARAM(40003, 1);
  // One past the last identifier of the example, which is 50704.
  const WPARAM pastOurs = 50705;
  EXPECT_EQ(Command(hostCommand), 0);
  EXPECT_EQ(Command(notification, 0x1234), 0);
  EXPECT_EQ(Command(pastOurs), 0);
  // The high half of wParam is not looked at: an accelerator for our identifier is ours.
  EXPECT_EQ(Command(MAKEWPARAM(50702, 1)), 0);
  EXPECT_EQ(SendMessageA(Window(), kProbeMessage, 7, 9), kProbeResult);
  // The command with 50702 is absent from the list: the module kept it. The others arrive with
  // both parameters untouched, in the order sent.
  EXPECT_EQ(reachedHost, (std::vector<Reached>{{WM_COMMAND, hostCommand, 0},
                                               {WM_COMMAND, notification, 0x1234},
                                               {WM_COMMAND, pastOurs, 0},
                                               {kProbeMessage, 7, 9}}));
  EXPECT_TRUE(Logged("Start 50702: "));
}

TEST_F(QuillbarModuleTest, MissingTargetIsLoggedWithoutABox) {
  // No frame is painted in this test: a command is recognised by its identifier, whether or not
  // the menu is in the bar yet.
  Load(WithLog("Menu0=Gone\r\n[Gone]\r\nOpen=<$INIPATH$>no such program.exe\r\n"));
  EXPECT_EQ(Command(50700), 0);
  const auto messages = LogMessages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "Start 50700: <$INIPATH$>no such program.exe");
  const std::string prefix = "ShellExecute-Error: ";
  ASSERT_EQ(messages.back().rfind(prefix, 0), 0u) << messages.back();
  const int code = std::stoi(messages.back().substr(prefix.size()));
  // Which code comes back is up to the system, so the test checks just the range that ShellExecute
  // uses for failures, 0 to 32.
  EXPECT_GE(code, 0);
  EXPECT_LE(code, 32);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(QuillbarModuleTest, WithoutIniFileEverythingPassesThrough) {
  Load("");
  PaintFrame();
  EXPECT_EQ(Captions(Bar()), kHostMenus);
  EXPECT_EQ(Command(50700), 0);
  EXPECT_EQ(reachedHost, (std::vector<Reached>{{WM_COMMAND, 50700, 0}}));
  // Unloaded before the folder is listed, so that anything written on detaching would show up as
  // well.
  module_.reset();
  // Nothing was written beside the module.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder_ + "*.*").c_str(), &found);
  std::vector<std::string> files;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(files, std::vector<std::string>{"Quillbar.dll"});
}

TEST_F(QuillbarModuleTest, ModuleNamedToolsReadsToolsIni) {
  Load(WithLog("Menu0=T\r\n[T]\r\nCaption=From Tools.ini\r\nOpen=t.exe\r\n"), "Tools.dll");
  EXPECT_TRUE(Logged("Ini=" + folder_ + "Tools.ini"));
  PaintFrame();
  EXPECT_EQ(Captions(Bar()).back(), "From Tools.ini");
}

TEST_F(QuillbarModuleTest, NoHostWindowShowsTheErrorBox) {
  // Replaces the host made in SetUp by one without windows, so the module finds nothing to attach
  // to.
  StartHost(false);
  Load(WithLog(kExampleMenus));
  const auto boxes = boxes_.Boxes();
  // The box appears while the module is loading. The watcher closes it, which lets the load
  // finish, so it is already recorded here.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Quillbar");
  EXPECT_EQ(boxes[0].text, "ERROR: FS window not found!");
  const auto messages = LogMessages();
  ASSERT_GE(messages.size(), 4u);
  // The start carries on after the error: Attach-End and Module-Init still follow.
  EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()),
            (std::vector<std::string>{"Attach-Begin", "ERROR: FS window not found!", "Attach-End",
                                      "Module-Init"}));
}

// Takes the place of CreatePopupMenu and has the same signature and calling convention. It sets
// the last error as a failing system call would.
HMENU WINAPI NoPopupMenu() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// A popup that cannot be made fails at every frame paint, and the warning box's own message
// loop paints the frame again: one box and one log line, and the host draws every frame.
TEST_F(QuillbarModuleTest, LastingFaultAtFramePaintWarnsOnceAndTheHostDrawsOn) {
  Load(WithLog(kExampleMenus));
  // Redirects the import of the loaded module, so this program and the host still get the real
  // function.
  ASSERT_TRUE(simhost::replaceImport(module_->library(), "CreatePopupMenu",
                                     reinterpret_cast<void*>(&NoPopupMenu)));
  for (int paint = 1; paint <= 5; ++paint) {
    const int before = hostFramePaints;
    PaintFrame();
    // Greater than, not exactly one more, because the warning box may cause extra frame paints
    // during the first round.
    EXPECT_GT(hostFramePaints, before) << "frame paint " << paint << " never reached the host";
  }
  const std::string error = "ERROR: CreatePopupMenu failed";
  const auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Quillbar");
  EXPECT_EQ(boxes[0].text, error);
  const auto messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), error), 1);
  // Five failed merges must leave no half-built menu behind.
  EXPECT_EQ(Captions(Bar()), kHostMenus);

  // Popups can be made again: the next paint adds the menu, and nothing more is shown.
  ASSERT_TRUE(simhost::replaceImport(module_->library(), "CreatePopupMenu",
                                     reinterpret_cast<void*>(&CreatePopupMenu)));
  PaintFrame();
  EXPECT_EQ(Captions(Bar()).back(), "&Tools");
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

TEST_F(QuillbarModuleTest, OddIniFilesNeverHurtTheHost) {
  // Short enough for the 256-byte buffer in Captions, so it is read back whole and a second copy
  // in the bar would be noticed.
  const std::string longCaption(200, 'L');
  // Among the rows, the first has a chain that returns to A and an entry that reloads the menus.
  // With a first identifier of 65534, A takes that number and B 65535, so the entry b would need
  // 65536.
  const std::string cases[] = {
      WithLog("Menu0=A\r\n[A]\r\nMenu0=B\r\n[B]\r\nMenu0=A\r\nMenu1=>x;!reload\r\n"),
      WithLog("Menu0=Main\r\n"),
      WithLog("Menu0=Long\r\n[Long]\r\nCaption=" + longCaption + "\r\nMenu0=>a\r\n"),
      WithLog("FirstID=65534\r\nMenu0=A\r\nMenu1=B\r\n[A]\r\n[B]\r\nMenu0=>b\r\n"),
      WithLog("Menu0=\x01\xFF[\r\n[\x01\xFF[]\r\nMenu0=>\xFF;\r\nMenu1=>;\r\n"),
      std::string("\0\0[Main]\0\r\nMenu0=\0", 20),
  };
  for (const std::string& ini : cases) {
    SCOPED_TRACE(ini);
    // A fresh host for each row, so menus left by the row before cannot hide or cause a duplicate.
    StartHost(true);
    Load(ini);
    // The second round paints after the commands of the first, when a chosen reload has rebuilt
    // the menus; they must not be added again.
    for (int round = 0; round < 2; ++round) {
      PaintFrame();
      // Covers ten numbers below the default first identifier and twenty from it on. In the first
      // row 50703 is the reload entry, after A, B and the inner A.
      for (WPARAM id = 50690; id < 50720; ++id) Command(id);
      // Reaches the top of the range for the row that starts at 65534. 65535 is the largest number
      // the low half of wParam can hold.
      for (WPARAM id = 65530; id <= 65535; ++id) Command(id);
    }
    const auto captions = Captions(Bar());
    ASSERT_GE(captions.size(), kHostMenus.size());
    // Every menu is in the bar once at most, the long caption too.
    EXPECT_EQ(std::set<std::string>(captions.begin(), captions.end()).size(), captions.size())
        << ::testing::PrintToString(captions);
    EXPECT_TRUE(boxes_.Boxes().empty());
    module_.reset();
  }
}

}  // namespace
