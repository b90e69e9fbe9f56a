// tesselctl.exe against the real Tessel.dll, loaded by this test program acting as the host.
// tesselctl runs as a child process; while it runs, this thread pumps the host's messages, since
// Tessel answers the call message on the host's window thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "simhost/child_process_win.h"
#include "simhost/host.h"

namespace {

// Used twice in a run: for the wait until the child ends by itself, and again for the stop that
// follows.
constexpr DWORD kRunLimitMs = 30000;

// Host data displacements of the offsets used here (the server's offset map).
constexpr std::uint32_t kAircraftLatitudeInHostData = 0x3560;
// The tests ask for this value at offset 0x0568. Here the displacement is the offset plus 0x3000,
// as it is for the latitude, the altitude and the camera altitude.
constexpr std::uint32_t kAircraftLongitudeInHostData = 0x3568;
constexpr std::uint32_t kAircraftAltitudeInHostData = 0x3574;
// The exception to the 0x3000 distance: the watch test asks for offset 0x0366, yet the value lies
// at 0x334E and not at 0x3366. A displacement therefore has to be looked up for each offset, not
// computed.
constexpr std::uint32_t kOnGroundInHostData = 0x334E;
constexpr std::uint32_t kCameraAltitudeInHostData = 0x3D64;

// What one run left behind. Both texts have lost their carriage returns, and an exit code with all
// bits set means that the child could not be started.
struct Outcome {
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

// A pipe for one of the child's outputs. Read by polling: a process that wine starts on the
// child's behalf may inherit the write end and hold it open long after the child has ended.
class OutputPipe {
 public:
  OutputPipe() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    CreatePipe(&read_, &write_, &inherit, 0);
    // CreatePipe made both ends inheritable. The child needs only the write end, so the read end
    // is taken out of the inheritance again.
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
  }
  ~OutputPipe() {
    closeWriteEnd();
    CloseHandle(read_);
  }
  // A copy would own the same two handles and close them a second time.
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  HANDLE writeEnd() const { return write_; }
  // Once the child holds its copy.
  void closeWriteEnd() {
    // The null check makes a second call harmless: runTesselctl closes this end early, and the
    // destructor calls here again.
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }
  // Takes whatever has arrived, without waiting for more.
  void drain() {
    char buffer[4096];
    DWORD available = 0;
    while (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD got = 0;
      // Asking for no more than the pipe has reported keeps ReadFile from blocking. With 5000
      // bytes waiting, the first pass takes 4096 and the next takes 904.
      const DWORD want = available < sizeof buffer ? available : DWORD{sizeof buffer};
      if (!ReadFile(read_, buffer, want, &got, nullptr) || got == 0) return;
      text_.append(buffer, got);
    }
  }
  const std::string& text() const { return text_; }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
  std::string text_;
};

std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Runs tesselctl.exe with `arguments` and waits for its end.
Outcome runTesselctl(const std::string& arguments) {
  Outcome outcome;
  // Two pipes, so that the tests can tell normal output from error text. They are declared before
  // the process and so outlive it.
  OutputPipe out, err;
  simhost::ChildProcess process;
  const std::string error =
      process.start("tesselctl.exe " + arguments,
                    simhost::ChildOptions::withOutput(out.writeEnd(), err.writeEnd()));
  if (!error.empty()) {
    // ADD_FAILURE and not an ASSERT macro, since those return without a value and this function
    // has to return an Outcome.
    ADD_FAILURE() << error;
    outcome.exitCode = ~DWORD{0};
    return outcome;
  }
  out.closeWriteEnd();
  err.closeWriteEnd();
  // Messages are dispatched while waiting: Tessel answers on this thread, and tesselctl asks
  // the windows of this thread for their titles.
  if (!process.waitForEndDispatching(kRunLimitMs, [&] {
        // Emptied during the wait too: a pipe holds a limited amount, and a child blocked on a
        // full one would never reach its end.
        out.drain();
        err.drain();
      })) {
    ADD_FAILURE() << "tesselctl " << arguments << " did not end within " << kRunLimitMs << " ms";
  }
  // Read before the stop, which brings an exit code of its own.
  outcome.exitCode = process.exitCode();
  process.stop(simhost::ChildProcess::kStoppedExitCode, kRunLimitMs);
  // A Windows console program ends its lines with CR LF; compared here without the CR.
  out.drain();
  // Picks up what the child wrote between the last poll and its end.
  err.drain();
  outcome.out = withoutCarriageReturns(out.text());
  outcome.err = withoutCarriageReturns(err.text());
  return outcome;
}

std::string describe(const Outcome& outcome) {
  return "exit " + std::to_string(outcome.exitCode) + "\nstdout:\n" + outcome.out + "stderr:\n" +
         outcome.err;
}

// Every test gets a fresh host with Tessel loaded into it. The module is declared after the host,
// so it is released first.
class TesselctlWithHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fails when the directory is left from an earlier test, which does no harm.
    CreateDirectoryA("modules", nullptr);
    tessel = host.loadModule("Tessel.dll");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without the
    // module.
    ASSERT_NE(tessel, nullptr) << "Tessel.dll must lie beside the test program";
  }

  Outcome run(const std::string& arguments) { return runTesselctl(arguments); }

  simhost::Host host;
  std::unique_ptr<simhost::LoadedModule> tessel;
};

