// TesselClient.dll against Tessel in the stand-in fs9.exe, a process of its own, all in one run:
// (a) one value read through a lasting session, (b) the same value through a whole session as
// the director opens it, (c) 100 values in one call through a lasting session, (d) a bare
// SendMessageTimeoutA to a window of the host's thread that answers at once (Tessel's own
// window, with a message it leaves to the default procedure). Goals: (a) at most 1.3 x (d);
// (c) per value at least 50 x faster than (b). (e), the steps the server takes at every call
// to find and map the block, timed in this process, shows what (a) holds beyond (d).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "director/startup_win.h"
#include "link/tesselclient/tessel_client.h"
#include "simhost/standin_process_win.h"

namespace {

constexpr std::uint32_t kAircraftAltitude = 0x0574;
constexpr int kRounds = 5;
constexpr int kCalls = 400;
constexpr int kValuesPerCall = 100;

using Clock = std::chrono::steady_clock;

// Microseconds per call of `call`, which returns false on a failed call.
template <typename Call>
double microsecondsPerCall(Call call, bool& ok) {
  const auto start = Clock::now();
  for (int i = 0; i < kCalls && ok; ++i) ok = call();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCalls;
}

}  // namespace

int main() {
  simhost::StandInProcess host("runs\\tessel_client_bench\\", {"Tessel.dll"});
  if (const std::string error = host.start("Tessel", 20000); !error.empty()) {
    std::fprintf(stderr, "the stand-in host: %s\n", error.c_str());
    return 1;
  }
  HWND server = FindWindowA("Tessel", nullptr);
  // The director's whole sessions always name their block with the counter 1: the lasting
  // session takes another.
  TesselSession first = 0, session = 0;
  tessel_open(&first);
  if (const int code = tessel_open(&session); code != TESSEL_OK) {
    std::fprintf(stderr, "tessel_open: %s\n", tessel_error_text(code));
    return 1;
  }
  tessel_close(first);
  const std::int32_t altitude = 1337;
  tessel_write(session, kAircraftAltitude, 4, &altitude);
  director::Director& director = director::theDirector();

  std::int32_t value = 0;
  std::vector<std::int32_t> values(kValuesPerCall);
  const auto lastingRead = [&] {
    value = 0;
    return tessel_read(session, kAircraftAltitude, 4, &value) == TESSEL_OK && value == altitude;
  };
  const auto wholeSessionRead = [&] {
    value = 0;
    const linkclient::LinkRecord read = {linkclient::LinkRecord::Kind::Read, kAircraftAltitude, 4,
                                         &value};
    return director.link.exchange({&read, 1}).answered && value == altitude;
  };
  const auto hundredValues = [&] {
    for (std::int32_t& v : values) {
      v = 0;
      tessel_queue_read(session, kAircraftAltitude, 4, &v);
    }
    return tessel_process(session) == TESSEL_OK &&
           std::all_of(values.begin(), values.end(), [&](std::int32_t v) { return v == altitude; });
  };
  const auto bareSend = [&] {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(server, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &answer) != 0;
  };
  // What the server adds to every call, here in one process: it finds the block by the atom's
  // name and maps it anew each time.
  const std::string blockName = "TesselClientBench:ServerSteps";
  HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32768,
                                    blockName.c_str());
  const ATOM atom = GlobalAddAtomA(blockName.c_str());
  const auto serverSteps = [&] {
    char name[260];
    if (GlobalGetAtomNameA(atom, name, sizeof name) == 0) return false;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    const bool mapped = view != nullptr && UnmapViewOfFile(view);
    CloseHandle(mapping);
    return mapped;
  };

  double a = 0, b = 0, c = 0, d = 0, e = 0;
  bool ok = block != nullptr && atom != 0;
  for (int round = 0; round < kRounds && ok; ++round) {
    a += microsecondsPerCall(lastingRead, ok);
    b += microsecondsPerCall(wholeSessionRead, ok);
    c += microsecondsPerCall(hundredValues, ok);
    d += microsecondsPerCall(bareSend, ok);
    e += microsecondsPerCall(serverSteps, ok);
  }
  tessel_close(session);
  GlobalDeleteAtom(atom);
  if (block != nullptr) CloseHandle(block);
  if (!ok) {
    std::fprintf(stderr, "a call failed (linkResult %d): is the stand-in's view in front?\n",
                 director.link.linkResult);
    return 1;
  }
  a /= kRounds;
  b /= kRounds;
  c /= kRounds;
  d /= kRounds;
  e /= kRounds;
  const double cPerValue = c / kValuesPerCall;
  std::printf("%d rounds of %d calls each, Tessel in the stand-in fs9.exe; every call answered\n",
              kRounds, kCalls);
  std::printf("(a) one value, lasting session:            %9.1f us\n", a);
  std::printf("(b) one value, whole session (director):   %9.1f us\n", b);
  std::printf("(c) %d values in one call, lasting session: %9.1f us  (%.2f us per value)\n",
              kValuesPerCall, c, cPerValue);
  std::printf("(d) bare SendMessageTimeoutA to the host:  %9.1f us\n", d);
  std::printf(
      "(e) the server's own steps of a call (atom name, open, map, unmap, close): %.1f us\n", e);
  std::printf("(a) / (d) = %.2f   (goal: at most 1.3); ((a) - (e)) / (d) = %.2f\n", a / d,
              (a - e) / d);
  std::printf("(b) / (c per value) = %.0f   (goal: at least 50)\n", b / cPerValue);
  return 0;
}
