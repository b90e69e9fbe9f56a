// The session logic against a fake system: an in-memory mapping table and a small server that
// answers blocks by the request block format (reads from a table of served offsets, writes into
// it, unserved offsets answer zeros). It proves the client's bookkeeping; the exchange with the
// real server window is tested under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/client/tessel_link.h"
#include "link/protocol/byte_order.h"

namespace linkclient {
namespace {

using protocol::BlockWalker;
using protocol::RecordView;
using protocol::WalkStep;

class FakeHost final : public HostWindowGate {
 public:
  bool hostWindowFound() override {
    ++searches;
    hostPresent = mainWindow;
    return mainWindow;
  }
  bool activeViewFound() override { return viewWindow; }
  bool mainWindow = true;
  bool viewWindow = true;
  bool hostPresent = false;
  int searches = 0;
};

class FakeSystem final : public LinkSystem {
 public:
  std::uintptr_t findServerWindow() override { return serverWindow; }
  std::uint32_t registerCallMessage() override { return callMessage; }
  std::uint32_t currentProcessId() override { return processId; }
  bool atomExists(const std::string& name) override {
    return std::any_of(atoms.begin(), atoms.end(),
                       [&](const auto& atom) { return atom.second == name; });
  }
  // As the global atom table: a name added again counts one more reference, and a new name
  // takes the lowest free number.
  std::uint16_t addAtom(const std::string& name) override {
    if (!atomsWork) return 0;
    for (auto& [atom, entry] : atoms) {
      if (entry == name) {
        ++references[atom];
        return atom;
      }
    }
    std::uint16_t atom = kFirstAtom;
    while (atoms.count(atom) != 0) ++atom;
    atoms[atom] = name;
    references[atom] = 1;
    return atom;
  }
  void deleteAtom(std::uint16_t atom) override {
    if (--references[atom] > 0) return;
    atoms.erase(atom);
    references.erase(atom);
  }
  Mapping createMapping(const std::string& name, std::uint32_t size) override {
    if (!mappingsWork) return {0, false};
    const bool existed = mappings.count(name) != 0;
    mappings[name].resize(size);
    handles[nextHandle] = name;
    return {nextHandle++, existed};
  }
  std::uint8_t* mapView(std::uintptr_t mapping) override {
    if (!viewsWork) return nullptr;
    ++mappedViews;
    return mappings[handles.at(mapping)].data();
  }
  void unmapView(std::uint8_t*) override { --mappedViews; }
  void closeMapping(std::uintptr_t mapping) override {
    mappings.erase(handles.at(mapping));
    handles.erase(mapping);
  }
  CallResult sendCall(std::uintptr_t window, std::uint32_t message, std::uint32_t atom,
                      std::uint32_t timeoutMs) override {
    ++sends;
    EXPECT_EQ(message, callMessage);
    EXPECT_EQ(timeoutMs, expectedTimeoutMs);
    if (window != serverWindow) return {CallOutcome::NotDelivered, 0, kInvalidWindow};
    sentNames.push_back(atoms.at(static_cast<std::uint16_t>(atom)));
    if (refusing) return {CallOutcome::NotDelivered, 0, kAccessDenied};
    if (failingSends > 0) {
      --failingSends;
      if (whileTimingOut) std::exchange(whileTimingOut, nullptr)();
      return {CallOutcome::TimedOut, 0, error};
    }
    if (stalled) {
      // The first message reaches the stalled thread and waits there; the system withdraws the
      // others when their time-out ends.
      if (!lateMessage) lateMessage = static_cast<std::uint16_t>(atom);
      return {CallOutcome::TimedOut, 0, error};
    }
    return {CallOutcome::Answered, serveAtom(static_cast<std::uint16_t>(atom)), 0};
  }
  CallOutcome probeWindow(std::uintptr_t window, std::uint32_t timeoutMs) override {
    ++probes;
    EXPECT_EQ(timeoutMs, expectedTimeoutMs);
    if (beforeProbe) std::exchange(beforeProbe, nullptr)();
    if (window != serverWindow || refusing) return CallOutcome::NotDelivered;
    return stalled ? CallOutcome::TimedOut : CallOutcome::Answered;
  }
  // The stalled thread goes on: the message it had received finds its block by the atom's
  // name as it stands now.
  void goOn() {
    stalled = false;
    if (lateMessage) serveAtom(*lateMessage);
    lateMessage.reset();
  }
  std::uintptr_t serveAtom(std::uint16_t atom) {
    const auto name = atoms.find(atom);
    if (name == atoms.end()) return 0;
    const auto block = mappings.find(name->second);
    if (block == mappings.end()) return 0;
    lastBlock.assign(block->second.begin(), block->second.end());
    return blocksOpen ? serve(block->second.data()) : 0;
  }
  bool windowExists(std::uintptr_t window) override { return window == serverWindow; }
  void pause(std::uint32_t milliseconds) override { pauses.push_back(milliseconds); }
  std::uint32_t blockAddress(const void* variable) override {
    variables.push_back(variable);
    return 0x1000 + static_cast<std::uint32_t>(variables.size());
  }

