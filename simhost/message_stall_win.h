// A host whose window thread is busy when a message arrives: another module's hook, or the
// simulator loading scenery. fs9.exe's "--stall-on-message NAME MS" makes its window thread sleep
// MS milliseconds on receipt of the first message registered under NAME, before any window
// procedure sees it; with "forever" in place of MS it never goes on (a hung simulator, which
// only ending its process ends).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace simhost {

struct StallOption {
  std::string messageName;  // empty: no stall
  DWORD milliseconds = 0;   // INFINITE: forever
};
// False, with a one-line reason, when the option is incomplete. Other arguments are left alone.
bool parseStallOption(const std::vector<std::string>& args, StallOption& option,
                      std::string& error);

// A hook on the calling thread's sent messages; one at a time per process. The stall is logged
// to the host as "messageStall(MS)" when it begins and "messageStallOver()" when it ends.
class MessageStall {
 public:
  explicit MessageStall(const StallOption& option);
  ~MessageStall();
  MessageStall(const MessageStall&) = delete;
  MessageStall& operator=(const MessageStall&) = delete;

 private:
  static LRESULT CALLBACK onCallWindowProc(int code, WPARAM wParam, LPARAM lParam);

  UINT message_ = 0;
  DWORD milliseconds_ = 0;
  bool stalled_ = false;
  HHOOK hook_ = nullptr;
};

}  // namespace simhost
