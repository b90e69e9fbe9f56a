// glimra loaded into the host stand-in (this program, version 9.1): real messages posted to a
// view window of this thread pass the module's hook and show up as logged host calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/address32.h"
#include "mouseview/mouse_view.h"
#include "simhost/host.h"

namespace {

using hostmodule::HostAddress;
using Calls = std::vector<std::string>;

// Takes this thread's posted messages as the host's loop does, but leaves real input in the
// queue: the pointer under Xvfb must not add moves of its own to a test's drag.
void pumpPosted() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Pumps as pumpPosted does until the window's leave notice has passed, at most `timeoutMs`.
bool pumpUntilLeaveNotice(HWND window, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
      if (message.message == WM_MOUSELEAVE && message.hwnd == window) return true;
    }
    if (GetTickCount() - start >= timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE | QS_TIMER);
  }
}

class GlimraModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module = host.loadModule("glimra.dll");
    ASSERT_NE(module, nullptr) << "glimra.dll must lie beside the test program";
    startCalls = host.callTexts();
    host.clearCalls();
    view = host.viewWindow(0);
    window = std::to_string(host.viewWindowRecord(0));
    // The pointer rests over the view window, so the leave notice asked for at a press comes
    // only when a test posts it.
    RECT area;
    GetWindowRect(view, &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  }

  void setKind(std::size_t index, std::int32_t kind) {
    hostmodule::storeField(host.viewRecord(index), hostmodule::viewRecord::kViewKind, kind);
  }
  void post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    ASSERT_TRUE(PostMessageA(view, message, wParam, lParam)) << std::hex << message;
  }
  void postMove(int x, int y) { post(WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(x, y)); }
  void startDrag() {
    post(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    postMove(10, 10);
    postMove(30, 40);
    pumpPosted();
    ASSERT_EQ(host.callTexts(),
              (Calls{"panView(" + window + ", 90)", "panView(" + window + ", 180)"}));
    host.clearCalls();
  }
  std::string pan(int degrees) const {
    return "panView(" + window + ", " + std::to_string(degrees) + ")";
  }

  simhost::Host host;
  std::unique_ptr<simhost::LoadedModule> module;
  Calls startCalls;
  HWND view = nullptr;
  std::string window;
};

TEST_F(GlimraModule, StartRegistersAddsTheHandlerAndHooks) {
  EXPECT_EQ(startCalls, (Calls{"moduleInit(9098)", "registerModule(9098)", "queryHostValues()",
                               "queryHostText()", "addEventHandler(16)"}));
  EXPECT_EQ(host.handlerCount(16), 1u);
}

TEST_F(GlimraModule, MiddleButtonDragRightAndDownPansNinetyAndOneEighty) {
  setKind(0, 2);
  startDrag();
  post(WM_MBUTTONUP, 0, MAKELPARAM(30, 40));
  postMove(60, 70);
  pumpPosted();
  EXPECT_EQ(host.callTexts(), Calls{}) << "a move after the release";
}

TEST_F(GlimraModule, EachEndOfADragStopsThePanning) {
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"leaving the window", [this] { post(WM_MOUSELEAVE); }},
      {"event 353", [this] { host.fireEvent(16, 353, nullptr); }},
      {"event 352 for a view of kind 3",
       [this] {
         setKind(1, 3);
         host.fireEvent(16, 352, address32::to<void>(host.viewRecord(1)));
       }},
  };
  setKind(0, 4);
  for (const Case& c : cases) {
    startDrag();
    c.end();
    postMove(90, 90);
    pumpPosted();
    EXPECT_EQ(host.callTexts(), Calls{}) << c.what;
  }
  // Event 352 for a view that may be dragged leaves the drag going.
  startDrag();
  setKind(1, 2);
  host.fireEvent(16, 352, address32::to<void>(host.viewRecord(1)));
  postMove(20, 90);
  pumpPosted();
  EXPECT_EQ(host.callTexts(), (Calls{pan(270), pan(180)}));
}

