// TesselClient.dll as a third-party program uses it: this test program is the client, and the
// host is the stand-in fs9.exe, started as a process of its own with the real Tessel.dll in its
// Modules folder. Several client processes, the example program and a host that quits and
// starts again are all real processes too.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/tesselclient/tessel_client.h"
#include "link/tesselclient/tests/test_support_win.h"
#include "simhost/child_process_win.h"
#include "simhost/standin_process_win.h"

namespace {

using tesselclient_test::blockAtomsOfThisProcess;
using tesselclient_test::TestServer;

constexpr char kHostFolder[] = "runs\\tessel_client\\";
// Generous: the 32-bit programs run these tests in an emulated machine too.
constexpr DWORD kWaitLimitMs = 60000;

constexpr unsigned kAircraftLatitude = 0x0560;
constexpr unsigned kAircraftLongitude = 0x0568;
constexpr unsigned kAircraftAltitude = 0x0574;
constexpr unsigned kCameraLatitude = 0x0D50;
constexpr unsigned kCameraLongitude = 0x0D58;
constexpr unsigned kCameraAltitude = 0x0D64;
// Where the stand-in keeps the aircraft's altitude (host data at 0x20CE0000, offset 0x0574).
constexpr unsigned kAircraftAltitudeAddress = 0x20CE3574;
// Host data that no offset in these tests touches, for raw writes and the search.
constexpr unsigned kSpareAddress = 0x20CE7F00;

// The record sizes that just fit an empty block (16 or 12 header bytes and the end mark).
constexpr unsigned kLargestRead = 32512 - 16 - 4;
constexpr unsigned kLargestWrite = 32512 - 12 - 4;
static_assert(kLargestRead == TESSEL_MAX_READ_SIZE && kLargestWrite == TESSEL_MAX_WRITE_SIZE);

struct Outcome {
  DWORD exitCode = ~DWORD{0};
  std::string out;
  std::string err;
};

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string s = text.str();
  std::erase(s, '\r');
  return s;
}

HANDLE inheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A program of this folder started with its output in files; `finish` waits for its end.
class ClientProgram {
 public:
  // The output goes to files named after `outputName`.
  ClientProgram(const std::string& name, const std::string& arguments,
                const std::string& outputName)
      : outputName_(outputName) {
    HANDLE out = inheritableFile(outputName + ".out.txt");
    HANDLE err = inheritableFile(outputName + ".err.txt");
    const std::string error =
        process_.start(name + ".exe " + arguments, simhost::ChildOptions::withOutput(out, err));
    if (!error.empty()) ADD_FAILURE() << error;
    CloseHandle(out);
    CloseHandle(err);
  }

  Outcome finish() {
    Outcome outcome;
    if (!process_.started()) return outcome;
    if (!process_.waitForEnd(kWaitLimitMs)) {
      ADD_FAILURE() << outputName_ << " did not end within " << kWaitLimitMs << " ms";
      return outcome;
    }
    outcome.exitCode = process_.exitCode();
    outcome.out = fileText(outputName_ + ".out.txt");
    outcome.err = fileText(outputName_ + ".err.txt");
    return outcome;
  }

 private:
  std::string outputName_;
  simhost::ChildProcess process_;
};

std::string describe(const Outcome& outcome) {
  return "exit " + std::to_string(outcome.exitCode) + "\nstdout:\n" + outcome.out + "stderr:\n" +
         outcome.err;
}

// Waits, within the bound, until `done` holds.
template <typename Done>
bool waitFor(Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > kWaitLimitMs) return false;
    Sleep(10);
  }
  return true;
}

// fs9.exe, the stand-in host, in a folder of its own with Tessel.dll as its one module.
class StandInHost {
 public:
  StandInHost() {
    DeleteFileA((std::string(kHostFolder) + "Modules\\Tessel.out").c_str());
    DeleteFileA((std::string(kHostFolder) + "fs9-host.log").c_str());
  }
  // Starts the host and returns once its Tessel window exists.
  bool start(const std::string& arguments = {}) {
    const std::string error = process_.start("Tessel", kWaitLimitMs, arguments);
    EXPECT_EQ(error, "") << "the stand-in host with Tessel";
    return error.empty();
  }
  // Closes the host's main window, as a pilot quits, and waits for the process to end.
  void quit() { EXPECT_EQ(process_.quit(kWaitLimitMs), ""); }
  // Ends a host that hangs, as the user ends it.
  void end() { process_.process().stop(simhost::ChildProcess::kStoppedExitCode, kWaitLimitMs); }
  std::string logText() const { return fileText(std::string(kHostFolder) + "Modules\\Tessel.out"); }
  // Every host call and event, one "TICKS name(arguments)" line each.
  std::string hostCalls() const { return fileText(std::string(kHostFolder) + "fs9-host.log"); }

