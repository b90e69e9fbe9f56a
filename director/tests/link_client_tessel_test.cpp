// The director's link client against the real Tessel.dll, loaded by this test program acting as
// the host (the stand-in), with the stand-in's view window in front.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "director/startup_win.h"
#include "simhost/host.h"

namespace director {
namespace {

constexpr std::uint32_t kAltitudeOffset = 0x0574;
// Where the host's own data holds the value that the client asks for at kAltitudeOffset. The tests
// reach it here with setDataAt and dataAt, so a request passes only if Tessel maps 0x0574 to
// 0x3574, which is 0x3000 higher.
constexpr std::uint32_t kAltitudeInHostData = 0x3574;

// Members are destroyed in reverse order, so Tessel is unloaded while the host it was loaded into
// still exists. Keep host declared before tessel.
class LinkClientTessel : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryA("modules", nullptr);
    tessel = host.loadModule("Tessel.dll");
    // A fatal failure here skips the test body, but TearDown still runs, so it must not rely on a
    // loaded module.
    ASSERT_NE(tessel, nullptr) << "Tessel.dll must lie beside the test program";
    ASSERT_TRUE(host.bringToFront());
    // The director outlives each test, so a session left open earlier would otherwise carry over.
    d.link.session.linkClose();
  }
  void TearDown() override { d.link.session.linkClose(); }

  simhost::Host host;
  std::unique_ptr<simhost::LoadedModule> tessel;
  Director& d = theDirector();
};

TEST_F(LinkClientTessel, ReadsTheAircraftAltitudeFromHostMemory) {
  host.setDataAt<std::int32_t>(kAltitudeInHostData, 1234);
  std::int32_t altitude = 0;
  const LinkRecord read = LinkRecord{LinkRecord::Kind::Read, kAltitudeOffset, 4, &altitude};
  // The port opens a session by itself, which is why this test, unlike the next two, has no
  // linkOpen.
  EXPECT_TRUE(d.linkPort.exchange({&read, 1}).answered);
  EXPECT_EQ(d.link.linkResult, 0);
  EXPECT_EQ(altitude, 1234);
  EXPECT_TRUE(d.camera.hostPresent);
}

TEST_F(LinkClientTessel, AReadAfterAWriteOfTheSameOffsetSeesTheWrite) {
  host.setDataAt<std::int32_t>(kAltitudeInHostData, 10);
  auto& session = d.link.session;
  std::int32_t& result = d.link.linkResult;
  ASSERT_TRUE(session.linkOpen(result)) << "linkResult " << result;
  // Queueing only passes the address on; the value arrives during linkProcess, so the targets must
  // still exist then.
  static std::int32_t before = 0, after = 0;
  const std::int32_t written = 777;
  // All three requests travel in one linkProcess and are served in queue order: the first read
  // gives 10, the write stores 777, and the second read gives 777.
  session.linkQueueRead(kAltitudeOffset, 4, &before, result);
  session.linkQueueWrite(kAltitudeOffset, 4, &written, result);
  session.linkQueueRead(kAltitudeOffset, 4, &after, result);
  ASSERT_TRUE(session.linkProcess(result)) << "linkResult " << result;
  EXPECT_EQ(before, 10);
  EXPECT_EQ(after, 777);
  EXPECT_EQ(host.dataAt<std::int32_t>(kAltitudeInHostData), 777);
}

TEST_F(LinkClientTessel, AServerThatIsGoneGivesThree) {
  auto& session = d.link.session;
  std::int32_t& result = d.link.linkResult;
  ASSERT_TRUE(session.linkOpen(result)) << "linkResult " << result;
  static std::int32_t value = 5;
  session.linkQueueRead(kAltitudeOffset, 4, &value, result);
  // This has to come after linkOpen, which needs a running server to succeed.
  tessel.reset();  // the host unloads Tessel: its window goes
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.linkProcess(result));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result, 3);
  EXPECT_EQ(value, 5);
  // Nine pauses of 100 ms between tries make 0.9 s; the bound leaves 0.05 s for timer tolerance.
  EXPECT_GE(waited, 0.85);
}

}  // namespace
}  // namespace director