// The press asks Windows for a leave notice: when the pointer then leaves the window, the
// notice ends the drag. A press in a view of kind 1 starts no drag but asks all the same.
TEST_F(GlimraModule, PointerLeavingTheWindowEndsTheDrag) {
  for (std::int32_t kind : {2, 1}) {
    setKind(0, kind);
    RECT area;
    GetWindowRect(view, &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    host.clearCalls();
    post(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    postMove(10, 10);
    pumpPosted();
    SetCursorPos(area.right + 20, (area.top + area.bottom) / 2);  // over the other view
    ASSERT_TRUE(pumpUntilLeaveNotice(view, 5000))
        << "no WM_MOUSELEAVE for the view window within 5 s of the pointer leaving it, kind "
        << kind;
    setKind(0, 2);
    postMove(30, 40);
    pumpPosted();
    EXPECT_EQ(host.callTexts(), Calls{}) << "a move after the pointer left, kind " << kind;
  }
}

TEST_F(GlimraModule, WheelMessagesReachTheHost) {
  namespace vr = hostmodule::viewRecord;
  struct Case {
    WPARAM keys;
    int delta;
    std::int32_t kind;
    bool auxView;
    Calls calls;
  };
  const Case cases[] = {
      {MK_CONTROL, 120, 4, false, {pan(90)}},
      {MK_SHIFT, -120, 3, false, {pan(0)}},
      {MK_SHIFT, 120, 1, false, {"tiltView(" + window + ", 180)"}},
      {0, 240, 2, false, {"getStepScale()"}},
      {MK_CONTROL | MK_SHIFT, 120, 1, true, {"getViewScale()", "setViewScale(507)"}},
  };
  for (const Case& c : cases) {
    setKind(0, c.kind);
    host.setAuxViewPresent(c.auxView);
    host.setViewScale(512);
    host.clearCalls();
    post(WM_MOUSEWHEEL, MAKEWPARAM(c.keys, c.delta), MAKELPARAM(200, 200));
    pumpPosted();
    EXPECT_EQ(host.callTexts(), c.calls) << "keys " << c.keys << " delta " << c.delta;
  }
  // The plain notches of 30 (step scale 0x4000) landed in the view record, and the scale
  // change was marked in module 2's data.
  EXPECT_EQ(hostmodule::loadField<std::int16_t>(host.viewRecord(0), vr::kAdjustZ), 60);
  EXPECT_EQ(
      hostmodule::loadField<std::uint8_t>(host.module2Data(), hostmodule::module2::kScaleChanged),
      2);
}

// The host's address of its active view window leads to a page glimra must not touch: a drag
// and a wheel step do nothing, and the page is left as it was made.
TEST_F(GlimraModule, AViewWindowAddressOnAForbiddenPageIsLeftAlone) {
  for (const DWORD protection : {DWORD{PAGE_READWRITE | PAGE_GUARD}, DWORD{PAGE_NOACCESS}}) {
    void* page =
        VirtualAlloc(address32::to<void>(0x31100000), 0x1000, MEM_RESERVE | MEM_COMMIT, protection);
    ASSERT_NE(page, nullptr);
    hostmodule::storeField(host.module2Data(), hostmodule::module2::kActiveViewWindow,
                           address32::from(page));
    host.clearCalls();
    post(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    postMove(10, 10);
    postMove(30, 40);
    post(WM_MBUTTONUP, 0, MAKELPARAM(30, 40));
    post(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), MAKELPARAM(200, 200));
    pumpPosted();
    EXPECT_EQ(host.callTexts(), Calls{}) << std::hex << protection;
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(page, &info, sizeof info);
    EXPECT_EQ(info.Protect, protection) << "the page is as the test made it";
    VirtualFree(page, 0, MEM_RELEASE);
  }
}

TEST_F(GlimraModule, AMessageThatIsOnlyPeekedAtIsHandledEachTimeItPasses) {
  setKind(0, 4);
  post(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -120), 0);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE));
  EXPECT_EQ(host.callTexts(), Calls{pan(270)});
  pumpPosted();
  EXPECT_EQ(host.callTexts(), (Calls{pan(270), pan(270)}));
}

