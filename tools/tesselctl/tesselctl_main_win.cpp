// tesselctl: reads, writes, watches and sends blocks of offsets through a running Tessel, as
// any link client does. Everything but the sessions and the console lives in tesselctl.cpp.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "director/host_windows_win.h"
#include "link/client/link_system_win.h"
#include "tools/tesselctl/tesselctl.h"

namespace tesselctl {
namespace {

// A read's destination travels in the block as a 32-bit address: the answers land in the
// program's image, which lies below 4 GiB in every build.
std::uint8_t answers[protocol::kBlockSize];

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  SetEvent(stopEvent);
  return TRUE;
}

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "tesselctl: %s\n", message.c_str());
  return code;
}

std::string withCode(std::int32_t result, bool fromOpen) {
  return "linkResult " + std::to_string(result) + " (" + linkResultMeaning(result, fromOpen) + ")";
}

// One session, the records as one block; the reads' answers packed into `answers`.
int exchange(const std::vector<Record>& records) {
  linkclient::WindowsLinkSystem system;
  director::HostMainWindowGate gate;
  linkclient::LinkSession session(system, gate);
  std::int32_t result = linkclient::kLinkOk;
  if (!session.linkOpen(result)) {
    if (!gate.found()) {
      return fail(kExitNoHost, "no host running: no Flight Simulator main window was found");
    }
    if (result == linkclient::kNoServer) {
      return fail(kExitNoServer,
                  "no server: Tessel is not loaded in the host (no Tessel window was found)");
    }
    return fail(kExitLinkFailed, "no link session: " + withCode(result, true));
  }
  std::memset(answers, 0, sizeof answers);
  std::uint32_t position = 0;
  for (const Record& record : records) {
    bool queued = false;
    if (record.write) {
      const std::vector<std::uint8_t> bytes = writeBytes(record);
      queued = session.linkQueueWrite(record.offset, record.size, bytes.data(), result);
    } else {
      queued = session.linkQueueRead(record.offset, record.size, answers + position, result);
      position += record.size;
    }
    if (!queued) return fail(kExitRefused, "record not queued: " + withCode(result, false));
  }
  result = linkclient::kLinkOk;
  if (!session.linkProcess(result)) {
    if (result == linkclient::kLinkOk) {
      return fail(kExitRefused, "block refused: the answered block could not be walked");
    }
    return fail(kExitRefused, "block refused: " + withCode(result, false));
  }
  return kExitOk;
}

int printAnswers(const std::vector<Record>& records) {
  const int code = exchange(records);
  if (code != kExitOk) return code;
  for (const std::string& line : answerLines(records, answers)) std::printf("%s\n", line.c_str());
  return kExitOk;
}

int watch(const Command& command) {
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  const DWORD start = GetTickCount();
  for (std::uint64_t line = 0; command.count == 0 || line < command.count; ++line) {
    // Each line is due at its own multiple of the interval, so slow exchanges do not drift.
    const std::uint64_t due = line * command.intervalMs;
    const std::uint64_t now = GetTickCount() - start;
    const DWORD wait = due > now ? static_cast<DWORD>(due - now) : 0;
    if (WaitForSingleObject(stopEvent, wait) == WAIT_OBJECT_0) break;
    const std::uint64_t elapsed = GetTickCount() - start;
    const int code = exchange(command.records);
    if (code != kExitOk) return code;
    std::printf("%s\n", watchLine(elapsed, command.records, answers).c_str());
    std::fflush(stdout);
  }
  return kExitOk;
}

// Block files are a few lines; anything this large is not one.
constexpr std::streamsize kMaxBlockFileSize = 1 << 20;

int runFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return fail(kExitBadArguments, "cannot read the block file " + path);
  if (file.tellg() > kMaxBlockFileSize) {
    return fail(kExitBadArguments, path + " is larger than 1 MiB: no block file");
  }
  file.seekg(0);
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return fail(kExitBadArguments, "cannot read the block file " + path);
  const ParsedBlock block = parseBlockFile(text.str());
  if (!block.ok()) {
    const std::string where =
        block.errorLine > 0 ? path + ":" + std::to_string(block.errorLine) : path;
    return fail(kExitBadArguments, where + ": " + block.error);
  }
  return printAnswers(block.records);
}

}  // namespace
}  // namespace tesselctl

int main(int argc, char** argv) {
  using namespace tesselctl;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedArguments parsed = parseArguments(args);
  if (!parsed.ok()) {
    return fail(kExitBadArguments, parsed.error + " (tesselctl --help shows the usage)");
  }
  const Command& command = parsed.command;
  switch (command.verb) {
    case Verb::Help: std::fputs(kUsage, stdout); return args.empty() ? kExitBadArguments : kExitOk;
    case Verb::Read:
    case Verb::Write: return printAnswers(command.records);
    case Verb::Watch: return watch(command);
    case Verb::Run: return runFile(command.file);
  }
  return kExitBadArguments;
}