 private:
  simhost::StandInProcess process_{kHostFolder, {"Tessel.dll"}};
};

class TesselClientWithHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.start());
    ASSERT_EQ(tessel_open(&session), TESSEL_OK);
    ASSERT_NE(session, 0u);
  }
  // A test may have closed it itself.
  void TearDown() override { tessel_close(session); }

  StandInHost host;
  TesselSession session = 0;
};

TEST_F(TesselClientWithHost, QueuedReadsAndWritesGoInOneMessage) {
  const std::int64_t latitude = 21478594576384000;  // 45 degrees north
  const std::int32_t altitude = 1234;
  const std::int16_t flag = -2;
  ASSERT_EQ(tessel_queue_write(session, kAircraftLatitude, 8, &latitude), TESSEL_OK);
  ASSERT_EQ(tessel_queue_write(session, kAircraftAltitude, 4, &altitude), TESSEL_OK);
  ASSERT_EQ(tessel_queue_write(session, kCameraAltitude, 2, &flag), TESSEL_OK);
  std::int64_t latitudeRead = 0;
  std::int32_t altitudeRead = 0;
  std::int16_t flagRead = 0;
  std::int32_t unserved = 77;
  ASSERT_EQ(tessel_queue_read(session, kAircraftLatitude, 8, &latitudeRead), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &altitudeRead), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(session, kCameraAltitude, 2, &flagRead), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(session, 0xFFF0, 4, &unserved), TESSEL_OK);
  // Nothing arrives before the block is processed.
  EXPECT_EQ(latitudeRead, 0);
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  EXPECT_EQ(latitudeRead, latitude);
  EXPECT_EQ(altitudeRead, altitude);
  EXPECT_EQ(flagRead, flag);
  EXPECT_EQ(unserved, 0) << "an offset the server does not serve reads zeros";

  // The session lasts: many more calls over the same block.
  for (std::int32_t value = 0; value < 50; ++value) {
    ASSERT_EQ(tessel_write(session, kAircraftAltitude, 4, &value), TESSEL_OK);
    std::int32_t read = -1;
    ASSERT_EQ(tessel_read(session, kAircraftAltitude, 4, &read), TESSEL_OK);
    ASSERT_EQ(read, value);
  }
  EXPECT_EQ(tessel_set_timeout(session, 500), TESSEL_OK);
  std::int32_t read = -1;
  EXPECT_EQ(tessel_read(session, kAircraftAltitude, 4, &read), TESSEL_OK);
  EXPECT_EQ(read, 49);
}

TEST_F(TesselClientWithHost, RawAddressesTokensAndASearch) {
  const std::int32_t altitude = 4321;
  ASSERT_EQ(tessel_write(session, kAircraftAltitude, 4, &altitude), TESSEL_OK);
  std::int32_t byAddress = 0;
  ASSERT_EQ(tessel_queue_read_address(session, kAircraftAltitudeAddress, 4, &byAddress), TESSEL_OK);
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  EXPECT_EQ(byAddress, altitude);

  const unsigned char pattern[] = {0xC3, 0x5A, 0xA5, 0x3C};
  ASSERT_EQ(tessel_queue_write_address(session, kSpareAddress, 4, pattern), TESSEL_OK);
  const unsigned char token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(tessel_queue_set_token(session, 77, token), TESSEL_OK);
  unsigned char tokenRead[8] = {};
  ASSERT_EQ(tessel_queue_get_token(session, 77, tokenRead), TESSEL_OK);
  unsigned char patternRead[4] = {};
  ASSERT_EQ(tessel_queue_read_address(session, kSpareAddress, 4, patternRead), TESSEL_OK);
  ASSERT_EQ(tessel_queue_find_bytes(session, kSpareAddress - 8, kSpareAddress + 8, pattern, 4),
            TESSEL_OK);
  std::int32_t notQueued = 5;
  EXPECT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &notQueued),
            TESSEL_ERR_SEARCH_ENDS_BLOCK);
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  EXPECT_EQ(std::memcmp(tokenRead, token, 8), 0);
  EXPECT_EQ(std::memcmp(patternRead, pattern, 4), 0);
  EXPECT_EQ(notQueued, 5);
  const std::string hit = "value found at " + std::to_string(kSpareAddress) + "\n";
  EXPECT_TRUE(waitFor([&] { return host.logText().find(hit) != std::string::npos; }))
      << host.logText();
}