TEST_F(GlimraModule, StopUnhooksAndReleases) {
  setKind(0, 2);
  module->unload();
  EXPECT_EQ(host.callTexts(),
            (Calls{"moduleDeinit(9098)", "removeEventHandler(16)", "releaseModule(4097)"}));
  EXPECT_EQ(host.handlerCount(16), 0u);
  // The library is gone: a hook left behind would crash here.
  host.clearCalls();
  post(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
  postMove(10, 10);
  postMove(30, 40);
  post(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
  pumpPosted();
  EXPECT_EQ(host.callTexts(), Calls{});
}

TEST_F(GlimraModule, DllGetVersionAnswersSizesTwentyAndThirtyTwoOnly) {
  using DllGetVersionFn = HRESULT(WINAPI*)(void*);
  auto dllGetVersion = reinterpret_cast<DllGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(module->library(), "DllGetVersion")));
  ASSERT_NE(dllGetVersion, nullptr);
  struct Case {
    DWORD size;
    HRESULT result;
    DWORD expected[8];
  };
  constexpr DWORD f = 0xFEFEFEFE;  // untouched
  const Case cases[] = {
      {20, S_OK, {20, 9, 5, 4276, 1, f, f, f}},
      {24, E_INVALIDARG, {24, f, f, f, f, f, f, f}},
      {32, S_OK, {32, 9, 5, 4276, 1, 0, 0x000010B4, 0x00090005}},
  };
  for (const Case& c : cases) {
    DWORD info[8];
    std::memset(info, 0xFE, sizeof info);
    info[0] = c.size;
    EXPECT_EQ(dllGetVersion(info), c.result) << "size " << c.size;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(info[i], c.expected[i]) << "size " << c.size << " @" << i;
  }
}

TEST_F(GlimraModule, CopyAssignmentsOfLlaAndXyzCopyOneByte) {
  // Called as the host's compiler calls a member: on i686 the object travels in ECX.
  using AssignFn = void*(__thiscall*)(void* target, const void* source);
  const char* names[] = {"??4LLA@@QAEAAV0@ABV0@@Z", "??4XYZ@@QAEAAV0@ABV0@@Z"};
  void* first = nullptr;
  for (const char* name : names) {
    auto assign = reinterpret_cast<AssignFn>(
        reinterpret_cast<void*>(GetProcAddress(module->library(), name)));
    ASSERT_NE(assign, nullptr) << name;
    if (first == nullptr) first = reinterpret_cast<void*>(assign);
    EXPECT_EQ(reinterpret_cast<void*>(assign), first) << "one routine serves both";
    std::uint8_t target[2] = {0x11, 0x22};
    const std::uint8_t source[2] = {0xAB, 0xCD};
    EXPECT_EQ(assign(target, source), target) << name;
    EXPECT_EQ(target[0], 0xAB) << name;
    EXPECT_EQ(target[1], 0x22) << "only the one byte of the object; " << name;
  }
}

TEST(GlimraMulDiv, MatchesWindows) {
  const int values[] = {0,     1,     -1,    2,      -2,    3,       7,          -7,         120,
                        16383, 16384, 32767, -32767, 65535, 1966050, 0x7FFFFFFF, -0x7FFFFFFF};
  const int divisors[] = {1, 2, -2, 3, 32767, -32767, 65536};
  for (int a : values) {
    for (int b : values) {
      for (int c : divisors) {
        ASSERT_EQ(mouseview::mulDiv(a, b, c), MulDiv(a, b, c)) << a << " * " << b << " / " << c;
      }
    }
  }
}

}  // namespace
