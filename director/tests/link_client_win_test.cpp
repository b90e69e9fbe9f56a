// The director's link client under Wine: its host window searches against the stand-in's
// windows, and its sessions against TableServer, a server window in this test that stands in for
// Tessel. What these tests prove is the client's side of the exchange with real atoms, mappings
// and SendMessageTimeoutA.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "director/host_windows_win.h"
#include "director/startup_win.h"
#include "link/protocol/request_block.h"
#include "link/standin/table_server_win.h"
#include "simhost/host.h"

namespace director {
namespace {

using linkclient::LinkSession;
using linkstandin::TableServer;

// A plain top-level window of this test, to stand in front of the host.
class OtherWindow {
 public:
  // STATIC is a class Windows provides, so nothing has to be registered. The window is visible
  // from the start, as it has to be able to take the foreground.
  explicit OtherWindow(const char* title) {
    window_ = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                              100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  // Destroying the window destroys its children too, so the handles that child() returns need no
  // cleanup and are dead afterwards.
  ~OtherWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  HWND child(const char* title) {
    return CreateWindowExA(0, "STATIC", title, WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, window_,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  }

 private:
  HWND window_;
};

// Activation also produces messages for this thread's windows. Draining the queue delivers them
// before the caller tests or searches the windows; the loop ends once the queue is empty.
void toFront(HWND window) {
  SetForegroundWindow(window);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// The tests share one director, so SetUp puts back the state that an earlier test may have
// changed. Both host flags start at the opposite of what finding a host window gives, which makes
// a missing update visible.
class LinkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.link.session.linkClose();
    d.camera.hostPresent = false;
    d.camera.hostLaunched = true;
  }
  void TearDown() override { d.link.session.linkClose(); }
  LinkSession& session() { return d.link.session; }
  // A reference to the director's own linkResult, so codes from direct session calls and from the
  // director's own exchanges are read in the same place.
  std::int32_t& result() { return d.link.linkResult; }

  Director& d = theDirector();
};

// Neither a host nor a server exists here. The code is 4 and not the 1 of a missing server, so the
// search for the host comes first. SetUp's flag values must survive the refusal.
TEST_F(LinkClientTest, NoHostWindowRefusesWithFourAndHostAbsent) {
  EXPECT_FALSE(session().linkOpen(result()));
  EXPECT_EQ(result(), 4);
  EXPECT_FALSE(d.camera.hostPresent);
  EXPECT_TRUE(d.camera.hostLaunched);
}

TEST_F(LinkClientTest, HostNotInFrontRefusesWithFourAndHostPresent) {
  simhost::Host host;
  TableServer server;
  OtherWindow other("Notepad");
  toFront(other.get());
  ASSERT_EQ(GetForegroundWindow(), other.get());
  EXPECT_FALSE(session().linkOpen(result()));
  EXPECT_EQ(result(), 4);
  // The code is 4 with or without a host window, so hostPresent is what tells the two refusals
  // apart. Finding the window also ends the waiting for a launched host: hostLaunched goes back to
  // false.
  EXPECT_TRUE(d.camera.hostPresent);
  EXPECT_FALSE(d.camera.hostLaunched);
  EXPECT_EQ(d.hostTitles.hostWindowTitle, simhost::kMainWindowTitle);
  // The main window's title is recorded although the open is refused, while the view title stays
  // empty.
  EXPECT_EQ(d.hostTitles.activeViewTitle, "");
}

TEST_F(LinkClientTest, HostInFrontWithoutServerGivesOne) {
  simhost::Host host;
  ASSERT_TRUE(host.bringToFront());
  EXPECT_FALSE(session().linkOpen(result()));
  EXPECT_EQ(result(), 1);
  EXPECT_FALSE(session().isOpen());
  // The view title is the last matching child of the host's main window.
  EXPECT_EQ(d.hostTitles.activeViewTitle, "Spot - 002");
}

TEST_F(LinkClientTest, ASessionDeliversReadsInQueueOrder) {
  simhost::Host host;
  TableServer server;
  ASSERT_TRUE(host.bringToFront());
  // The bytes are in little-endian order: 0x39, 0x05 is 0x0539, which is 1337.
  server.serve(0x0574, {0x39, 0x05, 0, 0});
  ASSERT_TRUE(session().linkOpen(result())) << "linkResult " << result();
  EXPECT_EQ(session().serverWindow(), reinterpret_cast<std::uintptr_t>(server.window()));
  // The name is copied while the session is open, because the checks after linkClose need it when
  // the atom can no longer be asked.
  char atomName[64] = {};
  GlobalGetAtomNameA(static_cast<ATOM>(session().blockAtom()), atomName, sizeof atomName);
  EXPECT_EQ(atomName, protocol::blockName(GetCurrentProcessId()));

  // An empty queue is refused with 10 before the server is called. The session stays open, as the
  // requests below are queued without another linkOpen.
  EXPECT_FALSE(session().linkProcess(result()));
  EXPECT_EQ(result(), 10);
  EXPECT_EQ(server.calls(), 0);

  static std::int32_t altitude = 0;
  // Starts at a value other than zero, so that the zero delivered for an offset the server doesn't
  // serve can be told from an untouched target.
  static std::int16_t unserved = 0x1234;
  static std::int64_t afterWrite = 0;
  const std::int64_t written = 0x1122334455667788;
  session().linkQueueRead(0x0574, 4, &altitude, result());
  session().linkQueueRead(0x7777, 2, &unserved, result());
  // The write stands before the read of the same offset; in the other order the read could not
  // return the written value.
  session().linkQueueWrite(0x0D58, 8, &written, result());
  session().linkQueueRead(0x0D58, 8, &afterWrite, result());
  ASSERT_TRUE(session().linkProcess(result())) << "linkResult " << result();
  EXPECT_EQ(altitude, 1337);
  EXPECT_EQ(unserved, 0);
  EXPECT_EQ(afterWrite, written);
  session().linkClose();
  EXPECT_EQ(GlobalFindAtomA(atomName), 0) << "the block's atom outlived the session";
  // A named mapping lives until its last handle and view are closed, so a null handle means that
  // neither the client nor the server in this process still holds the block.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, atomName), nullptr);
}

TEST_F(LinkClientTest, FillLimitGivesNine) {
  simhost::Host host;
  TableServer server;
  ASSERT_TRUE(host.bringToFront());
  ASSERT_TRUE(session().linkOpen(result()));
  std::vector<std::uint8_t> filler(32473);
  static std::int64_t value = 0;
  // A write of 32473 bytes is still accepted. The read of 8 bytes after it no longer fits and is
  // refused as it is queued, without waiting for linkProcess.
  ASSERT_TRUE(session().linkQueueWrite(0x4000, 32473, filler.data(), result()));
  EXPECT_FALSE(session().linkQueueRead(0x0D58, 8, &value, result()));
  EXPECT_EQ(result(), 9);
}

TEST_F(LinkClientTest, AMappingOfTheSameNameGivesSeven) {
  simhost::Host host;
  TableServer server;
  ASSERT_TRUE(host.bringToFront());
  const std::string name = protocol::blockName(GetCurrentProcessId());
  // Takes the block's name before the client does. Windows would hand the client this existing
  // mapping instead of a new one, and the open has to refuse it with 7 and not share it.
  HANDLE other =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(session().linkOpen(result()));
  EXPECT_EQ(result(), 7);
  EXPECT_FALSE(session().isOpen());
  EXPECT_EQ(GlobalFindAtomA(name.c_str()), 0) << "the failed open kept its atom";
  // The name has to be free again, or later sessions in this process would be refused too.
  CloseHandle(other);
}

TEST_F(LinkClientTest, AServerThatIsGoneGivesThreeAfterTenTries) {
  simhost::Host host;
  TableServer server;
  ASSERT_TRUE(host.bringToFront());
  ASSERT_TRUE(session().linkOpen(result()));
  static std::int32_t value = 5;
  session().linkQueueRead(0x0574, 4, &value, result());
  // The server stops only after the open and the queueing, since an open without a server already
  // ends with 1. The failed exchange must leave value at 5.
  server.stop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session().linkProcess(result()));
  const auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(result(), 3);
  EXPECT_EQ(value, 5);
  // Nine pauses of 100 ms between the ten tries.
  EXPECT_GE(waited.count(), 0.85);
  // Sending to a window that no longer exists returns at once, so the pauses make up nearly all of
  // the wait. The upper bound is wide to allow for a busy machine.
  EXPECT_LT(waited.count(), 10.0);
}

// The program's link port: one whole session per exchange, values of every width.
TEST_F(LinkClientTest, ExchangesMoveValuesOfEveryWidth) {
  simhost::Host host;
  TableServer server;
  ASSERT_TRUE(host.bringToFront());
  // Little-endian again: 0x2C, 0x01 is 0x012C, which is 300.
  server.serve(0x0B4C, {0x2C, 0x01});
  std::int16_t ground = 0;
  std::int16_t unserved = 99;
  const LinkRecord reads[] = {LinkRecord{LinkRecord::Kind::Read, 0x0B4C, 2, &ground},
                              LinkRecord{LinkRecord::Kind::Read, 0x4242, 2, &unserved}};
  ExchangeResult outcome = d.linkPort.exchange(reads);
  EXPECT_EQ(outcome.session, Session::Opened);
  EXPECT_TRUE(outcome.answered);
  EXPECT_EQ(ground, 300);
  EXPECT_EQ(unserved, 0);  // not served: zero
  std::int32_t altitude = 0x11223344;
  std::int64_t fine = 0x0102030405060708;
  // The 8 bytes from 0x0D60 reach over 0x0D64 as well. The check below still finds the first
  // write's bytes there, so the table server keeps one value per offset and not one flat memory,
  // where the second write would have replaced them.
  const LinkRecord writes[] = {LinkRecord{LinkRecord::Kind::Write, 0x0D64, 4, &altitude},
                               LinkRecord{LinkRecord::Kind::Write, 0x0D60, 8, &fine}};
  EXPECT_TRUE(d.linkPort.exchange(writes).answered);
  EXPECT_EQ(server.value(0x0D64), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
  // Cleared so that the value can only come back from the server, through a second session.
  fine = 0;
  const LinkRecord readBack = LinkRecord{LinkRecord::Kind::Read, 0x0D60, 8, &fine};
  EXPECT_TRUE(d.linkPort.exchange({&readBack, 1}).answered);
  EXPECT_EQ(fine, 0x0102030405060708);
  EXPECT_FALSE(session().isOpen());
}

TEST_F(LinkClientTest, AReadWithoutSessionHandsOverToTheLinkLoss) {
  simhost::Host host;
  TableServer server;
  OtherWindow other("Another program");
  toFront(other.get());
  server.serve(0x0560, {1, 0, 0, 0, 0, 0, 0, 0});
  d.camera.viewsStarted = true;  // after the button; before it a lost link changes nothing
  // A marker: the served value is 1, so 42 afterwards shows that the refused read left the
  // position alone.
  d.camera.flight.aircraftLatitude = 42;
  EXPECT_FALSE(d.camera.readAircraftPosition());
  EXPECT_EQ(d.camera.flight.aircraftLatitude, 42);
  EXPECT_EQ(result(), 4);
  EXPECT_EQ(server.calls(), 0);
  // The host is still there: the views stop and the connect probe runs.
  EXPECT_TRUE(d.timerEnabled(TimerId::Timer5));
  EXPECT_FALSE(d.timerEnabled(TimerId::Timer1));
  EXPECT_FALSE(d.camera.shutdownPending);
  // The director is shared, so its probe timer must not stay on into later tests.
  d.disable(TimerId::Timer5);
}

TEST(HostWindowSearch, WordsInAnyOrderAndOnlyInTheirCase) {
  struct Case {
    const char* title;
    bool found;
  };
  // One title for each rule: all words in another order are found, the right words in lower case
  // are not, and neither is a title that lacks a word.
  const Case cases[] = {{"Simulator Flight Microsoft", true},
                        {"microsoft flight simulator", false},
                        {"Microsoft Flight", false}};
  for (const Case& c : cases) {
    // Lives for one pass only, so a title from an earlier case can't be found in a later one.
    OtherWindow window(c.title);
    HostWindowTitles titles;
    findHostWindow(window.get(), titles);
    EXPECT_EQ(titles.hostWindowTitle, c.found ? c.title : "") << c.title;
  }
}

TEST(HostWindowSearch, TheHigherOfTwoMainWindowsAndTheLastViewWin) {
  OtherWindow lower("Microsoft Flight Simulator lower");
  // Created second and brought to the front below, so it stands above the other window, whose
  // title has all the words too.
  OtherWindow upper("Microsoft Flight Simulator upper");
  upper.child("Cockpit - 001");
  upper.child("Map 00 only");
  upper.child("Tower - 0");
  upper.child("Spot - 100");
  toFront(upper.get());
  HostWindowTitles titles;
  findHostWindow(upper.get(), titles);
  EXPECT_EQ(titles.hostWindowTitle, "Microsoft Flight Simulator upper");
  findActiveViewTitle(titles);
  EXPECT_EQ(titles.activeViewTitle, "Spot - 100");
}

TEST(HostWindowSearch, ViewTitlesUpTo256CharactersAreReadWholeLongerOnesTo255) {
  struct Case {
    std::size_t length;
    std::size_t read;
  };
  // The length read does not rise evenly: 256 characters come back whole, but one more drops the
  // result to 255.
  for (const Case& c : {Case{255, 255}, Case{256, 256}, Case{257, 255}, Case{400, 255}}) {
    OtherWindow host("Microsoft Flight Simulator");
    // The prefix has 11 characters, so filling up with length - 11 gives the exact length: 256
    // takes 245 times x.
    const std::string title = "Spot - 001 " + std::string(c.length - 11, 'x');
    host.child(title.c_str());
    toFront(host.get());
    HostWindowTitles titles;
    // Runs without findHostWindow before it, so the view search does not depend on a main window
    // title already in titles.
    findActiveViewTitle(titles);
    EXPECT_EQ(titles.activeViewTitle, title.substr(0, c.read)) << "title of " << c.length;
  }
}

}  // namespace
}  // namespace director