// Each fault of a call has its own code, and no destination the call did not queue is written.
TEST_F(TesselClientWithHost, FaultsGiveTheirOwnCodes) {
  std::int32_t value = 7;
  unsigned char value8[8] = {};
  struct Case {
    const char* what;
    int code;
    int expected;
  };
  TesselSession closed = 0;
  ASSERT_EQ(tessel_open(&closed), TESSEL_OK);
  TesselSession refusedOpen = 99;
  ASSERT_EQ(tessel_close(closed), TESSEL_OK);
  std::vector<unsigned char> large(kLargestRead + 1);
  const Case cases[] = {
      {"open into null", tessel_open(nullptr), TESSEL_ERR_NULL_POINTER},
      {"queue read into null", tessel_queue_read(session, kAircraftAltitude, 4, nullptr),
       TESSEL_ERR_NULL_POINTER},
      {"queue write from null", tessel_queue_write(session, kAircraftAltitude, 4, nullptr),
       TESSEL_ERR_NULL_POINTER},
      {"read into null", tessel_read(session, kAircraftAltitude, 4, nullptr),
       TESSEL_ERR_NULL_POINTER},
      {"write from null", tessel_write(session, kAircraftAltitude, 4, nullptr),
       TESSEL_ERR_NULL_POINTER},
      {"address read into null", tessel_queue_read_address(session, kSpareAddress, 4, nullptr),
       TESSEL_ERR_NULL_POINTER},
      {"address write from null", tessel_queue_write_address(session, kSpareAddress, 4, nullptr),
       TESSEL_ERR_NULL_POINTER},
      {"token into null", tessel_queue_get_token(session, 1, nullptr), TESSEL_ERR_NULL_POINTER},
      {"token from null", tessel_queue_set_token(session, 1, nullptr), TESSEL_ERR_NULL_POINTER},
      {"search for null", tessel_queue_find_bytes(session, 0, 4, nullptr, 2),
       TESSEL_ERR_NULL_POINTER},
      {"session 0", tessel_read(0, kAircraftAltitude, 4, &value), TESSEL_ERR_UNKNOWN_SESSION},
      {"never opened", tessel_queue_read(session + 1000, kAircraftAltitude, 4, &value),
       TESSEL_ERR_UNKNOWN_SESSION},
      {"closed: read", tessel_read(closed, kAircraftAltitude, 4, &value),
       TESSEL_ERR_UNKNOWN_SESSION},
      {"closed: queue", tessel_queue_write(closed, kAircraftAltitude, 4, &value),
       TESSEL_ERR_UNKNOWN_SESSION},
      {"closed: process", tessel_process(closed), TESSEL_ERR_UNKNOWN_SESSION},
      {"closed: timeout", tessel_set_timeout(closed, 100), TESSEL_ERR_UNKNOWN_SESSION},
      {"closed: token", tessel_queue_get_token(closed, 1, value8), TESSEL_ERR_UNKNOWN_SESSION},
      {"closed twice", tessel_close(closed), TESSEL_ERR_UNKNOWN_SESSION},
      {"read past a block", tessel_queue_read(session, 0x4000, kLargestRead + 1, large.data()),
       TESSEL_ERR_TOO_LARGE},
      {"write past a block", tessel_queue_write(session, 0x4000, kLargestWrite + 1, large.data()),
       TESSEL_ERR_TOO_LARGE},
      {"address read of 4 GiB", tessel_queue_read_address(session, 0, 0xFFFFFFFF, large.data()),
       TESSEL_ERR_TOO_LARGE},
      {"nothing queued", tessel_process(session), TESSEL_ERR_NOTHING_QUEUED},
      {"open with a time-out into null", tessel_open_timeout(nullptr, 100),
       TESSEL_ERR_NULL_POINTER},
      {"open with a time-out of 0", tessel_open_timeout(&refusedOpen, 0), TESSEL_ERR_BAD_TIMEOUT},
      {"open with a time-out past the largest",
       tessel_open_timeout(&refusedOpen, TESSEL_MAX_TIMEOUT_MS + 1), TESSEL_ERR_BAD_TIMEOUT},
      {"open with a time-out of all bits", tessel_open_timeout(&refusedOpen, 0xFFFFFFFF),
       TESSEL_ERR_BAD_TIMEOUT},
      {"time-out of 0", tessel_set_timeout(session, 0), TESSEL_ERR_BAD_TIMEOUT},
      {"time-out past the largest", tessel_set_timeout(session, TESSEL_MAX_TIMEOUT_MS + 1),
       TESSEL_ERR_BAD_TIMEOUT},
      {"time-out of all bits", tessel_set_timeout(session, 0xFFFFFFFF), TESSEL_ERR_BAD_TIMEOUT},
      {"the largest time-out", tessel_set_timeout(session, TESSEL_MAX_TIMEOUT_MS), TESSEL_OK},
      {"back to the default", tessel_set_timeout(session, TESSEL_DEFAULT_TIMEOUT_MS), TESSEL_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.expected) << c.what << ": " << tessel_error_text(c.code);
  }
  EXPECT_EQ(value, 7);
  EXPECT_EQ(refusedOpen, 0u) << "a refused open left a handle";
  // The largest time-out opens a session like any other.
  TesselSession longest = 0;
  ASSERT_EQ(tessel_open_timeout(&longest, TESSEL_MAX_TIMEOUT_MS), TESSEL_OK);
  EXPECT_EQ(tessel_read(longest, kAircraftAltitude, 4, &value), TESSEL_OK);
  EXPECT_EQ(tessel_close(longest), TESSEL_OK);

  // A full block refuses the record that does not fit, before anything is sent.
  std::int32_t altitude = 99;
  ASSERT_EQ(tessel_write(session, kAircraftAltitude, 4, &altitude), TESSEL_OK);
  std::vector<unsigned char> big(kLargestRead, 0xEE);
  ASSERT_EQ(tessel_queue_read(session, 0x4000, kLargestRead, big.data()), TESSEL_OK);
  std::int32_t refused = -1;
  EXPECT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &refused), TESSEL_ERR_BLOCK_FULL);
  EXPECT_EQ(tessel_read(session, kAircraftAltitude, 4, &refused), TESSEL_ERR_BLOCK_FULL);
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  EXPECT_EQ(refused, -1) << "a refused read's destination was written";
  EXPECT_NE(big[0], 0xEE) << "the queued read was not delivered";
  EXPECT_EQ(tessel_read(session, kAircraftAltitude, 4, &refused), TESSEL_OK);
  EXPECT_EQ(refused, 99);
}

