// The Windows system calls of a session against a window of this test on a thread of its own:
// what each call came to is told by the error read right after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "link/client/link_system_win.h"

namespace linkclient {
namespace {

using CallOutcome = LinkSystem::CallOutcome;

constexpr DWORD kWaitLimitMs = 60000;
constexpr UINT kCallMessage = WM_APP + 7;
constexpr LRESULT kCallAnswer = 1;

LRESULT CALLBACK answerCalls(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallMessage) return kCallAnswer;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A window whose thread takes no message until it is let go, as a host that hangs.
class StuckWindow {
 public:
  StuckWindow() {
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, made] {
      WNDCLASSA windowClass = {};
      windowClass.lpfnWndProc = answerCalls;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.lpszClassName = "LinkSystemTestWindow";
      RegisterClassA(&windowClass);
      window_ = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      SetEvent(made);
      WaitForSingleObject(letGo_, kWaitLimitMs);
      MSG message;
      while (!closing_ && GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
      DestroyWindow(window_);
    });
    WaitForSingleObject(made, kWaitLimitMs);
    CloseHandle(made);
  }
  ~StuckWindow() {
    close();
    CloseHandle(letGo_);
  }
  void letGo() { SetEvent(letGo_); }
  // Destroys the window and ends its thread.
  void close() {
    if (!thread_.joinable()) return;
    closing_ = true;
    letGo();
    PostMessageA(window_, WM_NULL, 0, 0);
    thread_.join();
  }
  std::uintptr_t handle() const { return reinterpret_cast<std::uintptr_t>(window_); }

 private:
  HWND window_ = nullptr;
  HANDLE letGo_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

TEST(WindowsLinkSystem, CallsAreAnsweredTimedOutOrNotDelivered) {
  WindowsLinkSystem system;
  StuckWindow window;
  const LinkSystem::CallResult stuck = system.sendCall(window.handle(), kCallMessage, 0, 50);
  EXPECT_EQ(stuck.outcome, CallOutcome::TimedOut) << "error " << stuck.error;
  EXPECT_EQ(system.probeWindow(window.handle(), 50), CallOutcome::TimedOut);

  // A thread that has taken no message for a while counts as hung until it takes one again:
  // the call waits for that, a probe sent in the meantime would be turned back at once.
  window.letGo();
  const LinkSystem::CallResult answered =
      system.sendCall(window.handle(), kCallMessage, 0, kWaitLimitMs);
  EXPECT_EQ(answered.outcome, CallOutcome::Answered);
  EXPECT_EQ(answered.answer, static_cast<std::uintptr_t>(kCallAnswer));
  EXPECT_EQ(system.probeWindow(window.handle(), kWaitLimitMs), CallOutcome::Answered);

  window.close();
  const LinkSystem::CallResult gone = system.sendCall(window.handle(), kCallMessage, 0, 50);
  EXPECT_EQ(gone.outcome, CallOutcome::NotDelivered);
  EXPECT_EQ(gone.error, static_cast<std::uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(system.probeWindow(window.handle(), 50), CallOutcome::NotDelivered);
}

TEST(WindowsLinkSystem, AnAtomIsFoundByItsNameUntilDeleted) {
  WindowsLinkSystem system;
  const std::string name = "Tessel:Call:LinkSystemTest:1";
  EXPECT_FALSE(system.atomExists(name));
  const std::uint16_t atom = system.addAtom(name);
  ASSERT_NE(atom, 0);
  EXPECT_TRUE(system.atomExists(name));
  system.deleteAtom(atom);
  EXPECT_FALSE(system.atomExists(name));
}

}  // namespace
}  // namespace linkclient
