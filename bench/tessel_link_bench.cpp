// Tessel.dll inside a stand-in host: records per second through the direct call message against
// a floor loop of the same probes and copies, and one cross-process call message round trip
// against a bare send to a window that answers 1 at once. Run under wine64, from its folder.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/protocol/request_block.h"
#include "simhost/host.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Records {
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(protocol::kBlockSize, 0);
  std::vector<std::uint32_t> answers;  // positions of the answer areas
  std::vector<std::uint32_t> sources;  // host addresses read
  std::uint32_t size = 0;
};

// A full block of host-memory ReadOffset records of `size` bytes each.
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

// Served and floor blocks taken in turns, the fastest of each kept: on a shared machine the
// minimum is the figure least disturbed by other work.
void directCallFigures(HWND server, std::uint32_t size) {
  Records records = fullBlock(size);
  constexpr int kTrials = 200;
  double served = 1e30, floor = 1e30;
  for (int trial = 0; trial < kTrials; ++trial) {
    served = std::min(served, secondsOf(1, [&] {
                        SendMessageA(server, protocol::kDirectCallMessage, 0,
                                     reinterpret_cast<LPARAM>(records.block.data()));
                      }));
    floor = std::min(
        floor, secondsOf(1, [&] {
          for (std::size_t i = 0; i < records.answers.size(); ++i) {
            const void* source = reinterpret_cast<const void*>(std::uintptr_t{records.sources[i]});
            if (!IsBadReadPtr(source, records.size)) {
              std::memcpy(records.block.data() + records.answers[i], source, records.size);
            }
          }
        }));
  }
  const double count = double(records.answers.size());
  std::printf(
      "%u-byte ReadOffset, %zu records a block, fastest of %d blocks: %.0f records/s "
      "served, %.0f records/s floor, ratio %.2f\n",
      size, records.answers.size(), kTrials, count / served, count / floor, served / floor);
}

LRESULT CALLBACK answerOne(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

void roundTripFigures() {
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
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("could not start the client\n");
    return;
  }
  // The host's own kind of message loop: GetMessage sleeps until a message is sent or posted.
  // A watcher thread posts WM_QUIT once the client has ended.
  struct Watch {
    HANDLE process;
    DWORD hostThread;
  } watch = {process.hProcess, GetCurrentThreadId()};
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
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DestroyWindow(bare);
  long long times[6] = {};
  FILE* file = std::fopen(out.c_str(), "rb");
  if (file == nullptr || std::fread(times, sizeof times, 1, file) != 1) {
    std::printf("the client reported nothing\n");
    if (file != nullptr) std::fclose(file);
    return;
  }
  std::fclose(file);
  const char* labels[2] = {"median", "fastest"};
  for (int i = 0; i < 2; ++i) {
    const long long* t = times + 3 * i;
    std::printf(
        "cross-process, %s of %d each: call message with one record %lld ns, bare "
        "SendMessageTimeoutA %lld ns, ratio %.2f; whole session (open, call, close) %lld "
        "ns\n",
        labels[i], kCount, t[0], t[1], double(t[0]) / double(t[1]), t[2]);
  }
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
  directCallFigures(server, 4);
  directCallFigures(server, 8);
  roundTripFigures();
  return 0;
}
