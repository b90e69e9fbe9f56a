// A server window in this process that answers the link's call message as the request block
// format says: it reads the atom's text, opens the named mapping, carries out ReadOffset and
// WriteOffset records in order against a table of offsets (unserved offsets read as zeros) and
// answers 1 at the end mark. It stands in for Tessel where the client's side is tested or
// measured; it proves nothing about Tessel itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace linkstandin {

class TableServer {
 public:
  // Starts the server's thread and returns once its window exists.
  TableServer();
  ~TableServer() { stop(); }
  TableServer(const TableServer&) = delete;
  TableServer& operator=(const TableServer&) = delete;

  // Ends the server thread; its window is destroyed with it.
  void stop();
  HWND window() const { return window_; }
  void serve(std::uint32_t offset, std::vector<std::uint8_t> bytes);
  std::vector<std::uint8_t> value(std::uint32_t offset);
  int calls() const { return calls_; }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT answer(WPARAM atom);
  void run();

  std::thread thread_;
  DWORD threadId_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  HWND window_ = nullptr;
  bool failed_ = false;
  UINT callMessage_ = 0;
  std::atomic<int> calls_{0};
  std::map<std::uint32_t, std::vector<std::uint8_t>> values_;
};

}  // namespace linkstandin