  // The server: carries out reads and writes of offsets in order.
  std::uintptr_t serve(std::uint8_t* block) {
    BlockWalker walker(block, protocol::kBlockSize);
    RecordView record;
    for (;;) {
      const WalkStep step = walker.next(record);
      if (step == WalkStep::End) {
        // A faulty server: answers, but leaves an unknown type over the end mark.
        if (scrambleEndMark) protocol::storeU32(block + record.position, 0x99);
        return serverAnswer;
      }
      if (step != WalkStep::Record) return 0;
      const std::uint32_t offset = record.words[0];
      std::uint8_t* data = block + record.variablePosition;
      if (record.type == 1) {
        auto served = values.find(offset);
        std::memset(data, 0, record.variableSize);
        if (served != values.end()) {
          std::memcpy(data, served->second.data(),
                      std::min<std::size_t>(record.variableSize, served->second.size()));
        }
        if (tamperDestination) protocol::storeU32(block + record.position + 12, 0x2000);
      } else if (record.type == 2) {
        values[offset].assign(data, data + record.variableSize);
        writes.emplace_back(offset, values[offset]);
      } else if (record.type == 3) {
        for (std::uint32_t i = 0; i < record.variableSize; ++i) {
          data[i] = static_cast<std::uint8_t>(offset + i);  // a memory whose bytes count up
        }
      } else if (record.type == 4 || record.type == 6) {
        rawWrites.emplace_back(data, data + record.variableSize);
      } else if (record.type == 5) {
        for (std::uint32_t i = 0; i < 8; ++i) data[i] = static_cast<std::uint8_t>(offset * 16 + i);
      } else if (record.type == 7) {
        protocol::storeU32(data + record.variableSize, 0);
        return 0;
      }
    }
  }

  static constexpr std::uint32_t kAccessDenied = 5, kInvalidWindow = 1400, kTimeout = 1460;
  std::uint32_t processId = 0x5A4;
  std::uintptr_t serverWindow = 0x77;
  std::uint32_t callMessage = 0xC123;
  bool atomsWork = true, mappingsWork = true, viewsWork = true, tamperDestination = false;
  bool blocksOpen = true;  // false: the server cannot open any block and answers 0
  bool stalled = false;    // the server's thread stalls on receipt of a message
  bool refusing = false;   // the system refuses every message to the server at once
  bool scrambleEndMark = false;
  std::optional<std::uint16_t> lateMessage;
  int failingSends = 0;
  // Once each: what happens while a failing send waits, and right before a probe.
  std::function<void()> whileTimingOut;
  std::function<void()> beforeProbe;
  std::uint32_t error = 0;
  std::uintptr_t serverAnswer = 1;
  std::uint32_t expectedTimeoutMs = 2000;
  std::vector<std::vector<std::uint8_t>> rawWrites;
  static constexpr std::uint16_t kFirstAtom = 0xC001;
  std::map<std::uint16_t, std::string> atoms;
  std::map<std::uint16_t, int> references;
  std::vector<std::string> sentNames;  // the block name of every message sent
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes;  // carried out
  std::map<std::string, std::vector<std::uint8_t>> mappings;
  std::map<std::uintptr_t, std::string> handles;
  std::uintptr_t nextHandle = 0x40;
  int mappedViews = 0;
  int sends = 0;
  int probes = 0;
  std::vector<std::uint32_t> pauses;
  std::vector<const void*> variables;
  std::vector<std::uint8_t> lastBlock;
  std::map<std::uint32_t, std::vector<std::uint8_t>> values;
};

class LinkSessionTest : public ::testing::Test {
 protected:
  void serve(std::uint32_t offset, std::vector<std::uint8_t> bytes) {
    system.values[offset] = std::move(bytes);
  }
  void expectNothingHeld() {
    EXPECT_TRUE(system.atoms.empty());
    EXPECT_TRUE(system.mappings.empty());
    EXPECT_EQ(system.mappedViews, 0);
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(session.blockAtom(), 0);
    EXPECT_EQ(session.mappingHandle(), 0u);
  }

