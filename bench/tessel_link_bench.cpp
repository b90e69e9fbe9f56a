// Tessel.dll inside a stand-in host: records per second through the direct call message against
// a floor loop of the same probes (the server's own) and copies, and one cross-process call
// message round trip against a bare send to a window that answers 1 at once. Run under wine64,
// from its folder; it exits with 1 when any work it timed failed.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/address32.h"
#include "hostmodule/memory_probe.h"
#include "hostmodule/system_pages_win.h"
#include "link/protocol/request_block.h"
#include "link/standin/tessel_test_client.h"
#include "simhost/child_process_win.h"
#include "simhost/host.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Records {
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(protocol::kBlockSize, 0);
  std::vector<std::uint32_t> answers;  // positions of the answer areas
  std::vector<std::uint32_t> sources;  // host addresses read
  std::uint32_t size = 0;
};

// A full block of host-memory ReadOffset records of `size` bytes each, over host bytes that
// differ from one another, so an answer copied from the wrong place shows.
Records fullBlock(std::uint32_t size) {
  Records records;
  records.size = size;
  protocol::BlockWriter writer(records.block.data());
  for (std::uint32_t i = 0;; ++i) {
    const std::uint32_t offset = 0x0D0C + (i * 8) % 0x88;  // inside 0x0D0C to 0x0D9C
    const auto answer = writer.appendReadOffset(offset, size, 0);
    if (!answer) break;
    records.answers.push_back(*answer);
    records.sources.push_back(simhost::kHostDataBase + 0x3000 + offset);
  }
  writer.finish();
  return records;
}

double secondsOf(int rounds, const auto& work) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether every answer area holds the bytes of its host source.
bool answersMatch(const Records& records) {
  for (std::size_t i = 0; i < records.answers.size(); ++i) {
    if (std::memcmp(records.block.data() + records.answers[i],
                    address32::to<const void>(records.sources[i]), records.size) != 0) {
      return false;
    }
  }
  return true;
}

void clearAnswers(Records& records) {
  for (const std::uint32_t answer : records.answers) {
    std::memset(records.block.data() + answer, 0, records.size);
  }
}

// Served and floor blocks taken in turns, the fastest of each kept: on a shared machine the
// minimum is the figure least disturbed by other work. The floor probes every record with the
// server's own probe, remembering what the system said for one block as the server does.
// True when every block timed was answered whole.
bool directCallFigures(HWND server, std::uint32_t size) {
  Records records = fullBlock(size);
  hostmodule::SystemPages pages;
  hostmodule::MemoryProbe probe(pages);
  constexpr int kTrials = 200;
  double served = 1e30, floor = 1e30;
  int servedWhole = 0, floorWhole = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    clearAnswers(records);
    LRESULT result = 0;
    served = std::min(served, secondsOf(1, [&] {
                        result = SendMessageA(server, protocol::kDirectCallMessage, 0,
                                              reinterpret_cast<LPARAM>(records.block.data()));
                      }));
    servedWhole += result == protocol::kResultDone && answersMatch(records) ? 1 : 0;
    clearAnswers(records);
    std::size_t skipped = 0;
    floor = std::min(floor, secondsOf(1, [&] {
                       probe.startRemembering();
                       for (std::size_t i = 0; i < records.answers.size(); ++i) {
                         if (probe.readable(records.sources[i], records.size)) {
                           std::memcpy(records.block.data() + records.answers[i],
                                       address32::to<const void>(records.sources[i]), records.size);
                         } else {
                           ++skipped;
                         }
                       }
                       probe.stopRemembering();
                     }));
    floorWhole += skipped == 0 && answersMatch(records) ? 1 : 0;
  }
  const double count = double(records.answers.size());
  std::printf(
      "%u-byte ReadOffset, %zu records a block, fastest of %d blocks: %.0f records/s "
      "served, %.0f records/s floor, ratio %.2f; blocks answered whole: %d of %d served, %d of "
      "%d floor\n",
      size, records.answers.size(), kTrials, count / served, count / floor, served / floor,
      servedWhole, kTrials, floorWhole, kTrials);
  return servedWhole == kTrials && floorWhole == kTrials;
}

LRESULT CALLBACK answerOne(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

// True when every call, send and session timed was answered.
bool roundTripFigures() {
  constexpr char kBareClass[] = "TesselBenchBareAnswer";
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = answerOne;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kBareClass;
  RegisterClassA(&windowClass);
  HWND bare = CreateWindowExA(0, kBareClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              windowClass.hInstance, nullptr);

  constexpr int kCount = 2000;
  const std::string out = "tessel_bench_roundtrip.bin";
  std::string command =
      "tessel_test_client.exe roundtrip " + std::to_string(kCount) + " " + kBareClass + " " + out;
  simhost::ChildProcess client;
  if (const std::string error = client.start(command); !error.empty()) {
    std::printf("could not start the client: %s\n", error.c_str());
    return false;
  }
  // The host's own kind of message loop: GetMessage sleeps until a message is sent or posted.
  // A watcher thread posts WM_QUIT once the client has ended.
  struct Watch {
    HANDLE process;
    DWORD hostThread;
  } watch = {client.handle(), GetCurrentThreadId()};
  HANDLE watcher = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        const auto* w = static_cast<const Watch*>(parameter);
        WaitForSingleObject(w->process, INFINITE);
        PostThreadMessageA(w->hostThread, WM_QUIT, 0, 0);
        return 0;
      },
      &watch, 0, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  DestroyWindow(bare);
  RoundTrip figures = {};
  FILE* file = std::fopen(out.c_str(), "rb");
  if (file == nullptr || std::fread(&figures, sizeof figures, 1, file) != 1) {
    std::printf("the client reported nothing\n");
    if (file != nullptr) std::fclose(file);
    return false;
  }
  std::fclose(file);
  const struct {
    const char* label;
    long long call, bareSend, session;
  } rows[] = {
      {"median", figures.medianCall, figures.medianBareSend, figures.medianSession},
      {"fastest", figures.fastestCall, figures.fastestBareSend, figures.fastestSession},
  };
  for (const auto& row : rows) {
    std::printf(
        "cross-process, %s of %d each: call message with one record %lld ns, bare "
        "SendMessageTimeoutA %lld ns, ratio %.2f; whole session (open, call, close) %lld ns\n",
        row.label, kCount, row.call, row.bareSend, double(row.call) / double(row.bareSend),
        row.session);
  }
  std::printf("answered: %lld of %d calls, %lld of %d bare sends, %lld of %d whole sessions\n",
              figures.callsAnswered, kCount, figures.bareSendsAnswered, kCount,
              figures.sessionsAnswered, kCount);
  return figures.callsAnswered == kCount && figures.bareSendsAnswered == kCount &&
         figures.sessionsAnswered == kCount;
}

}  // namespace

int main() {
  simhost::HostOptions options;
  options.createWindows = false;
  simhost::Host host(options);
  CreateDirectoryA("modules", nullptr);
  auto module = host.loadModule("Tessel.dll");
  HWND server = FindWindowA("Tessel", nullptr);
  if (module == nullptr || server == nullptr) {
    std::printf("Tessel.dll did not start\n");
    return 1;
  }
  for (std::uint32_t at = 0x3D0C; at < 0x3DA4; ++at) {
    host.setDataAt<std::uint8_t>(at, static_cast<std::uint8_t>(at * 7 + 1));
  }
  // Every figure is printed; a figure whose work failed makes the run fail.
  bool answered = directCallFigures(server, 4);
  answered = directCallFigures(server, 8) && answered;
  answered = roundTripFigures() && answered;
  return answered ? 0 : 1;
}