// The sizes the header states: 4-byte reads fill a block at 1625.
TEST_F(TesselClientWithHost, ABlockHoldsThe4ByteReadsTheHeaderSays) {
  const std::int32_t altitude = 777;
  ASSERT_EQ(tessel_write(session, kAircraftAltitude, 4, &altitude), TESSEL_OK);
  std::vector<std::int32_t> values(1625, -1);
  for (std::int32_t& value : values) {
    ASSERT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &value), TESSEL_OK);
  }
  std::int32_t oneMore = -1;
  EXPECT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &oneMore), TESSEL_ERR_BLOCK_FULL);
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  EXPECT_EQ(std::count(values.begin(), values.end(), altitude), 1625);
  EXPECT_EQ(oneMore, -1);
}

// A caller checks that the header it compiled with and the DLL it loaded agree; the number is
// the DLL's version resource as major * 10000 + minor * 100 + patch.
TEST(TesselClientVersion, TheDllsVersionIsTheHeadersAndItsVersionResources) {
  EXPECT_EQ(tessel_version(), TESSEL_CLIENT_VERSION);
  HMODULE library = GetModuleHandleA("TesselClient.dll");
  ASSERT_NE(library, nullptr);
  char path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameA(library, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeA(path, &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  const int resource = HIWORD(fixed->dwFileVersionMS) * 10000 +
                       LOWORD(fixed->dwFileVersionMS) * 100 + HIWORD(fixed->dwFileVersionLS);
  EXPECT_EQ(tessel_version(), resource);
}

TEST(TesselClientCodes, EveryCodeHasItsOwnText) {
  std::set<std::string> texts;
  for (int code = TESSEL_OK; code <= TESSEL_ERR_NOT_DELIVERED; ++code) {
    const char* text = tessel_error_text(code);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(texts.insert(text).second) << code << ": " << text;
  }
  EXPECT_STREQ(tessel_error_text(-1), "unknown result code");
  EXPECT_STREQ(tessel_error_text(TESSEL_ERR_NOT_DELIVERED + 1), "unknown result code");
}

TEST(TesselClientFaults, NoServerRunning) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  TesselSession session = 99;
  EXPECT_EQ(tessel_open(&session), TESSEL_ERR_NO_SERVER);
  EXPECT_EQ(session, 0u);
}

TEST(TesselClientFaults, AServerThatDoesNotAnswerThenRefuses) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  TestServer server([](std::uint8_t*) -> LRESULT { return 0; }, TestServer::Start::Stuck);
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  ASSERT_EQ(tessel_set_timeout(session, 200), TESSEL_OK);
  // A refused time-out leaves the one before.
  ASSERT_EQ(tessel_set_timeout(session, TESSEL_MAX_TIMEOUT_MS + 1), TESSEL_ERR_BAD_TIMEOUT);
  std::int32_t value = 5;
  const DWORD start = GetTickCount();
  EXPECT_EQ(tessel_read(session, kAircraftAltitude, 4, &value), TESSEL_ERR_NO_ANSWER);
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 150u);
  EXPECT_LT(waited, 5000u);
  EXPECT_EQ(value, 5);
  server.release();
  // The window answers now, with 0 for every block: refused, and still nothing delivered.
  EXPECT_EQ(tessel_set_timeout(session, 5000), TESSEL_OK);
  EXPECT_EQ(tessel_read(session, kAircraftAltitude, 4, &value), TESSEL_ERR_REFUSED);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

