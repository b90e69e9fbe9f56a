// tesselctl: reads, writes, watches and sends blocks of offsets through a running Tessel, over
// TesselClient.dll as any client program does. Everything but the sessions and the console
// lives in tesselctl.cpp.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/client/host_window_win.h"
#include "link/protocol/request_block.h"
#include "link/tesselclient/tessel_client.h"
#include "tools/tesselctl/tesselctl.h"

namespace tesselctl {
namespace {

// The reads' answers of one block, packed in the order of the records.
std::uint8_t answers[protocol::kBlockSize];

// At file scope because Windows passes the console handler nothing but the event type. watch()
// creates it before installing the handler.
HANDLE stopEvent = nullptr;

// Windows runs this on a thread of its own, so it only signals the event and leaves closing the
// session to the watch loop. FALSE hands other event types to the next handler.
BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  SetEvent(stopEvent);
  return TRUE;
}

// Hands the code back so that callers can report and return in one statement. Messages go to
// stderr and leave stdout to the answers.
int fail(int code, const std::string& message) {
  std::fprintf(stderr, "tesselctl: %s\n", message.c_str());
  return code;
}

std::string withCode(int code) {
  return "result " + std::to_string(code) + " (" + tessel_error_text(code) + ")";
}

// The run's one session: every exchange of a watch goes over it.
int openSession(TesselSession& session) {
  const int code = tessel_open(&session);
  if (code == TESSEL_OK) return kExitOk;
  if (code == TESSEL_ERR_NO_SERVER) {
    // The client reports the same error whether the host is absent or runs without the server, so
    // looking for the host's window decides between the two exit codes.
    if (!linkclient::hostMainWindowExists()) {
      return fail(kExitNoHost, "no host running: no Flight Simulator main window was found");
    }
    return fail(kExitNoServer,
                "no server: Tessel is not loaded in the host (no Tessel window was found)");
  }
  return fail(kExitLinkFailed, "no link session: " + withCode(code));
}

// The records as one block; the reads' answers packed into `answers`.
int exchange(TesselSession session, const std::vector<Record>& records) {
  // Clears the previous exchange's answers, since a watch uses this one buffer again for each
  // line.
  std::memset(answers, 0, sizeof answers);
  std::uint32_t position = 0;
  for (const Record& record : records) {
    int code = TESSEL_OK;
    if (record.write) {
      const std::vector<std::uint8_t> bytes = linkvalues::writeBytes(record);
      code = tessel_queue_write(session, record.offset, record.size, bytes.data());
    } else {
      code = tessel_queue_read(session, record.offset, record.size, answers + position);
      // Only reads take space, which gives the packing that answerLines and watchLine expect.
      position += record.size;
    }
    // One record that cannot be queued ends the exchange before tessel_process, so the block is
    // not processed without it.
    if (code != TESSEL_OK) return fail(kExitRefused, "record not queued: " + withCode(code));
  }
  const int code = tessel_process(session);
  // The server was there when the session opened, so its loss gets the no-server exit code rather
  // than the refused one.
  if (code == TESSEL_ERR_SERVER_GONE) {
    return fail(kExitNoServer, "no server: the host quit (" + withCode(code) + ")");
  }
  if (code != TESSEL_OK) return fail(kExitRefused, "block refused: " + withCode(code));
  return kExitOk;
}

int printAnswers(const std::vector<Record>& records) {
  TesselSession session = 0;
  int code = openSession(session);
  if (code == kExitOk) code = exchange(session, records);
  // Runs whether or not the exchange worked, ahead of the early return. The answers stay readable
  // afterwards because they lie in a static buffer.
  tessel_close(session);
  if (code != kExitOk) return code;
  for (const std::string& line : answerLines(records, answers)) std::printf("%s\n", line.c_str());
  return kExitOk;
}

int watch(const Command& command) {
  // Manual reset, so once signalled it stays set and a stop that arrives during an exchange is
  // still seen at the next wait.
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  TesselSession session = 0;
  if (const int code = openSession(session); code != kExitOk) return code;
  const DWORD start = GetTickCount();
  int code = kExitOk;
  for (std::uint64_t line = 0; command.count == 0 || line < command.count; ++line) {
    // Each line is due at its own multiple of the interval, so slow exchanges do not drift.
    const std::uint64_t due = line * command.intervalMs;
    const std::uint64_t now = GetTickCount() - start;
    const DWORD wait = due > now ? static_cast<DWORD>(due - now) : 0;
    // Serves as both the pause and the stop check, so Ctrl+C ends a long interval immediately.
    // Even a wait of 0 looks at the event. Stopping this way keeps the exit code at 0.
    if (WaitForSingleObject(stopEvent, wait) == WAIT_OBJECT_0) break;
    // Taken before the exchange, so the printed time is when the values were asked for, not when
    // they came.
    const std::uint64_t elapsed = GetTickCount() - start;
    code = exchange(session, command.records);
    if (code != kExitOk) break;
    std::printf("%s\n", watchLine(elapsed, command.records, answers).c_str());
    // Output to a pipe or file is buffered, and without this the lines would show up late and in
    // bunches.
    std::fflush(stdout);
  }
  tessel_close(session);
  return code;
}

// Block files are a few lines; anything this large is not one.
constexpr std::streamsize kMaxBlockFileSize = 1 << 20;

int runFile(const std::string& path) {
  // Opened at its end so that tellg gives the size before anything is read. Binary mode leaves
  // carriage returns in, and parseBlockFile removes them.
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
    // Asking for help succeeds, but running without arguments prints the same text and returns the
    // bad-arguments code.
    case Verb::Help: std::fputs(kUsage, stdout); return args.empty() ? kExitBadArguments : kExitOk;
    case Verb::Read:
    case Verb::Write: return printAnswers(command.records);
    case Verb::Watch: return watch(command);
    case Verb::Run: return runFile(command.file);
  }
  return kExitBadArguments;
}