  FakeSystem system;
  FakeHost host;
  LinkSession session{system, host};
  std::int32_t result = -1;
};

TEST_F(LinkSessionTest, OpenCreatesTheNamedBlockAndItsAtom) {
  ASSERT_TRUE(session.linkOpen(result));
  EXPECT_EQ(result, kLinkOk);
  EXPECT_TRUE(host.hostPresent);
  EXPECT_EQ(session.serverWindow(), 0x77u);
  EXPECT_EQ(session.callMessage(), 0xC123u);
  ASSERT_EQ(system.atoms.size(), 1u);
  EXPECT_EQ(system.atoms.begin()->second, "Tessel:Call:5A4:1");
  // The atom is kept sign-extended, as the director has always held it.
  EXPECT_EQ(session.blockAtom(), static_cast<std::int16_t>(0xC001));
  EXPECT_EQ(system.mappings.count("Tessel:Call:5A4:1"), 1u);
  EXPECT_EQ(session.queuedBytes(), 0u);
  session.linkClose();
  expectNothingHeld();
  session.linkClose();  // closing twice is harmless
  expectNothingHeld();
}

TEST_F(LinkSessionTest, OpenFailuresGiveTheirCodesAndReleaseWhatTheyMade) {
  struct Case {
    const char* what;
    void (*arrange)(FakeSystem&, FakeHost&);
    std::int32_t code;
    bool hostPresent;
  };
  const Case cases[] = {
      {"no host main window", [](FakeSystem&, FakeHost& h) { h.mainWindow = false; }, 4, false},
      {"no active view window", [](FakeSystem&, FakeHost& h) { h.viewWindow = false; }, 4, true},
      {"no server window", [](FakeSystem& s, FakeHost&) { s.serverWindow = 0; }, 1, true},
      {"no call message", [](FakeSystem& s, FakeHost&) { s.callMessage = 0; }, 2, true},
      {"no atom", [](FakeSystem& s, FakeHost&) { s.atomsWork = false; }, 6, true},
      {"no mapping", [](FakeSystem& s, FakeHost&) { s.mappingsWork = false; }, 7, true},
      {"mapping exists",
       [](FakeSystem& s, FakeHost&) { s.mappings["Tessel:Call:5A4:1"].resize(16); }, 7, true},
      {"no view", [](FakeSystem& s, FakeHost&) { s.viewsWork = false; }, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem fakeSystem;
    FakeHost fakeHost;
    c.arrange(fakeSystem, fakeHost);
    LinkSession fresh(fakeSystem, fakeHost);
    std::int32_t code = -1;
    EXPECT_FALSE(fresh.linkOpen(code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(fakeHost.hostPresent, c.hostPresent);
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_TRUE(fakeSystem.atoms.empty());
    EXPECT_EQ(fakeSystem.mappedViews, 0);
    // Only an existing mapping of another owner may remain.
    EXPECT_EQ(fakeSystem.handles.size(), 0u);
  }
}

TEST_F(LinkSessionTest, SecondOpenIsRefusedAndLeavesTheSessionAsItWas) {
  ASSERT_TRUE(session.linkOpen(result));
  std::int32_t value = 0;
  ASSERT_TRUE(session.linkQueueRead(0x0574, 4, &value, result));
  const std::uint8_t* block = session.blockStart();
  EXPECT_FALSE(session.linkOpen(result));
  EXPECT_EQ(result, kHostNotReady);
  EXPECT_EQ(session.blockStart(), block);
  EXPECT_EQ(session.queuedBytes(), 20u);
  EXPECT_EQ(system.atoms.size(), 1u);
}

TEST_F(LinkSessionTest, OperationsWithoutSessionGiveCodeOne) {
  std::int32_t value = 0;
  EXPECT_FALSE(session.linkQueueRead(0x0574, 4, &value, result));
  EXPECT_EQ(result, kNoServer);
  result = -1;
  EXPECT_FALSE(session.linkQueueWrite(0x0574, 4, &value, result));
  EXPECT_EQ(result, kNoServer);
  result = -1;
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kNoServer);
}

TEST_F(LinkSessionTest, ProcessWithNothingQueuedSendsNothing) {
  ASSERT_TRUE(session.linkOpen(result));
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kNotAnswered);
  EXPECT_EQ(system.sends, 0);
}

TEST_F(LinkSessionTest, RecordsAreLaidOutAsTheBlockFormatSays) {
  ASSERT_TRUE(session.linkOpen(result));
  std::int32_t value = 0x55555555;
  const std::uint8_t data[] = {1, 2, 3, 4};
  ASSERT_TRUE(session.linkQueueWrite(0x0D64, 4, data, result));
  ASSERT_TRUE(session.linkQueueRead(0x0574, 4, &value, result));
  ASSERT_TRUE(session.linkProcess(result));
  const std::vector<std::uint8_t>& b = system.lastBlock;
  using protocol::loadU32;
  EXPECT_EQ(loadU32(&b[0]), 2u);
  EXPECT_EQ(loadU32(&b[4]), 0x0D64u);
  EXPECT_EQ(loadU32(&b[8]), 4u);
  EXPECT_EQ(loadU32(&b[12]), 0x04030201u);
  EXPECT_EQ(loadU32(&b[16]), 1u);
  EXPECT_EQ(loadU32(&b[20]), 0x0574u);
  EXPECT_EQ(loadU32(&b[24]), 4u);
  ASSERT_EQ(system.variables.size(), 1u);
  EXPECT_EQ(system.variables[0], &value);
  EXPECT_EQ(loadU32(&b[28]), 0x1001u);  // the destination's block address
  EXPECT_EQ(loadU32(&b[36]), 0u);       // the end mark
  EXPECT_EQ(session.queuedBytes(), 0u);
}

TEST_F(LinkSessionTest, AnswersReachTheirDestinationsInQueueOrder) {
  serve(0x0574, {0x10, 0x27, 0, 0});
  ASSERT_TRUE(session.linkOpen(result));
  std::int32_t altitude = -1;
  std::int16_t unserved = 0x1234;
  std::int64_t afterWrite = 0;
  std::int32_t untouched = 77;
  const std::int64_t written = 0x0102030405060708;
  session.linkQueueRead(0x0574, 4, &altitude, result);
  session.linkQueueRead(0x9999, 2, &unserved, result);
  session.linkQueueWrite(0x0D58, 8, &written, result);
  session.linkQueueRead(0x0D58, 8, &afterWrite, result);
  session.linkQueueRead(0x0574, 4, nullptr, result);  // answered, copied nowhere
  session.linkQueueRead(0x0574, 0, &untouched, result);
  ASSERT_TRUE(session.linkProcess(result));
  EXPECT_EQ(result, kLinkOk);
  EXPECT_EQ(altitude, 10000);
  EXPECT_EQ(unserved, 0);
  EXPECT_EQ(afterWrite, written);
  EXPECT_EQ(untouched, 77);

  // The same session carries on with a new list.
  std::int32_t again = 0;
  ASSERT_TRUE(session.linkQueueRead(0x0574, 4, &again, result));
  ASSERT_TRUE(session.linkProcess(result));
  EXPECT_EQ(again, 10000);
}

TEST_F(LinkSessionTest, FillLimitLeavesTheLast256BytesUnused) {
  // Records before the read take exactly 28 bytes less than 32512: a 12-byte write header
  // with 32472 data bytes.
  std::vector<std::uint8_t> filler(32473);
  std::int64_t value = 0;
  ASSERT_TRUE(session.linkOpen(result));
  ASSERT_TRUE(session.linkQueueWrite(0x4000, 32472, filler.data(), result));
  EXPECT_TRUE(session.linkQueueRead(0x0D58, 8, &value, result));
  EXPECT_EQ(session.queuedBytes(), 32508u);
  session.linkClose();

  ASSERT_TRUE(session.linkOpen(result));
  ASSERT_TRUE(session.linkQueueWrite(0x4000, 32473, filler.data(), result));
  EXPECT_FALSE(session.linkQueueRead(0x0D58, 8, &value, result));
  EXPECT_EQ(result, kNoRoom);
  EXPECT_EQ(session.queuedBytes(), 32485u);  // the refused record changed nothing
  // A write needs 16 bytes besides its data: 27 bytes fit, 28 do not.
  EXPECT_FALSE(session.linkQueueWrite(0x4000, 12, filler.data(), result));
  EXPECT_EQ(result, kNoRoom);
  EXPECT_TRUE(session.linkQueueWrite(0x4000, 11, filler.data(), result));
  EXPECT_EQ(session.queuedBytes(), 32508u);
}

TEST_F(LinkSessionTest, TenFailedTriesGiveThreeOrFiveAndDropTheRecords) {
  for (const auto& [error, code] :
       {std::pair<std::uint32_t, std::int32_t>{FakeSystem::kTimeout, kSendFailed},
        {0, kSendFailedNoError}}) {
    SCOPED_TRACE(code);
    FakeSystem fakeSystem;
    FakeHost fakeHost;
    LinkSession fresh(fakeSystem, fakeHost);
    fakeSystem.failingSends = 100;
    fakeSystem.error = error;
    std::int32_t value = 5;
    std::int32_t r = -1;
    ASSERT_TRUE(fresh.linkOpen(r));
    fresh.linkQueueRead(0x0574, 4, &value, r);
    EXPECT_FALSE(fresh.linkProcess(r));
    EXPECT_EQ(r, code);
    EXPECT_EQ(fakeSystem.sends, 10);
    EXPECT_EQ(fakeSystem.pauses, std::vector<std::uint32_t>(9, 100));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(fresh.queuedBytes(), 0u);
  }
}

TEST_F(LinkSessionTest, TriesStopOnceTheHostsMainWindowIsGone) {
  system.failingSends = 100;
  std::int32_t value = 5;
  ASSERT_TRUE(session.linkOpen(result));
  session.linkQueueRead(0x0574, 4, &value, result);
  host.mainWindow = false;  // the host quits while the first try waits
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(system.sends, 1);
  EXPECT_TRUE(system.pauses.empty());
  EXPECT_FALSE(host.hostPresent);
  EXPECT_EQ(value, 5);
}

TEST_F(LinkSessionTest, ALaterTryThatSucceedsDelivers) {
  serve(0x0574, {7, 0, 0, 0});
  system.failingSends = 9;
  std::int32_t value = 0;
  ASSERT_TRUE(session.linkOpen(result));
  session.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_TRUE(session.linkProcess(result));
  EXPECT_EQ(system.sends, 10);
  EXPECT_EQ(value, 7);
}

TEST_F(LinkSessionTest, AServerAnswerOtherThanOneDeliversNothing) {
  serve(0x0574, {7, 0, 0, 0});
  system.serverAnswer = 0;
  std::int32_t value = 3;
  ASSERT_TRUE(session.linkOpen(result));
  session.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kNotAnswered);
  EXPECT_EQ(value, 3);
}

TEST_F(LinkSessionTest, AChangedDestinationFieldIsNeverFollowed) {
  serve(0x0574, {7, 0, 0, 0});
  system.tamperDestination = true;
  std::int32_t value = 3;
  ASSERT_TRUE(session.linkOpen(result));
  session.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_TRUE(session.linkProcess(result));
  EXPECT_EQ(value, 3);
}

TEST_F(LinkSessionTest, ABlockThatCannotBeWalkedToItsEndDeliversNothing) {
  serve(0x0574, {7, 0, 0, 0});
  system.scrambleEndMark = true;
  std::int32_t first = 3, last = 4;
  ASSERT_TRUE(session.linkOpen(result));
  session.linkQueueRead(0x0574, 4, &first, result);
  session.linkQueueRead(0x0574, 4, &last, result);
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(first, 3) << "the answer before the fault was delivered";
  EXPECT_EQ(last, 4);
}

TEST_F(LinkSessionTest, ResetForgetsWithoutReleasing) {
  ASSERT_TRUE(session.linkOpen(result));
  session.linkReset();
  EXPECT_FALSE(session.isOpen());
  EXPECT_EQ(session.blockAtom(), 0);
  EXPECT_EQ(system.atoms.size(), 1u);  // still held: reset releases nothing
  EXPECT_EQ(system.mappedViews, 1);
}

// What TesselClient.dll asks of a session: raw record kinds, a search as the last record, a
// block name of its own, destinations kept out of the block, and a server that may restart.
class LastingSessionTest : public ::testing::Test {
 protected:
  static SessionOptions lasting() {
    SessionOptions options;
    options.timeoutMs = 300;
    options.tries = 1;
    options.followServer = true;
    options.destinationAddresses = false;
    return options;
  }
  FakeSystem system;
  FakeHost host;
  LinkSession session{system, host, lasting()};
  std::int32_t result = -1;
};

TEST_F(LastingSessionTest, RawKindsAndASearchAtTheEnd) {
  system.expectedTimeoutMs = 300;
  ASSERT_TRUE(session.linkOpen(result, 3));
  EXPECT_EQ(system.atoms.begin()->second, "Tessel:Call:5A4:3");
  std::uint8_t memory[4] = {};
  std::uint8_t token[8] = {};
  std::int32_t value = -1;
  const std::uint8_t bytes[] = {9, 8, 7};
  const std::uint8_t setTo[8] = {1, 1, 2, 3, 5, 8, 13, 21};
  system.values[0x0574] = {0x2A, 0, 0, 0};
  ASSERT_TRUE(session.linkQueueReadAddress(0x20CE0010, 4, memory, result));
  ASSERT_TRUE(session.linkQueueGetToken(2, token, result));
  ASSERT_TRUE(session.linkQueueWriteAddress(0x20CE0020, 3, bytes, result));
  ASSERT_TRUE(session.linkQueueSetToken(7, setTo, result));
  ASSERT_TRUE(session.linkQueueRead(0x0574, 4, &value, result));
  ASSERT_TRUE(session.linkQueueFindBytes(0x1000, 0x2000, bytes, 3, result));
  EXPECT_FALSE(session.linkQueueRead(0x0574, 4, &value, result));
  EXPECT_EQ(result, kSearchEndsBlock);
  ASSERT_TRUE(session.linkProcess(result)) << result;
  EXPECT_EQ(result, kLinkOk);
  EXPECT_EQ(memory[0], 0x10);
  EXPECT_EQ(memory[3], 0x13);
  EXPECT_EQ(token[0], 0x20);
  EXPECT_EQ(token[7], 0x27);
  EXPECT_EQ(value, 42);
  ASSERT_EQ(system.rawWrites.size(), 2u);
  EXPECT_EQ(system.rawWrites[0], std::vector<std::uint8_t>(bytes, bytes + 3));
  EXPECT_EQ(system.rawWrites[1], std::vector<std::uint8_t>(setTo, setTo + 8));
  EXPECT_TRUE(system.variables.empty());  // no destination address went into the block
  // After the search the block starts anew.
  EXPECT_TRUE(session.linkQueueRead(0x0574, 4, &value, result));
}

TEST_F(LastingSessionTest, ASearchInABlockTheServerNeverOpenedIsNotDone) {
  system.expectedTimeoutMs = 300;
  system.blocksOpen = false;
  std::int32_t value = 5;
  const std::uint8_t pattern[] = {1, 2};
  ASSERT_TRUE(session.linkOpen(result));
  session.linkQueueRead(0x0574, 4, &value, result);
  session.linkQueueFindBytes(0x1000, 0x1000, pattern, 2, result);
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kNotAnswered);
  EXPECT_EQ(value, 5);
}

TEST_F(LastingSessionTest, ARestartedServerTakesTheNextBlock) {
  system.expectedTimeoutMs = 300;
  system.values[0x0574] = {1, 0, 0, 0};
  std::int32_t value = 0;
  ASSERT_TRUE(session.linkOpen(result));
  system.serverWindow = 0;  // the host quit
  session.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kServerGone);
  system.serverWindow = 0x99;  // and started again
  session.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_TRUE(session.linkProcess(result)) << result;
  EXPECT_EQ(value, 1);
  EXPECT_EQ(session.serverWindow(), 0x99u);
  EXPECT_TRUE(system.pauses.empty());