TEST_F(TesselctlWithHost, ReadsTheAircraftPositionConverted) {
  host.setDataAt<std::int64_t>(kAircraftLatitudeInHostData, 21478594576384000);      // 45 N
  // This is 12096 below -2^62, a difference too small to show in seven decimal places. It does
  // show in the bytes, which would otherwise be seven zeros and C0.
  host.setDataAt<std::int64_t>(kAircraftLongitudeInHostData, -4611686018427400000);  // 90 W
  host.setDataAt<std::int32_t>(kAircraftAltitudeInHostData, 1234);
  struct Case {
    const char* arguments;
    const char* line;
  };
  // The last case gives its offset in decimal: 1396 is 0x0574, and the answer prints it in hex
  // whatever the form it was given in.
  const Case cases[] = {
      {"read 0x0560 8",
       "read 0x0560 8: 00 00 00 00 AB 4E 4C 00 = 21478594576384000 (aircraft latitude 45.0000000 "
       "deg)\n"},
      {"read 0x0568 8",
       "read 0x0568 8: C0 D0 FF FF FF FF FF BF = -4611686018427400000 (aircraft longitude "
       "-90.0000000 deg)\n"},
      {"read 1396 4", "read 0x0574 4: D2 04 00 00 = 1234 (aircraft altitude 1234 m)\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.exitCode, 0u) << c.arguments << "\n" << describe(outcome);
    EXPECT_EQ(outcome.out, c.line) << c.arguments;
    EXPECT_EQ(outcome.err, "") << c.arguments;
  }
}

TEST_F(TesselctlWithHost, AWriteReadsBack) {
  // A start value other than 120, so that the later check cannot pass without the write.
  host.setDataAt<std::int32_t>(kCameraAltitudeInHostData, 5);
  const Outcome written = run("write 0x0D64 4 120");
  ASSERT_EQ(written.exitCode, 0u) << describe(written);
  EXPECT_EQ(written.out, "write 0x0D64 4: 78 00 00 00 = 120 (camera altitude 120 m)\n");
  // Looks at the host's memory directly, so the write is proved without relying on tesselctl's own
  // read.
  EXPECT_EQ(host.dataAt<std::int32_t>(kCameraAltitudeInHostData), 120);

  const Outcome readBack = run("read 0x0D64 4");
  ASSERT_EQ(readBack.exitCode, 0u) << describe(readBack);
  EXPECT_EQ(readBack.out, "read 0x0D64 4: 78 00 00 00 = 120 (camera altitude 120 m)\n");
}

// Unlike the director, tesselctl needs no host view in front: a console usually is.
TEST_F(TesselctlWithHost, ReadsWithAnotherWindowInFront) {
  host.setDataAt<std::int32_t>(kAircraftAltitudeInHostData, 42);
  HWND other = CreateWindowExA(0, "STATIC", "Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                               0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  host.pumpPending();
  EXPECT_EQ(GetForegroundWindow(), other) << "the other window must be in front";
  const Outcome outcome = run("read 0x0574 4");
  DestroyWindow(other);
  EXPECT_EQ(outcome.exitCode, 0u) << describe(outcome);
  EXPECT_EQ(outcome.out, "read 0x0574 4: 2A 00 00 00 = 42 (aircraft altitude 42 m)\n");
}

TEST_F(TesselctlWithHost, RunsABlockFileInOrder) {
  host.setDataAt<std::int32_t>(kAircraftAltitudeInHostData, 10);
  const char* path = "tesselctl_host_test_block.txt";
  // Binary mode keeps the CR LF pairs as they are written below; text mode would turn each LF into
  // another CR LF.
  FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  std::fputs(
      "# the altitude before and after a write, in one block\r\n"
      "read 0x0574 4\r\n"
      "\r\n"
      "write 0x0574 4 777   # whole metres\r\n"
      "read 0x0574 4\r\n",
      file);
  std::fclose(file);
  const Outcome outcome = run(std::string("run ") + path);
  // Deleted before the first check, as a failed ASSERT leaves the test at once.
  DeleteFileA(path);
  ASSERT_EQ(outcome.exitCode, 0u) << describe(outcome);
  // The comment lines and the blank line print nothing. The first read still shows 10 and the
  // second 777 (0x0309, so 09 03), which proves that the write took place between them.
  EXPECT_EQ(outcome.out,
            "read 0x0574 4: 0A 00 00 00 = 10 (aircraft altitude 10 m)\n"
            "write 0x0574 4: 09 03 00 00 = 777 (aircraft altitude 777 m)\n"
            "read 0x0574 4: 09 03 00 00 = 777 (aircraft altitude 777 m)\n");
  EXPECT_EQ(host.dataAt<std::int32_t>(kAircraftAltitudeInHostData), 777);
}

TEST_F(TesselctlWithHost, WatchPrintsALinePerInterval) {
  host.setDataAt<std::int32_t>(kAircraftAltitudeInHostData, 1234);
  host.setDataAt<std::int16_t>(kOnGroundInHostData, 1);
  const Outcome outcome = run("watch 50 0x0574:4 0x0366:2 --count 2");
  ASSERT_EQ(outcome.exitCode, 0u) << describe(outcome);
  // "<seconds> s  <values>", one line each time.
  const std::string values =
      " s  0x0574:4=1234 (aircraft altitude 1234 m)  0x0366:2=1 (on ground yes)\n";
  std::size_t lines = 0;
  // Each pass takes one line with its line feed and moves on behind it; the loop header does the
  // counting.
  for (std::size_t at = 0; at < outcome.out.size(); ++lines) {
    const std::size_t end = outcome.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << outcome.out;
    const std::string line = outcome.out.substr(at, end + 1 - at);
    // Must hold before the subtraction below, which would wrap around for a shorter line.
    ASSERT_GT(line.size(), values.size()) << line;
    EXPECT_EQ(line.substr(line.size() - values.size()), values);
    const std::string time = line.substr(0, line.size() - values.size());
    // The time has three decimals and at least one digit before the point, as in "0.050": five
    // characters with the point fourth from the end.
    EXPECT_TRUE(time.size() >= 5 && time[time.size() - 4] == '.' &&
                time.find_first_not_of("0123456789.") == std::string::npos)
        << line;
    at = end + 1;
  }
  EXPECT_EQ(lines, 2u) << outcome.out;
}

TEST_F(TesselctlWithHost, ABadBlockFileNamesItsLine) {
  const char* path = "tesselctl_host_test_bad.txt";
  FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  // The first line is good and the second lacks its value. The empty output expected below shows
  // that the good line is not carried out ahead of the error.
  std::fputs("read 0x0574 4\nwrite 0x0574 4\n", file);
  std::fclose(file);
  const Outcome outcome = run(std::string("run ") + path);
  DeleteFileA(path);
  EXPECT_EQ(outcome.exitCode, 2u) << describe(outcome);
  EXPECT_EQ(outcome.err, std::string("tesselctl: ") + path + ":2: write takes OFFSET SIZE VALUE\n");
  EXPECT_EQ(outcome.out, "");

  const Outcome missing = run("run no_such_block_file.txt");
  EXPECT_EQ(missing.exitCode, 2u) << describe(missing);
  EXPECT_EQ(missing.err, "tesselctl: cannot read the block file no_such_block_file.txt\n");
}

TEST(TesselctlErrors, NoServerWhenTesselIsNotLoaded) {
  simhost::Host host;
  const Outcome outcome = runTesselctl("read 0x0574 4");
  EXPECT_EQ(outcome.exitCode, 4u) << describe(outcome);
  EXPECT_EQ(
      outcome.err,
      "tesselctl: no server: Tessel is not loaded in the host (no Tessel window was found)\n");
  EXPECT_EQ(outcome.out, "");
}

// A window that takes blocks by its title but answers every call with 0.
TEST(TesselctlErrors, ARefusedBlockGivesTheLinkResult) {
  // A host has to exist here, or the run would end earlier with exit code 3 for a missing host.
  simhost::Host host;
  HWND refuser = CreateWindowExA(0, "STATIC", "TesselWideClient", WS_OVERLAPPED, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(refuser, nullptr);
  const Outcome outcome = runTesselctl("read 0x0574 4");
  DestroyWindow(refuser);
  EXPECT_EQ(outcome.exitCode, 5u) << describe(outcome);
  EXPECT_EQ(outcome.err,
            "tesselctl: block refused: result 10 (the server could not carry out the block)\n");
  EXPECT_EQ(outcome.out, "");
}

TEST(TesselctlErrors, NoHostWhenNoHostWindowIsOpen) {
  // A host still alive from elsewhere would give the child a window to find and spoil the case.
  ASSERT_EQ(simhost::Host::current(), nullptr);
  const Outcome outcome = runTesselctl("read 0x0574 4");
  EXPECT_EQ(outcome.exitCode, 3u) << describe(outcome);
  EXPECT_EQ(outcome.err, "tesselctl: no host running: no Flight Simulator main window was found\n");
  EXPECT_EQ(outcome.out, "");
}

TEST(TesselctlErrors, BadArgumentsAndUsage) {
  // 300 is above 255, the most a byte holds. No host exists in this test, so exit code 2 instead
  // of 3 also shows that arguments are checked before the host is looked for.
  const Outcome bad = runTesselctl("write 0x0D64 1 300");
  EXPECT_EQ(bad.exitCode, 2u) << describe(bad);
  EXPECT_EQ(bad.err,
            "tesselctl: value '300' does not fit 1 byte (tesselctl --help shows the usage)\n");

  const Outcome help = runTesselctl("--help");
  EXPECT_EQ(help.exitCode, 0u) << describe(help);
  // rfind with position 0 can match only at the start, so this tests how the text begins.
  EXPECT_EQ(help.out.rfind("tesselctl - ", 0), 0u) << help.out;
  const Outcome none = runTesselctl("");
  EXPECT_EQ(none.exitCode, 2u) << describe(none);
  // Without arguments the same usage goes to stdout, but the exit code tells a script that nothing
  // was done.
  EXPECT_EQ(none.out, help.out);
}

}  // namespace
