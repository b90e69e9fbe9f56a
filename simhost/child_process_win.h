// A program started as a child process: the one launcher of the tests, the benchmarks and the
// demo, for the stand-in host and every other program they run. Every wait has a bound; a child
// still running when its owner lets go of it is ended.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

namespace simhost {

struct ChildOptions {
  // The child's working folder; empty: this program's.
  std::string folder;
  // Inheritable handles that become the child's standard input, output and error; a child with
  // its output taken gets no console window.
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;

  static ChildOptions inFolder(std::string folder) {
    ChildOptions options;
    options.folder = std::move(folder);
    return options;
  }
  static ChildOptions withOutput(HANDLE output, HANDLE error) {
    ChildOptions options;
    options.output = output;
    options.error = error;
    return options;
  }
};

// The top-level window of a class (its name in any case, as Windows compares class names) that
// belongs to a process (0: any process), or nullptr; with `accept`, the first it accepts.
HWND findWindowOf(DWORD processId, const char* className,
                  const std::function<bool(HWND)>& accept = {});

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(kStoppedExitCode, kStopLimitMs); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  static constexpr UINT kStoppedExitCode = 99;
  static constexpr DWORD kStopLimitMs = 10000;

  // Starts `commandLine`. Empty when it started, else what went wrong.
  std::string start(const std::string& commandLine, const ChildOptions& options = {});
  // Takes over a process that another program started.
  bool adopt(DWORD processId);
  bool started() const { return process_ != nullptr; }
  HANDLE handle() const { return process_; }
  DWORD id() const { return id_; }

  bool ended() const { return waitForEnd(0); }
  bool waitForEnd(DWORD limitMs) const;
  // Waits while dispatching this thread's messages, for a child that calls windows of this
  // thread; `meanwhile` runs at every turn, at least every 10 ms.
  bool waitForEndDispatching(DWORD limitMs, const std::function<void()>& meanwhile = {}) const;
  // ~0 while it runs or when it never started.
  DWORD exitCode() const;
  // The child's top-level window of that class, or nullptr.
  HWND window(const char* className) const;

  // Ends it by force when it still runs, waits at most `limitMs` for the end and lets go of it.
  void stop(UINT exitCode, DWORD limitMs);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

}  // namespace simhost
