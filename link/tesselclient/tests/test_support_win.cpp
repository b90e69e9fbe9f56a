/*
 * Runs a window with its own message loop on a second thread, and counts this process's blocks in
 * the global atom table. The constructor waits until the thread has made the window; the thread
 * then waits for release_ before it takes messages. A call message passes from the window
 * procedure, through the server pointer kept in the window, to onCall, which counts it and hands
 * the block to the answer.
 */
#include "link/tesselclient/tests/test_support_win.h"

#include <cstdio>
#include <cstring>

#include "link/standin/call_block_win.h"

namespace tesselclient_test {
namespace {

constexpr char kClassName[] = "TesselClientTestServer";
constexpr DWORD kStartLimitMs = 60000;

}  // namespace

TestServer::TestServer(Answer answer, Start start) : answer_(std::move(answer)) {
  callMessage_ = RegisterWindowMessageA("Tessel:Call");
  // Manual reset, so one release opens it for good; a Stuck server starts with it closed.
  release_ = CreateEventA(nullptr, TRUE, start == Start::Answering, nullptr);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when an earlier server registered it
    window_ = CreateWindowExA(0, kClassName, "TesselWideClient", WS_OVERLAPPED, 0, 0, 10, 10,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Messages sent while the window is being created find no pointer yet and get the default
    // handling.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetEvent(ready);
    WaitForSingleObject(release_, INFINITE);
    MSG message;
    while (!stop_ && GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    DestroyWindow(window_);
  });
  WaitForSingleObject(ready, kStartLimitMs);
  CloseHandle(ready);
}

TestServer::~TestServer() {
  // The flag is set before either wake-up, so a thread leaving the release_ wait or GetMessageA
  // sees it. The posted WM_NULL wakes a loop that has no messages.
  stop_ = true;
  SetEvent(release_);
  PostMessageA(window_, WM_NULL, 0, 0);
  thread_.join();
  CloseHandle(release_);
}

void TestServer::release() { SetEvent(release_); }

LRESULT CALLBACK TestServer::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* server = reinterpret_cast<TestServer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (server != nullptr && message == server->callMessage_) return server->onCall(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT TestServer::onCall(WPARAM atom) {
  ++calls_;
  return linkstandin::withCallBlock(atom, answer_);
}

int blockAtomsOfThisProcess() {
  // The library's counters start anywhere within the name: the table is searched by number,
  // every string atom's name against this process's prefix.
  char prefix[32];
  const int prefixLength = std::snprintf(
      prefix, sizeof prefix, "Tessel:Call:%X:", static_cast<unsigned>(GetCurrentProcessId()));
  int found = 0;
  // String atoms occupy 0xC000 to 0xFFFF; unused numbers give length 0 and are passed over.
  for (unsigned atom = 0xC000; atom <= 0xFFFF; ++atom) {
    char name[64];
    const UINT length = GlobalGetAtomNameA(static_cast<ATOM>(atom), name, sizeof name);
    if (length > static_cast<UINT>(prefixLength) && std::strncmp(name, prefix, prefixLength) == 0) {
      ++found;
    }
  }
  return found;
}

}  // namespace tesselclient_test
