// What the TesselClient tests share: a link server window of the test process, and the count of
// the process's blocks.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace tesselclient_test {

// A server window on a thread of its own, titled "TesselWideClient" as a client finds one when
// no Tessel runs: it plays the servers that Tessel is not, one that never answers, one that
// hangs, one that changes the block, one that shows what it received.
class TestServer {
 public:
  // Carries out a block, opened by the call message's atom as Tessel opens it, on the server's
  // thread, and gives the message result.
  using Answer = std::function<LRESULT(std::uint8_t* block)>;
  enum class Start { Answering, Stuck };

  // Returns once the window exists. A stuck server's thread takes no message until released.
  explicit TestServer(Answer answer, Start start = Start::Answering);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void release();
  // Call messages received.
  int calls() const { return calls_; }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onCall(WPARAM atom);

  Answer answer_;
  UINT callMessage_ = 0;
  HANDLE release_ = nullptr;
  HWND window_ = nullptr;
  std::atomic<int> calls_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The global atoms of this process's blocks, whatever their session counter.
int blockAtomsOfThisProcess();

}  // namespace tesselclient_test