// How long `call` took, in milliseconds.
template <typename Call>
DWORD millisecondsOf(Call call) {
  const DWORD start = GetTickCount();
  call();
  return GetTickCount() - start;
}

// A session opened with a time-out waits that long from its first call on, and an open that
// has to ask a server which left a call unanswered asks it within that time-out, not the
// default's 2 s. The bounds leave a loaded machine a wide margin on both sides.
TEST(TesselClientFaults, AnOpenWithATimeOutWaitsThatLong) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  constexpr DWORD kTimeoutMs = 200;
  constexpr DWORD kWellUnderTheDefault = 1500;
  static_assert(kWellUnderTheDefault < TESSEL_DEFAULT_TIMEOUT_MS);
  TestServer server([](std::uint8_t*) -> LRESULT { return 0; }, TestServer::Start::Stuck);
  TesselSession session = 0;
  ASSERT_EQ(tessel_open_timeout(&session, kTimeoutMs), TESSEL_OK);
  ASSERT_NE(session, 0u);
  std::int32_t value = 5;
  int code = -1;
  DWORD waited = millisecondsOf([&] { code = tessel_read(session, kAircraftAltitude, 4, &value); });
  EXPECT_EQ(code, TESSEL_ERR_NO_ANSWER) << tessel_error_text(code);
  EXPECT_GE(waited, kTimeoutMs - 50);
  EXPECT_LT(waited, kWellUnderTheDefault) << "the read waited the default time-out";

  // The held block makes the next open ask the server first.
  TesselSession second = 99;
  waited = millisecondsOf([&] { code = tessel_open_timeout(&second, kTimeoutMs); });
  EXPECT_EQ(code, TESSEL_ERR_NO_ANSWER) << tessel_error_text(code);
  EXPECT_EQ(second, 0u);
  EXPECT_GE(waited, kTimeoutMs - 50);
  EXPECT_LT(waited, kWellUnderTheDefault) << "the open asked with the default time-out";
  EXPECT_EQ(value, 5);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

// A call that found the session just before another thread closed it gets the session's lock
// only after the close: it must find the session closed, not open it again and send.
TEST(TesselClientFaults, ACallWaitingWhileTheSessionClosesFindsItClosed) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  HANDLE serverGoesOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TestServer server([&](std::uint8_t*) -> LRESULT {
    WaitForSingleObject(serverGoesOn, kWaitLimitMs);
    return 0;
  });
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  ASSERT_EQ(tessel_set_timeout(session, 1500), TESSEL_OK);
  std::int32_t first = 5, second = 6;
  int firstCode = -1, secondCode = -1;
  // The first call holds the session's lock while the server hangs on its message.
  std::thread firstCall([&] { firstCode = tessel_read(session, kAircraftAltitude, 4, &first); });
  ASSERT_TRUE(waitFor([&] { return server.calls() == 1; })) << "the first call never arrived";
  HANDLE secondCalls = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread secondCall([&] {
    SetEvent(secondCalls);
    secondCode = tessel_read(session, kAircraftAltitude, 4, &second);
  });
  WaitForSingleObject(secondCalls, kWaitLimitMs);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
  firstCall.join();
  secondCall.join();
  SetEvent(serverGoesOn);
  EXPECT_EQ(firstCode, TESSEL_ERR_NO_ANSWER);
  EXPECT_EQ(secondCode, TESSEL_ERR_UNKNOWN_SESSION) << tessel_error_text(secondCode);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  CloseHandle(secondCalls);
  CloseHandle(serverGoesOn);
}