  system.failingSends = 1;  // the window is there but does not answer
  value = 0;
  session.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kNoAnswer);
  EXPECT_EQ(value, 0);
}

TEST_F(LastingSessionTest, AnUnansweredBlockIsHeldAndItsLateRunDeliversNothing) {
  system.expectedTimeoutMs = 300;
  system.values[0x0574] = {7, 0, 0, 0};
  std::int32_t first = 5;
  ASSERT_TRUE(session.linkOpen(result, 3));
  session.linkQueueRead(0x0574, 4, &first, result);
  system.stalled = true;
  EXPECT_FALSE(session.linkProcess(result));
  EXPECT_EQ(result, kNoAnswer);
  EXPECT_FALSE(session.isOpen()) << "the held block must not take new records";

  system.goOn();
  const std::vector<std::uint8_t>& heldBlock = system.mappings.at("Tessel:Call:5A4:3");
  EXPECT_EQ(protocol::loadU32(&heldBlock[16]), 7u) << "the late message ran the old block";
  // The window answers again: the held block goes, and its name is free.
  ASSERT_TRUE(session.linkOpen(result, 3));
  EXPECT_EQ(session.blockName(), "Tessel:Call:5A4:3");
  std::int32_t second = 0;
  session.linkQueueRead(0x0574, 4, &second, result);
  ASSERT_TRUE(session.linkProcess(result)) << result;
  EXPECT_EQ(second, 7);
  EXPECT_EQ(first, 5) << "the late answer reached a destination";
  ASSERT_EQ(system.atoms.size(), 1u) << "the held block outlived a later answer";
}

