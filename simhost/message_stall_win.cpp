/*
 * Turns a command-line option into a single pause of the thread that builds the MessageStall. The
 * constructor registers the message name and hooks that thread; the hook compares sent messages
 * with the registered number and sleeps on the first match. A hook callback gets no object
 * pointer, so g_stall carries the instance to it.
 */
#include "simhost/message_stall_win.h"

#include <cstdlib>

#include "simhost/host.h"

namespace simhost {
namespace {

MessageStall* g_stall = nullptr;

}  // namespace

bool parseStallOption(const std::vector<std::string>& args, StallOption& option,
                      std::string& error) {
  option = StallOption{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--stall-on-message") continue;
    char* end = nullptr;
    const bool forever = i + 2 < args.size() && args[i + 2] == "forever";
    const unsigned long milliseconds =
        i + 2 < args.size() && !forever ? std::strtoul(args[i + 2].c_str(), &end, 10) : 0;
    // An overflowing number is refused too: strtoul then returns ULONG_MAX, which equals INFINITE
    // on Windows. With forever, end stays null and must not be read, hence the test of forever
    // first.
    if (i + 2 >= args.size() || args[i + 1].empty() ||
        (!forever && (*end != '\0' || milliseconds == 0 || milliseconds >= INFINITE))) {
      error = "--stall-on-message needs a message name and milliseconds above 0, or forever";
      return false;
    }
    option.messageName = args[i + 1];
    option.milliseconds = forever ? INFINITE : milliseconds;
    i += 2;
  }
  return true;
}

MessageStall::MessageStall(const StallOption& option) : milliseconds_(option.milliseconds) {
  if (option.messageName.empty() || g_stall != nullptr) return;
  message_ = RegisterWindowMessageA(option.messageName.c_str());
  g_stall = this;
  hook_ = SetWindowsHookExA(WH_CALLWNDPROC, onCallWindowProc, nullptr, GetCurrentThreadId());
}

MessageStall::~MessageStall() {
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  if (g_stall == this) g_stall = nullptr;
}

LRESULT CALLBACK MessageStall::onCallWindowProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  MessageStall* stall = g_stall;
  if (code == HC_ACTION && stall != nullptr && !stall->stalled_ && stall->message_ != 0 &&
      sent->message == stall->message_) {
    // Set before the sleep, so later messages of this kind pass at once. With INFINITE the Sleep
    // never returns and the closing log entry is not written.
    stall->stalled_ = true;
    if (Host* host = Host::current()) host->log("messageStall", {stall->milliseconds_});
    Sleep(stall->milliseconds_);
    if (Host* host = Host::current()) host->log("messageStallOver", {});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace simhost