// A server that answers 1 but leaves a record the client cannot walk past: the promise of
// TESSEL_ERR_REFUSED is that no destination was written, the answers before it neither.
TEST(TesselClientFaults, ARefusedBlockWritesNoDestination) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  TestServer server([](std::uint8_t* block) -> LRESULT {
    // The first read's answer area, then the second record's type.
    const std::uint32_t answer = 0x11223344, unknownType = 0x99;
    std::memcpy(block + 16, &answer, 4);
    std::memcpy(block + 20, &unknownType, 4);
    return 1;
  });
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  std::int32_t first = 5, second = 6;
  ASSERT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &first), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(session, kAircraftAltitude, 4, &second), TESSEL_OK);
  EXPECT_EQ(tessel_process(session), TESSEL_ERR_REFUSED);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

TEST_F(TesselClientWithHost, TheHostQuitsAndStartsAgainBetweenCalls) {
  const std::int32_t before = 111;
  ASSERT_EQ(tessel_write(session, kCameraAltitude, 4, &before), TESSEL_OK);

  host.quit();
  std::int32_t value = 5;
  EXPECT_EQ(tessel_read(session, kCameraAltitude, 4, &value), TESSEL_ERR_SERVER_GONE);
  EXPECT_EQ(tessel_read(session, kCameraAltitude, 4, &value), TESSEL_ERR_SERVER_GONE);
  EXPECT_EQ(value, 5);

  ASSERT_TRUE(host.start());
  // The same session finds the new host by itself; the new host starts with fresh memory.
  const std::int32_t after = 222;
  EXPECT_EQ(tessel_write(session, kCameraAltitude, 4, &after), TESSEL_OK);
  EXPECT_EQ(tessel_read(session, kCameraAltitude, 4, &value), TESSEL_OK);
  EXPECT_EQ(value, after);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

// How often the host log holds `call`, as a whole call.
int timesLogged(const std::string& log, const std::string& call) {
  int found = 0;
  for (std::size_t at = log.find(" " + call + "\n"); at != std::string::npos;
       at = log.find(" " + call + "\n", at + 1)) {
    ++found;
  }
  return found;
}

// The host's window thread stalls on receipt of the first call message, longer than the
// client's time-out: the client times out while the message is still to be carried out, and
// goes on calling. Each call writes its number to host memory and to an offset whose write sends
// a host event with that number. When the host goes on, the late message must carry out its own
// block: a later block that took over the atom's number would run twice.
TEST(TesselClientStalledHost, ACallThatTimedOutNeverRunsALaterBlock) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  constexpr unsigned kEventOffset = 0x07E2;  // a write sends event 66355 with the value
  constexpr DWORD kTimeoutMs = 300;
  constexpr DWORD kStallMs = 1500;
  StandInHost host;
  ASSERT_TRUE(host.start("--stall-on-message Tessel:Call " + std::to_string(kStallMs)));
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  ASSERT_EQ(tessel_set_timeout(session, kTimeoutMs), TESSEL_OK);

  std::vector<int> codes;  // codes[v - 1]: the call that wrote v
  int answeredAfterTimeOut = 0;
  const DWORD start = GetTickCount();
  for (std::int16_t value = 1; answeredAfterTimeOut < 3; ++value) {
    ASSERT_LT(GetTickCount() - start, kWaitLimitMs) << "the host never answered again";
    const std::int32_t altitude = value;
    // While the held block's window does not answer, no block opens to queue into.
    int code = tessel_queue_write(session, kCameraAltitude, 4, &altitude);
    if (code == TESSEL_OK) code = tessel_queue_write(session, kEventOffset, 2, &value);
    if (code == TESSEL_OK) code = tessel_process(session);
    ASSERT_TRUE(code == TESSEL_OK || code == TESSEL_ERR_NO_ANSWER) << tessel_error_text(code);
    codes.push_back(code);
    if (codes.front() == TESSEL_ERR_NO_ANSWER && code == TESSEL_OK) ++answeredAfterTimeOut;
  }
  ASSERT_EQ(codes.front(), TESSEL_ERR_NO_ANSWER) << "the stalled call was answered in time";

  // An answer comes only after the late message was carried out: the log is complete.
  const std::string calls = host.hostCalls();
  ASSERT_EQ(timesLogged(calls, "messageStall(" + std::to_string(kStallMs) + ")"), 1) << calls;
  int lastAnswered = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int value = static_cast<int>(i) + 1;
    const int events = timesLogged(calls, "sendHostEvent(66355, " + std::to_string(value) + ")");
    if (codes[i] == TESSEL_OK) {
      EXPECT_EQ(events, 1) << "the answered call that wrote " << value;
      lastAnswered = value;
    } else {
      // The stalled message runs late, its own block; a message that the host had not
      // received when its time-out ended never runs.
      if (value == 1) {
        EXPECT_EQ(events, 1) << "the stalled call's own block";
      }
      EXPECT_LE(events, 1) << "the timed-out call that wrote " << value;
    }
  }
  std::int32_t altitude = 0;
  ASSERT_EQ(tessel_read(session, kCameraAltitude, 4, &altitude), TESSEL_OK);
  EXPECT_EQ(altitude, lastAnswered);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
  // The held blocks went with the first answer after the stall (and those of earlier tests,
  // whose windows are gone, with this test's first call).
  EXPECT_EQ(blockAtomsOfThisProcess(), 0);
}

