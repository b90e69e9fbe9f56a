// One link session of the director (open, one 4-byte read, process, close) against the same
// system calls written as a bare sequence, in the same run, with the stand-in's windows as the
// host and TableServer as the server. Prints both times, their ratio and the number of top-level
// windows, since opening a session walks them.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "director/startup_win.h"
#include "link/protocol/request_block.h"
#include "link/standin/table_server_win.h"
#include "simhost/host.h"

namespace {

// Where bareSession leaves the four bytes it read. main sets it to 0 before each call, so a 1337
// left by the call before cannot pass for a fresh answer.
std::int32_t bareValue = 0;

std::string titleOf(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  // One byte more than the title, for the terminator GetWindowTextA writes. The resize then cuts
  // to the count it returns, which leaves the terminator out: a 5-character title takes 6 bytes
  // and ends as 5.
  std::string title(static_cast<std::size_t>(length) + 1, '\0');
  title.resize(static_cast<std::size_t>(GetWindowTextA(window, title.data(), length + 1)));
  return title;
}

// Sets the caller's bool when a title holds both " - " and "00" and never clears it, so one
// matching child is enough. Returning TRUE keeps the walk going even after a match.
BOOL CALLBACK visitChild(HWND child, LPARAM found) {
  const std::string title = titleOf(child);
  if (title.find(" - ") != std::string::npos && title.find("00") != std::string::npos) {
    *reinterpret_cast<bool*>(found) = true;
  }
  return TRUE;
}

BOOL CALLBACK countWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// The session's system calls without the session's bookkeeping.
bool bareSession(HWND anyTopLevel) {
  bool host = false;
  // Walks down from the top of the window order and ends at the first title with all three words,
  // so the cost grows with the windows lying above the host's.
  for (HWND w = GetWindow(anyTopLevel, GW_HWNDFIRST); w != nullptr && !host;
       w = GetWindow(w, GW_HWNDNEXT)) {
    const std::string title = titleOf(w);
    host = title.find("Microsoft") != std::string::npos &&
           title.find("Flight") != std::string::npos &&
           title.find("Simulator") != std::string::npos;
  }
  bool view = false;
  EnumChildWindows(GetForegroundWindow(), visitChild, reinterpret_cast<LPARAM>(&view));
  if (!host || !view) return false;
  HWND server = FindWindowA(protocol::kServerSearchClass, nullptr);
  const UINT message = RegisterWindowMessageA(protocol::kCallMessageName);
  const std::string name = protocol::blockName(GetCurrentProcessId());
  const ATOM atom = GlobalAddAtomA(name.c_str());
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      protocol::kBlockSize, name.c_str());
  auto* block = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  // Six 32-bit words: the answer is word 4, at byte 16, where the copy after the send picks it up,
  // and the end mark is word 5, at byte 20.
  const std::uint32_t record[] = {1, 0x0574, 4, 0, 0, 0};  // read, answer, end mark
  std::memcpy(block, record, sizeof record);
  DWORD_PTR answer = 0;
  // The atom carries the block's name to the server, so atom and mapping are released only after
  // the send returns. An answer other than 1 makes the sequence count as failed.
  SendMessageTimeoutA(server, message, atom, 0, SMTO_BLOCK, 2000, &answer);
  std::memcpy(&bareValue, block + 16, 4);
  GlobalDeleteAtom(atom);
  UnmapViewOfFile(block);
  CloseHandle(mapping);
  return answer == 1;
}

}  // namespace

int main() {
  simhost::Host host;
  linkstandin::TableServer server;
  // The value's bytes, lowest first: 0x39 + 0x05 * 256 = 57 + 1280 = 1337, which both loops below
  // expect.
  server.serve(0x0574, {0x39, 0x05, 0, 0});
  // bareSession looks for the view among the children of the foreground window, so with another
  // window in front it would return false.
  if (!host.bringToFront()) {
    std::fprintf(stderr, "the stand-in's window did not come to the front\n");
    return 1;
  }
  director::Director& director = director::theDirector();
  constexpr int kRounds = 5;
  constexpr int kSessions = 200;
  using Clock = std::chrono::steady_clock;
  double sessionSeconds = 0, bareSeconds = 0;
  // The two kinds take turns, 200 sessions each a round, so a slow spell of the machine is less
  // likely to fall on one alone. Over 5 rounds each sum covers 1000.
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < kSessions; ++i) {
      std::int32_t value = 0;
      const linkclient::LinkRecord read = {linkclient::LinkRecord::Kind::Read, 0x0574, 4, &value};
      if (!director.link.exchange({&read, 1}).answered || value != 1337) {
        std::fprintf(stderr, "session read %d, result %d\n", value, director.link.linkResult);
        return 1;
      }
    }
    sessionSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kSessions; ++i) {
      bareValue = 0;
      if (!bareSession(host.mainWindow()) || bareValue != 1337) {
        std::fprintf(stderr, "bare sequence failed\n");
        return 1;
      }
    }
    bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  int windows = 0;
  EnumWindows(countWindow, reinterpret_cast<LPARAM>(&windows));
  const int total = kRounds * kSessions;
  std::printf("link session (open, 4-byte read, process, close): %.1f us\n",
              sessionSeconds / total * 1e6);
  std::printf("bare system call sequence:                         %.1f us\n",
              bareSeconds / total * 1e6);
  std::printf("ratio: %.2f; all %d sessions and %d bare sequences read the value\n",
              sessionSeconds / bareSeconds, total, total);
  std::printf("top-level windows walked: %d\n", windows);
  return 0;
}
