// A link client in a process of its own, as a user's program would be: creates the named block
// and its atom, sends the call message with SendMessageTimeoutA and reports what came back.
//   tessel_test_client session IN OUT   one session with the block bytes of IN; OUT receives
//                                       the 4-byte message result and the block afterwards
//   tessel_test_client soak COUNT OUT   COUNT sessions reading offset 0; OUT receives the number
//                                       of sessions that answered 1 with 01 00 00 00
//   tessel_test_client roundtrip COUNT CLASS OUT   median and fastest times of COUNT calls,
//                                       COUNT bare sends to the window of class CLASS and COUNT
//                                       sessions, with how many of each answered
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/standin/tessel_test_client.h"

namespace {

constexpr UINT kSendTimeoutMs = 2000;

class Session {
 public:
  Session() : name_(protocol::blockName(GetCurrentProcessId())) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  protocol::kBlockSize, name_.c_str());
    if (mapping_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return;
    block_ = static_cast<std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
    atom_ = GlobalAddAtomA(name_.c_str());
  }
  ~Session() {
    if (atom_ != 0) GlobalDeleteAtom(atom_);
    if (block_ != nullptr) UnmapViewOfFile(block_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool open() const { return block_ != nullptr && atom_ != 0; }
  std::uint8_t* block() const { return block_; }

  // The message result, or -1 when no server answered.
  long long call() const {
    const HWND server = FindWindowA(protocol::kServerSearchClass, nullptr);
    const UINT callMessage = RegisterWindowMessageA(protocol::kCallMessageName);
    if (server == nullptr || callMessage == 0) return -1;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(server, callMessage, atom_, 0, SMTO_NORMAL, kSendTimeoutMs, &result) ==
        0) {
      return -1;
    }
    return static_cast<long long>(result);
  }

 private:
  std::string name_;
  HANDLE mapping_ = nullptr;
  std::uint8_t* block_ = nullptr;
  ATOM atom_ = 0;
};

bool writeFile(const char* path, const void* bytes, std::size_t size) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

int session(const char* in, const char* out) {
  std::vector<std::uint8_t> request(protocol::kBlockSize, 0);
  FILE* file = std::fopen(in, "rb");
  if (file == nullptr) return 2;
  std::fread(request.data(), 1, request.size(), file);
  std::fclose(file);
  Session s;
  if (!s.open()) return 3;
  std::memcpy(s.block(), request.data(), request.size());
  const long long result = s.call();
  std::vector<std::uint8_t> answer(4 + protocol::kBlockSize);
  protocol::storeU32(answer.data(), static_cast<std::uint32_t>(result));
  std::memcpy(answer.data() + 4, s.block(), protocol::kBlockSize);
  return writeFile(out, answer.data(), answer.size()) ? 0 : 4;
}

// One session of one ReadOffset at 0; true when it answered 1 and 01 00 00 00.
bool readConstant() {
  Session s;
  if (!s.open()) return false;
  protocol::BlockWriter writer(s.block());
  const auto answer = writer.appendReadOffset(0x0000, 4, 0);
  writer.finish();
  return s.call() == 1 && protocol::loadU32(s.block() + *answer) == 1;
}

int soak(int count, const char* out) {
  std::uint32_t answered = 0;
  for (int i = 0; i < count; ++i) answered += readConstant() ? 1 : 0;
  return writeFile(out, &answered, sizeof answered) ? 0 : 4;
}

long long nanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

long long median(std::vector<long long> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Times taken in turns, so that both see the same load: the call message of one open session
// with one record, and a bare send to the host's window of class `bareClass` that answers 1 at
// once; then whole sessions (open, call, close), once the lasting one has given its block name
// back.
int roundtrip(int count, const char* bareClass, const char* out) {
  std::vector<long long> calls, bareSends, sessions;
  RoundTrip figures = {};
  {
    Session s;
    if (!s.open()) return 3;
    protocol::BlockWriter writer(s.block());
    const auto answer = writer.appendReadOffset(0x0000, 4, 0);
    writer.finish();
    const HWND bare = FindWindowA(bareClass, nullptr);
    if (bare == nullptr) return 5;
    for (int i = 0; i < count; ++i) {
      auto start = std::chrono::steady_clock::now();
      const bool answered = s.call() == 1 && protocol::loadU32(s.block() + *answer) == 1;
      calls.push_back(nanosecondsSince(start));
      figures.callsAnswered += answered ? 1 : 0;
      start = std::chrono::steady_clock::now();
      DWORD_PTR result = 0;
      const bool sent =
          SendMessageTimeoutA(bare, WM_APP, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result) != 0;
      bareSends.push_back(nanosecondsSince(start));
      figures.bareSendsAnswered += sent && result == 1 ? 1 : 0;
    }
  }
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool answered = readConstant();
    sessions.push_back(nanosecondsSince(start));
    figures.sessionsAnswered += answered ? 1 : 0;
  }
  figures.medianCall = median(calls);
  figures.medianBareSend = median(bareSends);
  figures.medianSession = median(sessions);
  figures.fastestCall = *std::min_element(calls.begin(), calls.end());
  figures.fastestBareSend = *std::min_element(bareSends.begin(), bareSends.end());
  figures.fastestSession = *std::min_element(sessions.begin(), sessions.end());
  return writeFile(out, &figures, sizeof figures) ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "session") == 0) return session(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "soak") == 0) return soak(std::atoi(argv[2]), argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "roundtrip") == 0) {
    return roundtrip(std::atoi(argv[2]), argv[3], argv[4]);
  }
  std::fprintf(
      stderr,
      "usage: tessel_test_client session IN OUT | soak COUNT OUT | roundtrip COUNT CLASS OUT\n");
  return 1;
}