// A call that went unanswered leaves the session without a block; a simulator that is then
// ended is gone for the next call, as after any other call.
TEST(TesselClientStalledHost, AHostEndedAfterAnUnansweredCallIsGone) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  StandInHost host;
  ASSERT_TRUE(host.start("--stall-on-message Tessel:Call forever"));
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  ASSERT_EQ(tessel_set_timeout(session, 300), TESSEL_OK);
  std::int32_t value = 5;
  ASSERT_EQ(tessel_read(session, kAircraftAltitude, 4, &value), TESSEL_ERR_NO_ANSWER);
  host.end();
  const int code = tessel_read(session, kAircraftAltitude, 4, &value);
  EXPECT_EQ(code, TESSEL_ERR_SERVER_GONE) << tessel_error_text(code);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

// A host whose window thread stops for good on the first call message, as a hung simulator. Each
// held block keeps a global atom, which outlives this program on purpose: the many calls that
// follow, with a short time-out, must leave a few, not one each.
TEST(TesselClientStalledHost, AHostThatNeverAnswersAgainKeepsAFewBlocks) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  constexpr int kCalls = 300;
  constexpr int kFewBlocks = 3;
  StandInHost host;
  ASSERT_TRUE(host.start("--stall-on-message Tessel:Call forever"));
  const int atomsBefore = blockAtomsOfThisProcess();
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  ASSERT_EQ(tessel_set_timeout(session, 30), TESSEL_OK);
  std::int32_t value = 5;
  for (int call = 0; call < kCalls; ++call) {
    const int code = tessel_read(session, kAircraftAltitude, 4, &value);
    ASSERT_EQ(code, TESSEL_ERR_NO_ANSWER) << "call " << call << ": " << tessel_error_text(code);
  }
  EXPECT_EQ(value, 5);
  EXPECT_LE(blockAtomsOfThisProcess() - atomsBefore, kFewBlocks);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
  EXPECT_LE(blockAtomsOfThisProcess() - atomsBefore, kFewBlocks);
  host.end();
}