// What TesselClient does on every call: open a block when the session has none, queue, process.
std::int32_t lastingCall(LinkSession& session, std::uint32_t& counter) {
  std::int32_t result = kLinkOk;
  std::int32_t value = 0;
  if (!session.isOpen() && !session.linkOpen(result, counter++)) return result;
  session.linkQueueRead(0x0574, 4, &value, result);
  session.linkProcess(result);
  return result;
}

// A server of a program with higher rights: the system refuses every message at once. Nothing
// reached the server, so nothing is held and the block serves the next call.
TEST_F(LastingSessionTest, RefusedSendsAreNotDeliveredAndHoldNothing) {
  system.expectedTimeoutMs = 300;
  system.refusing = true;
  std::uint32_t counter = 3;
  for (int call = 0; call < 300; ++call) {
    ASSERT_EQ(lastingCall(session, counter), kNotDelivered) << "call " << call;
  }
  EXPECT_EQ(system.sends, 300);
  EXPECT_EQ(system.probes, 0);
  EXPECT_EQ(system.atoms.size(), 1u) << "refused blocks were held";
  EXPECT_EQ(system.mappings.size(), 1u);
  system.refusing = false;
  EXPECT_EQ(lastingCall(session, counter), kLinkOk);
  session.linkClose();
  EXPECT_TRUE(system.atoms.empty());
}

