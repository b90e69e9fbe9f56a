#include "simhost/child_process_win.h"

namespace simhost {

namespace {

struct WindowSearch {
  DWORD processId;
  const char* className;
  const std::function<bool(HWND)>& accept;
  HWND found;
};

BOOL CALLBACK visitTopLevel(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  if ((search.processId != 0 && owner != search.processId) ||
      lstrcmpiA(className, search.className) != 0 || (search.accept && !search.accept(window))) {
    return TRUE;
  }
  search.found = window;
  return FALSE;
}

}  // namespace

std::string ChildProcess::start(const std::string& commandLine, const ChildOptions& options) {
  if (process_ != nullptr) return "a child runs already";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  const bool redirected = options.output != nullptr || options.error != nullptr;
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.input;
    startup.hStdOutput = options.output;
    startup.hStdError = options.error;
  }
  // CreateProcessA takes the command line as a writable buffer, so it gets a copy.
  std::string line = commandLine;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, redirected ? TRUE : FALSE,
                      redirected ? CREATE_NO_WINDOW : 0, nullptr,
                      options.folder.empty() ? nullptr : options.folder.c_str(), &startup,
                      &started)) {
    return "CreateProcessA(" + commandLine + ") failed with " + std::to_string(GetLastError());
  }
  // Only the process handle is kept. While it is open, Windows does not give the id to another
  // process, so id_ stays valid for window searches.
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  id_ = started.dwProcessId;
  return {};
}

bool ChildProcess::adopt(DWORD processId) {
  if (process_ != nullptr) return false;
  process_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  id_ = process_ != nullptr ? processId : 0;
  return process_ != nullptr;
}

// A limit of 0 only polls, which is how ended() uses it. A timeout and a failed wait both give
// false.
bool ChildProcess::waitForEnd(DWORD limitMs) const {
  return process_ != nullptr && WaitForSingleObject(process_, limitMs) == WAIT_OBJECT_0;
}

bool ChildProcess::waitForEndDispatching(DWORD limitMs,
                                         const std::function<void()>& meanwhile) const {
  if (process_ == nullptr) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (meanwhile) meanwhile();
    if (ended()) return true;
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start >= limitMs) return false;
    MsgWaitForMultipleObjects(1, &process_, FALSE, 10, QS_ALLINPUT);
  }
}

DWORD ChildProcess::exitCode() const {
  DWORD code = ~DWORD{0};
  // The end is checked first because GetExitCodeProcess also succeeds for a running process, with
  // 259 as its code.
  if (!ended() || !GetExitCodeProcess(process_, &code)) return ~DWORD{0};
  return code;
}

HWND findWindowOf(DWORD processId, const char* className, const std::function<bool(HWND)>& accept) {
  WindowSearch search{processId, className, accept, nullptr};
  EnumWindows(visitTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ChildProcess::window(const char* className) const {
  return process_ != nullptr ? findWindowOf(id_, className) : nullptr;
}

void ChildProcess::stop(UINT exitCode, DWORD limitMs) {
  if (process_ == nullptr) return;
  if (!ended()) {
    TerminateProcess(process_, exitCode);
    // TerminateProcess only requests the end, hence the wait. The handle is closed afterwards even
    // if the limit passes first.
    WaitForSingleObject(process_, limitMs);
  }
  CloseHandle(process_);
  process_ = nullptr;
  id_ = 0;
}

}  // namespace simhost