TEST_F(TesselClientWithHost, TwoSessionsInOneProcessKeepTheirOwnBlocks) {
  const int atomsBefore = blockAtomsOfThisProcess();
  const TesselSession a = session;
  TesselSession b = 0;
  ASSERT_EQ(tessel_open(&b), TESSEL_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(blockAtomsOfThisProcess(), atomsBefore + 1);

  const std::int32_t altitude = 3000;
  ASSERT_EQ(tessel_write(a, kAircraftAltitude, 4, &altitude), TESSEL_OK);
  const std::int32_t writtenA = 111, writtenB = 222;
  std::int32_t backA = 0, backB = 0, altitudeA = 0, altitudeB = 0;
  // Interleaved queues: each session's block holds only its own records.
  ASSERT_EQ(tessel_queue_write(a, kCameraAltitude, 4, &writtenA), TESSEL_OK);
  ASSERT_EQ(tessel_queue_write(b, kCameraAltitude, 4, &writtenB), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(a, kCameraAltitude, 4, &backA), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(b, kCameraAltitude, 4, &backB), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(a, kAircraftAltitude, 4, &altitudeA), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(b, kAircraftAltitude, 4, &altitudeB), TESSEL_OK);
  ASSERT_EQ(tessel_process(b), TESSEL_OK);
  EXPECT_EQ(backB, writtenB);
  EXPECT_EQ(backA, 0) << "a's answers arrived with b's block";
  ASSERT_EQ(tessel_process(a), TESSEL_OK);
  EXPECT_EQ(backA, writtenA);
  EXPECT_EQ(altitudeA, altitude);
  EXPECT_EQ(altitudeB, altitude);

  EXPECT_EQ(tessel_close(a), TESSEL_OK);
  std::int32_t value = 0;
  EXPECT_EQ(tessel_read(b, kCameraAltitude, 4, &value), TESSEL_OK) << "closing a ended b";
  EXPECT_EQ(value, writtenA);
  EXPECT_EQ(tessel_close(b), TESSEL_OK);
  EXPECT_EQ(blockAtomsOfThisProcess(), atomsBefore - 1);
}

// Each thread writes values of its own to an offset of its own and reads them back: an answer
// delivered to another thread's variable shows as a value that thread never wrote.
TEST_F(TesselClientWithHost, SeveralThreadsOnOneSessionEachGetTheirAnswers) {
  constexpr unsigned kOffsets[] = {0x0D70, 0x0D74, 0x0D78, 0x0D7C};  // plain host memory
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::int32_t i = 0; i < 100; ++i) {
        const std::int32_t written = (t + 1) * 100000 + i;
        std::int32_t read = 0;
        if (tessel_write(session, kOffsets[t], 4, &written) != TESSEL_OK ||
            tessel_read(session, kOffsets[t], 4, &read) != TESSEL_OK || read != written) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

TEST_F(TesselClientWithHost, SeveralClientProcessesAtOnce) {
  const std::int32_t altitude = 1750;
  ASSERT_EQ(tessel_write(session, kAircraftAltitude, 4, &altitude), TESSEL_OK);
  constexpr int kWorkers = 4;
  constexpr int kRounds = 200;
  std::vector<std::unique_ptr<ClientProgram>> workers;
  for (int w = 1; w <= kWorkers; ++w) {
    workers.push_back(std::make_unique<ClientProgram>(
        "tessel_client_worker",
        std::to_string(w) + " " + std::to_string(kRounds) + " " + std::to_string(altitude),
        "tessel_client_worker" + std::to_string(w)));
  }
  // This process keeps calling while they run.
  for (int i = 0; i < kRounds; ++i) {
    std::int32_t value = 0;
    ASSERT_EQ(tessel_read(session, kAircraftAltitude, 4, &value), TESSEL_OK);
    ASSERT_EQ(value, altitude);
  }
  for (int w = 1; w <= kWorkers; ++w) {
    const Outcome outcome = workers[w - 1]->finish();
    EXPECT_EQ(outcome.exitCode, 0u) << describe(outcome);
    EXPECT_EQ(outcome.out,
              "worker " + std::to_string(w) + ": " + std::to_string(kRounds) + " rounds right\n");
  }
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

// Linked by lld-link against TesselClient.lib as an MSVC-built program is: on x86 its calls name
// the decorated _tessel_open@4, which the import library must carry to the plain export.
TEST_F(TesselClientWithHost, AnMsvcStyleCallerLinkedAgainstTheImportLibraryReads) {
  const std::int32_t altitude = -4321;
  ASSERT_EQ(tessel_write(session, kAircraftAltitude, 4, &altitude), TESSEL_OK);

  ClientProgram caller("tessel_msvc_caller", "", "tessel_msvc_caller");
  const Outcome outcome = caller.finish();
  EXPECT_EQ(outcome.exitCode, 0u) << describe(outcome);
  EXPECT_EQ(outcome.out, "altitude -4321 m\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(TesselClientWithHost, ReadsTheAircraftAndPlacesTheCamera) {
  const std::int64_t latitude = 21478594576384000;      // 45 N
  const std::int64_t longitude = -4611686018427387904;  // 90 W
  ASSERT_EQ(tessel_write(session, kAircraftLatitude, 8, &latitude), TESSEL_OK);
  ASSERT_EQ(tessel_write(session, kAircraftLongitude, 8, &longitude), TESSEL_OK);

  ClientProgram example("tessel_example", "", "tessel_example");
  const Outcome outcome = example.finish();
  EXPECT_EQ(outcome.exitCode, 0u) << describe(outcome);
  EXPECT_EQ(outcome.out,
            "aircraft: latitude 45.000000, longitude -90.000000\n"
            "camera: latitude 44.990000, longitude -90.000000, altitude 500 m\n");
  EXPECT_EQ(outcome.err, "");

  std::int64_t cameraLatitude = 0, cameraLongitude = 0;
  std::int32_t cameraAltitude = 0;
  ASSERT_EQ(tessel_queue_read(session, kCameraLatitude, 8, &cameraLatitude), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(session, kCameraLongitude, 8, &cameraLongitude), TESSEL_OK);
  ASSERT_EQ(tessel_queue_read(session, kCameraAltitude, 4, &cameraAltitude), TESSEL_OK);
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  const double unitsPerDegree = 10001750.0 * 4294967296.0 / 90.0;
  EXPECT_NEAR(cameraLatitude / unitsPerDegree, 44.99, 1e-9);
  EXPECT_EQ(cameraLongitude, longitude);
  EXPECT_EQ(cameraAltitude, 500);
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

}  // namespace
