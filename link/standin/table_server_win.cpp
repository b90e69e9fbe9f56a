/*
 * Runs a thread whose window answers the call message from a table of byte vectors keyed by
 * offset. The window procedure hands the atom to answer, which walks the block's records and
 * copies between block and table. One mutex guards the table and the start-up handshake between
 * run and the constructor.
 */
#include "link/standin/table_server_win.h"

#include <algorithm>
#include <cstring>

#include "link/protocol/request_block.h"
#include "link/standin/call_block_win.h"

namespace linkstandin {

TableServer::TableServer() {
  thread_ = std::thread([this] { run(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Also ends when no window could be made; window() is then null.
  ready_.wait(lock, [this] { return window_ != nullptr || failed_; });
}

void TableServer::stop() {
  if (!thread_.joinable()) return;
  // The constructor's wait ensures that threadId_ is set and the thread has its message queue.
  PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

void TableServer::serve(std::uint32_t offset, std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[offset] = std::move(bytes);
}

std::vector<std::uint8_t> TableServer::value(std::uint32_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown offset gains an empty entry, which still reads as zeros.
  return values_[offset];
}

LRESULT CALLBACK TableServer::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages sent during window creation, before run stores the pointer.
  auto* self = reinterpret_cast<TableServer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self != nullptr && message == self->callMessage_) return self->answer(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT TableServer::answer(WPARAM atom) {
  ++calls_;
  return withCallBlock(atom, [this](std::uint8_t* block) -> LRESULT {
    protocol::BlockWalker walker(block, protocol::kBlockSize);
    protocol::RecordView record;
    std::lock_guard<std::mutex> lock(mutex_);
    for (;;) {
      const protocol::WalkStep step = walker.next(record);
      if (step == protocol::WalkStep::End) return 1;
      // Records carried out before this one stay done.
      if (step != protocol::WalkStep::Record) return 0;
      std::uint8_t* data = block + record.variablePosition;
      if (record.type == 1) {
        // Zeroed first, so 2 served bytes answer a 4-byte read with two trailing zeros.
        std::memset(data, 0, record.variableSize);
        auto served = values_.find(record.words[0]);
        if (served != values_.end()) {
          std::memcpy(data, served->second.data(),
                      std::min<std::size_t>(served->second.size(), record.variableSize));
        }
      } else if (record.type == 2) {
        // Replaces the whole entry: 2 bytes written over 8 leave 2.
        values_[record.words[0]].assign(data, data + record.variableSize);
      }
    }
  });
}

void TableServer::run() {
  threadId_ = GetCurrentThreadId();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = protocol::kServerWindowClass;
  RegisterClassA(&windowClass);
  callMessage_ = RegisterWindowMessageA(protocol::kCallMessageName);
  HWND window = CreateWindowExA(0, protocol::kServerWindowClass, protocol::kServerWindowTitle, 0, 0,
                                0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    // Published last, once callMessage_ and the window's pointer are set.
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    failed_ = window == nullptr;
  }
  ready_.notify_all();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  // Only the creating thread may destroy a window, and its class must outlive it.
  DestroyWindow(window);
  UnregisterClassA(protocol::kServerWindowClass, GetModuleHandleA(nullptr));
}

}  // namespace linkstandin