// A server window that stands but never answers again: the first call's block is held, and
// every later call asks the window with a message that carries no block and gives up without
// making an atom or a mapping. Once the window answers, the held block goes.
TEST_F(LastingSessionTest, AWindowThatNeverAnswersHoldsOneBlock) {
  system.expectedTimeoutMs = 300;
  system.stalled = true;
  std::uint32_t counter = 3;
  for (int call = 0; call < 300; ++call) {
    ASSERT_EQ(lastingCall(session, counter), kNoAnswer) << "call " << call;
  }
  EXPECT_EQ(system.sends, 1);
  EXPECT_EQ(system.probes, 299);
  EXPECT_EQ(system.atoms.size(), 1u);
  EXPECT_EQ(system.mappings.size(), 1u);
  EXPECT_EQ(system.nextHandle, 0x41u) << "a mapping was made while the window did not answer";

  system.goOn();
  EXPECT_EQ(lastingCall(session, counter), kLinkOk);
  ASSERT_EQ(system.atoms.size(), 1u) << "the held block outlived the window's answer";
  EXPECT_EQ(system.atoms.begin()->second, session.blockName());
}

// A probe the system refuses says so; the block stays held, since its message may still run.
TEST_F(LastingSessionTest, ARefusedProbeIsNotDelivered) {
  system.expectedTimeoutMs = 300;
  system.stalled = true;
  std::uint32_t counter = 1;
  EXPECT_EQ(lastingCall(session, counter), kNoAnswer);
  system.refusing = true;
  EXPECT_EQ(lastingCall(session, counter), kNotDelivered);
  EXPECT_EQ(system.sends, 1);
  EXPECT_EQ(system.atoms.size(), 1u);
}

// The host restarts while a send waits for its old window; the new window refuses the block. What
// the caller is told is the new window's refusal, not the old window's silence.
TEST_F(LastingSessionTest, ARefusalAfterARestartIsNotDeliveredWhateverTheOldWindowDid) {
  system.expectedTimeoutMs = 300;
  system.failingSends = 1;
  system.whileTimingOut = [&] {
    system.serverWindow = 0x99;
    system.refusing = true;
  };
  std::uint32_t counter = 1;
  EXPECT_EQ(lastingCall(session, counter), kNotDelivered);
  EXPECT_EQ(system.sends, 2);
  EXPECT_EQ(session.serverWindow(), 0x99u);
  EXPECT_EQ(system.atoms.size(), 1u) << "a block was held for a window that is gone";
}

// A window that goes between the check for held blocks and the probe refuses the probe as a
// server with higher rights would; the caller is told that it went. Two sessions share the held
// blocks: one opens while the other's block is held, one sends.
TEST_F(LastingSessionTest, AWindowThatGoesBeforeItsProbeIsGone) {
  system.expectedTimeoutMs = 300;
  HeldBlocks held(system);
  LinkSession stalledOne{system, host, lasting(), &held};
  LinkSession opening{system, host, lasting(), &held};
  LinkSession sending{system, host, lasting(), &held};
  std::uint32_t counter = 1;
  ASSERT_TRUE(sending.linkOpen(result, counter++));
  system.stalled = true;
  ASSERT_EQ(lastingCall(stalledOne, counter), kNoAnswer);

  system.beforeProbe = [&] { system.serverWindow = 0; };
  EXPECT_FALSE(opening.linkOpen(result, counter++));
  EXPECT_EQ(result, kNoServer);
  system.serverWindow = 0x77;
  system.beforeProbe = [&] { system.serverWindow = 0; };
  std::int32_t value = 0;
  sending.linkQueueRead(0x0574, 4, &value, result);
  EXPECT_FALSE(sending.linkProcess(result));
  EXPECT_EQ(result, kServerGone);
  EXPECT_EQ(system.probes, 2);
}

// A block never takes a name whose atom exists, whoever made it: another load of the library or
// a process that had this id before may still get a late message for it.
TEST_F(LastingSessionTest, NamesWhoseAtomExistsArePassedOver) {
  system.expectedTimeoutMs = 300;
  system.addAtom("Tessel:Call:5A4:3");
  system.addAtom("Tessel:Call:5A4:4");
  ASSERT_TRUE(session.linkOpen(result, 3));
  EXPECT_EQ(session.blockName(), "Tessel:Call:5A4:5");
  EXPECT_EQ(system.references.size(), 3u) << "a taken name was added again";
}

// The longest process id leaves one digit for the counter: the names wrap round within it,
// passing over those in use, and when all are in use nothing is made.
TEST_F(LastingSessionTest, TheLongestProcessIdWrapsTheCounterWithinTheName) {
  system.expectedTimeoutMs = 300;
  system.processId = 0xFFFFFFFF;
  system.addAtom("Tessel:Call:FFFFFFFF:F");
  ASSERT_TRUE(session.linkOpen(result, 0xFFFFFFFF));
  EXPECT_EQ(session.blockName(), "Tessel:Call:FFFFFFFF:1");
  EXPECT_LE(session.blockName().size(), protocol::kBlockNameMaxLength);
  session.linkClose();

  for (std::uint32_t counter = 1; counter < 0xF; ++counter) {
    system.addAtom(protocol::blockName(0xFFFFFFFF, counter));
  }
  const std::size_t atoms = system.atoms.size();
  EXPECT_FALSE(session.linkOpen(result, 7));
  EXPECT_EQ(result, kNoAtom);
  EXPECT_EQ(system.atoms.size(), atoms);
  EXPECT_TRUE(system.mappings.empty());
}

// When a held block is released: an answer from its window to a message sent after it was held
// (the window's thread has then finished the late message), or the window's end.
TEST(HeldBlocksTest, ReleasedByALaterAnswerOfItsWindowOrTheWindowsEnd) {
  FakeSystem system;  // its window 0x77 exists; every other is gone
  {
    HeldBlocks held(system);
    auto hold = [&](std::uintptr_t window, const std::string& name) {
      held.hold(window, system.addAtom(name), system.createMapping(name, 16).handle);
    };
    auto holds = [&](const std::string& name) {
      return system.atomExists(name) && system.mappings.count(name) == 1;
    };
    hold(0x77, "a");
    const std::uint64_t sent = held.beforeSend();
    hold(0x77, "b");
    hold(0x55, "c");
    held.answered(0x66, sent);
    EXPECT_EQ(held.heldFor(0x77), 2u) << "another window's answer released a block";
    EXPECT_EQ(held.heldFor(0x55), 1u);
    held.answered(0x77, sent);
    EXPECT_FALSE(system.atomExists("a"));
    EXPECT_TRUE(holds("b")) << "released by an answer to a message sent before it was held";
    EXPECT_TRUE(holds("c"));
    EXPECT_EQ(system.mappings.count("a"), 0u);
    EXPECT_EQ(held.heldFor(0x77), 1u);
    held.releaseWhereWindowGone();
    EXPECT_FALSE(system.atomExists("c"));
    EXPECT_EQ(held.heldFor(0x55), 0u);
    EXPECT_TRUE(holds("b"));
    hold(0x55, "d");
  }
  // At the end the mappings close; only the atom whose window may still run it stays taken.
  EXPECT_TRUE(system.mappings.empty());
  ASSERT_EQ(system.atoms.size(), 1u);
  EXPECT_EQ(system.atoms.begin()->second, "b");
}

// The director's exchanges: each one whole session.
class TesselLinkTest : public ::testing::Test {
 protected:
  FakeSystem system;
  FakeHost host;
  TesselLink link{system, host};
};

TEST_F(TesselLinkTest, ReadsOfEveryWidthFillTheirVariables) {
  system.values[0x0B4C] = {0x2C, 0x01};
  system.values[0x0574] = {0xFF, 0xFF, 0xFF, 0xFF};
  system.values[0x0D50] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::int16_t ground = 0;
  std::int32_t altitude = 0;
  std::int64_t latitude = 0;
  std::int16_t unserved = 99;
  const LinkRecord records[] = {
      {LinkRecord::Kind::Read, 0x0B4C, 2, &ground},
      {LinkRecord::Kind::Read, 0x0574, 4, &altitude},
      {LinkRecord::Kind::Read, 0x0D50, 8, &latitude},
      {LinkRecord::Kind::Read, 0x7777, 2, &unserved},  // not served: zero
  };
  const ExchangeOutcome outcome = link.exchange(records);
  EXPECT_TRUE(outcome.opened);
  EXPECT_TRUE(outcome.answered);
  EXPECT_EQ(ground, 300);
  EXPECT_EQ(altitude, -1);
  EXPECT_EQ(latitude, 0x0807060504030201);
  EXPECT_EQ(unserved, 0);
  EXPECT_EQ(link.linkResult, kLinkOk);
  EXPECT_TRUE(system.atoms.empty());  // every exchange closes its session
  EXPECT_TRUE(system.mappings.empty());
}

TEST_F(TesselLinkTest, WritesSendTheirBytesLittleEndian) {
  std::int32_t altitude = 0x11223344;
  std::int16_t flag = -2;
  std::int64_t fine = 0x0102030405060708;
  const LinkRecord records[] = {
      {LinkRecord::Kind::Write, 0x0D64, 4, &altitude},
      {LinkRecord::Kind::Write, 0x0366, 2, &flag},
      {LinkRecord::Kind::Write, 0x0D60, 8, &fine},
  };
  EXPECT_TRUE(link.exchange(records).answered);
  EXPECT_EQ(system.values[0x0D64], (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(system.values[0x0366], (std::vector<std::uint8_t>{0xFE, 0xFF}));
  EXPECT_EQ(system.values[0x0D60], (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(altitude, 0x11223344);
}

TEST_F(TesselLinkTest, NoSessionSendsNothingAndLeavesTheVariables) {
  host.viewWindow = false;
  system.values[0x0574] = {1, 0, 0, 0};
  std::int32_t value = 42;
  const LinkRecord read = {LinkRecord::Kind::Read, 0x0574, 4, &value};
  EXPECT_FALSE(link.exchange({&read, 1}).opened);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(link.linkResult, kHostNotReady);
  const LinkRecord write = {LinkRecord::Kind::Write, 0x0574, 4, &value};
  EXPECT_FALSE(link.exchange({&write, 1}).opened);
  EXPECT_FALSE(link.probe());
  EXPECT_EQ(system.sends, 0);
  EXPECT_EQ(system.values[0x0574], (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(TesselLinkTest, AnUnansweredExchangeLeavesTheVariables) {
  system.values[0x0574] = {1, 0, 0, 0};
  system.serverAnswer = 0;
  std::int32_t value = 42;
  const LinkRecord read = {LinkRecord::Kind::Read, 0x0574, 4, &value};
  const ExchangeOutcome outcome = link.exchange({&read, 1});
  EXPECT_TRUE(outcome.opened);
  EXPECT_FALSE(outcome.answered);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(link.linkResult, kNotAnswered);
}

// The host's thread stalls on receipt of the first message and goes on later: the exchange that
// timed out keeps its block, and the late message carries out that block, not a later one. While
// the host does not answer, the ticks' exchanges open no session and send nothing.
TEST_F(TesselLinkTest, AnExchangeThatTimedOutKeepsItsBlockUntilTheHostAnswers) {
  auto write = [&](std::int32_t value) {
    const LinkRecord record = {LinkRecord::Kind::Write, 0x0D64, 4, &value};
    return link.exchange({&record, 1});
  };
  system.error = FakeSystem::kTimeout;
  system.stalled = true;
  EXPECT_FALSE(write(1).answered);
  EXPECT_EQ(link.linkResult, kSendFailed);
  for (std::int32_t tick = 2; tick <= 300; ++tick) {
    ASSERT_FALSE(write(tick).opened) << "tick " << tick;
    ASSERT_EQ(link.linkResult, kNoAnswer);
  }
  EXPECT_EQ(system.sends, 10);
  EXPECT_EQ(system.probes, 299);
  EXPECT_EQ(system.atoms.size(), 1u);
  system.goOn();
  EXPECT_TRUE(write(301).answered);
  EXPECT_TRUE(write(302).answered);

  // The first block's name is free again once the host answered.
  EXPECT_EQ(system.sentNames, std::vector<std::string>(12, "Tessel:Call:5A4:1"));
  std::vector<std::int32_t> written;
  for (const auto& [offset, bytes] : system.writes) written.push_back(protocol::loadU32(&bytes[0]));
  EXPECT_EQ(written, (std::vector<std::int32_t>{1, 301, 302}));
  EXPECT_TRUE(system.atoms.empty());
  EXPECT_TRUE(system.mappings.empty());
}

// A host of a program with higher rights: every try is refused at once, and no block is kept.
TEST_F(TesselLinkTest, RefusedExchangesHoldNoBlock) {
  system.refusing = true;
  std::int32_t value = 1;
  const LinkRecord record = {LinkRecord::Kind::Write, 0x0D64, 4, &value};
  for (int exchange = 0; exchange < 3; ++exchange) {
    const ExchangeOutcome outcome = link.exchange({&record, 1});
    EXPECT_TRUE(outcome.opened);
    EXPECT_FALSE(outcome.answered);
    EXPECT_EQ(link.linkResult, kSendFailed);
  }
  EXPECT_EQ(system.sends, 30);
  EXPECT_EQ(system.probes, 0);
  EXPECT_TRUE(system.atoms.empty()) << "refused blocks were held";
  EXPECT_TRUE(system.mappings.empty());
}

// An atom of the director's name made outside (a process that had this id before): the
// director passes over it, and takes counter 1 again once it is free.
TEST_F(TesselLinkTest, TheDirectorKeepsCounterOneWheneverItIsFree) {
  std::int32_t value = 1;
  const LinkRecord record = {LinkRecord::Kind::Write, 0x0D64, 4, &value};
  const std::uint16_t outside = system.addAtom("Tessel:Call:5A4:1");
  EXPECT_TRUE(link.exchange({&record, 1}).answered);
  EXPECT_EQ(system.sentNames.back(), "Tessel:Call:5A4:2");
  EXPECT_EQ(system.references[outside], 1) << "the director took the outside atom";
  system.deleteAtom(outside);
  EXPECT_TRUE(link.exchange({&record, 1}).answered);
  EXPECT_EQ(system.sentNames.back(), "Tessel:Call:5A4:1");
}

TEST_F(TesselLinkTest, AHeldBlockGoesWithItsWindow) {
  std::int32_t value = 1;
  const LinkRecord record = {LinkRecord::Kind::Write, 0x0D64, 4, &value};
  system.stalled = true;
  EXPECT_FALSE(link.exchange({&record, 1}).answered);
  EXPECT_EQ(system.atoms.size(), 1u);
  // The host quit, and its next server answers.
  system.serverWindow = 0x88;
  system.stalled = false;
  EXPECT_TRUE(link.exchange({&record, 1}).answered);
  EXPECT_EQ(system.sentNames.back(), "Tessel:Call:5A4:1");
  EXPECT_TRUE(system.atoms.empty());
  EXPECT_TRUE(system.mappings.empty());
}

}  // namespace
}  // namespace linkclient
