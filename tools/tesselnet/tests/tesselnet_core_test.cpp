// tesselnet's platform-free core: the command line, the token, the write list and the pacing of
// stream clients. The answers themselves are tested through the server.
#include <gtest/gtest.h>

#include <array>

#include "tools/tesselnet/options.h"
#include "tools/tesselnet/stream_pacer.h"

namespace tesselnet {
namespace {

TEST(TesselnetOptions, DefaultsServeTheLoopbackWithoutToken) {
  const ParsedOptions parsed = parseOptions({});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.address, "127.0.0.1");
  EXPECT_EQ(parsed.options.port, 8017);
  EXPECT_FALSE(parsed.options.tokenRequired);
  EXPECT_TRUE(parsed.options.writes.empty());
  EXPECT_EQ(parsed.options.maxClients, 32);
  EXPECT_EQ(pageAddress(parsed.options, ""), "http://127.0.0.1:8017/");
}

TEST(TesselnetOptions, EveryOptionIsRead) {
  const ParsedOptions parsed = parseOptions({"--listen", "0.0.0.0:9000", "--allow-write",
                                             "0x0D50:24,3428", "--max-clients", "4", "--open"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const Options& options = parsed.options;
  EXPECT_EQ(options.address, "0.0.0.0");
  EXPECT_EQ(options.port, 9000);
  EXPECT_TRUE(options.tokenRequired);
  EXPECT_EQ(options.writes.ranges(), (std::vector<WriteRange>{{0x0D50, 24}, {3428, 4}}));
  EXPECT_EQ(options.maxClients, 4);
  EXPECT_TRUE(options.openBrowser);
  EXPECT_EQ(pageAddress(options, "00ff"), "http://127.0.0.1:9000/?token=00ff");
  // What a tablet types: this computer's network address.
  EXPECT_EQ(pageAddress(options, "00ff", "192.168.1.20"), "http://192.168.1.20:9000/?token=00ff");
}

TEST(TesselnetOptions, AnAddressNamedByListenIsThePagesAddress) {
  const ParsedOptions parsed = parseOptions({"--listen", "192.168.1.20:8017"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_FALSE(listensOnEveryAddress(parsed.options));
  EXPECT_EQ(pageAddress(parsed.options, "ab", "10.0.0.1"), "http://192.168.1.20:8017/?token=ab");
}

TEST(TesselnetOptions, BadArgumentsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--listen"}, "--listen needs a value"},
      {{"--listen", "8017"}, "bad --listen '8017'"},
      {{"--listen", "127.0.0.1:0"}, "bad --listen"},
      {{"--listen", "127.0.0.1:65536"}, "bad --listen"},
      {{"--allow-write", "0x0D50:0"}, "bad --allow-write entry '0x0D50:0'"},
      {{"--allow-write", "0x0D50,,0x0D58"}, "bad --allow-write entry ''"},
      {{"--allow-write", "0xFFFFFFFF:2"}, "bad --allow-write"},
      {{"--allow-write", "1:2:3"}, "bad --allow-write"},
      {{"--allow-write", "0:4294967296"}, "bad --allow-write entry '0:4294967296'"},
      {{"--allow-write", "0x0D68"},
       "bad --allow-write entry '0x0D68': no named value starts at 0x0D68; give OFFSET:SIZE"},
      {{"--allow-write", "0x0D50:8,0x0D54"}, "no named value starts at 0x0D54"},
      {{"--max-clients", "0"}, "bad --max-clients '0'"},
      {{"--max-clients", "x"}, "bad --max-clients"},
      {{"--verbose"}, "unknown argument '--verbose'"},
  };
  for (const auto& c : cases) {
    const ParsedOptions parsed = parseOptions(c.args);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos)
        << c.args[0] << ": got \"" << parsed.error << "\"";
  }
}

TEST(TesselnetWriteList, RangesHoldWritesAndAnOffsetAloneItsNamedValue) {
  const ParsedOptions parsed = parseOptions({"--allow-write", "0x0D58:16,0x0D50,0x0B4C"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const WriteList& list = parsed.options.writes;
  // 0x0D50 is the camera's latitude, 8 bytes; 0x0B4C the ground altitude, 2.
  EXPECT_EQ(list.ranges(), (std::vector<WriteRange>{{0x0D58, 16}, {0x0D50, 8}, {0x0B4C, 2}}));
  const struct {
    std::uint32_t offset, size;
    bool allowed;
  } cases[] = {
      {0x0D58, 8, true},    {0x0D64, 4, true},  {0x0D58, 16, true}, {0x0D66, 4, false},
      {0x0D68, 1, false},   {0x0D50, 8, true},  {0x0D54, 4, true},  {0x0D4F, 2, false},
      {0x0D50, 9, false},   {0x0B4C, 2, true},  {0x0B4D, 1, true},  {0x0B4C, 3, false},
      {0x0B4C, 400, false}, {0x0000, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.allows(c.offset, c.size), c.allowed) << std::hex << c.offset << ":" << c.size;
  }
  EXPECT_FALSE(WriteList().allows(0x0D50, 8));
}

TEST(TesselnetWriteList, EachAllowWriteAddsToTheList) {
  const ParsedOptions parsed =
      parseOptions({"--allow-write", "0x0D58:16", "--allow-write", "0x0B4C,0:4294967295"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.writes.ranges(),
            (std::vector<WriteRange>{{0x0D58, 16}, {0x0B4C, 2}, {0, 0xFFFFFFFF}}));
}

TEST(TesselnetToken, IsLowercaseHexAndMatchesOnlyItself) {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17 + 10);
  const std::string token = tokenText(bytes);
  EXPECT_EQ(token, "0a1b2c3d4e5f708192a3b4c5d6e7f809");
  EXPECT_TRUE(tokenMatches(token, token));
  std::string last = token;
  last.back() = '8';
  std::string first = token;
  first.front() = '1';
  for (const std::string& wrong : {last, first, token.substr(0, 31), token + "0", std::string()}) {
    EXPECT_FALSE(tokenMatches(token, wrong)) << wrong;
  }
  EXPECT_FALSE(tokenMatches("", "")) << "no token is never matched";
}

TEST(TesselnetStream, RateParameterAndPollInterval) {
  EXPECT_EQ(streamRate(""), 5);
  EXPECT_EQ(streamRate("rate=1"), 1);
  EXPECT_EQ(streamRate("token=ab&rate=50"), 50);
  for (const char* bad : {"rate=0", "rate=51", "rate=", "rate=x", "rate=-1"}) {
    EXPECT_FALSE(streamRate(bad).has_value()) << bad;
  }
  EXPECT_EQ(pollIntervalMs(1), 250u);
  EXPECT_EQ(pollIntervalMs(10), 25u);
  EXPECT_EQ(pollIntervalMs(20), 12u);
  EXPECT_EQ(pollIntervalMs(50), 10u) << "never more often than the worker calls the host";
}

using Event = StreamPacer::Event;

TEST(TesselnetStream, FirstTheLinkThenTheValues) {
  StreamPacer pacer(5, 1000);
  EXPECT_EQ(pacer.take(1000, 1, 1), Event::Link);
  EXPECT_EQ(pacer.take(1000, 1, 1), Event::Values);
  EXPECT_EQ(pacer.take(1000, 1, 1), Event::None);
}

TEST(TesselnetStream, ValuesAtMostRateASecondAndOnlyTheNewest) {
  StreamPacer pacer(5, 0);
  pacer.take(0, 1, 1);
  ASSERT_EQ(pacer.take(0, 1, 1), Event::Values);
  // Changes within the interval wait; the newest of them goes once it has (nearly) passed.
  EXPECT_EQ(pacer.take(50, 1, 2), Event::None);
  EXPECT_EQ(pacer.take(149, 1, 5), Event::None);
  EXPECT_EQ(pacer.take(150, 1, 9), Event::Values) << "a quarter interval early";
  EXPECT_EQ(pacer.take(150, 1, 9), Event::None);
  // Unchanged values are not sent again, however long ago the last went.
  EXPECT_EQ(pacer.take(1000, 1, 9), Event::None);
  EXPECT_EQ(pacer.take(1000, 1, 10), Event::Values);
}

// A stream of every period numbers its values by reading, not by change.
TEST(TesselnetStream, EachReadingGoesAtTheRateAndNoneTwice) {
  StreamPacer pacer(5, 0);
  pacer.take(0, 1, 0);
  EXPECT_EQ(pacer.take(0, 1, 0), Event::None) << "no values yet";
  ASSERT_EQ(pacer.take(10, 1, 1), Event::Values);
  EXPECT_EQ(pacer.take(100, 1, 2), Event::None) << "within the interval";
  EXPECT_EQ(pacer.take(210, 1, 3), Event::Values) << "the newest reading, a period on";
  EXPECT_EQ(pacer.take(600, 1, 3), Event::None) << "no new reading, as while the link hangs";
  EXPECT_EQ(pacer.take(610, 1, 4), Event::Values);
}

TEST(TesselnetStream, ValuesChangingAllTheTimeGoAtTheRateInTheLongRun) {
  StreamPacer pacer(20, 0);
  pacer.take(0, 1, 1);
  std::vector<std::uint64_t> sent;
  // Polled every 12 ms with new values each time, for ten seconds.
  for (std::uint64_t now = 0, sequence = 1; now <= 10000; now += 12, ++sequence) {
    if (pacer.take(now, 1, sequence) == Event::Values) sent.push_back(now);
  }
  EXPECT_LE(sent.size(), 10u * 20 + 1);
  EXPECT_GE(sent.size(), 10u * 20 - 20);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 50u * 3 / 4);
}

TEST(TesselnetStream, ValuesChangingAtTheRateGoAtOnce) {
  // Changes every 50 ms, seen by polls 12 ms apart (with a link call of 2 ms): each goes out at
  // the first poll that sees it, however the phases lie.
  for (std::uint64_t phase = 0; phase < 12; ++phase) {
    StreamPacer pacer(20, 0);
    pacer.take(0, 1, 1);
    pacer.take(0, 1, 1);
    std::uint64_t sequence = 1;
    for (std::uint64_t now = phase; now < 5000; now += 12) {
      const std::uint64_t changes = (now + 2) / 50;  // changes so far, at 50, 100, ...
      const bool fresh = changes + 1 != sequence;
      if (fresh) sequence = changes + 1;
      const Event event = pacer.take(now, 1, sequence);
      if (fresh) {
        ASSERT_EQ(event, Event::Values)
            << "phase " << phase << ", change at " << changes * 50 << " held back at " << now;
      }
    }
  }
}

TEST(TesselnetStream, LinkChangesGoAtOnce) {
  StreamPacer pacer(1, 0);
  pacer.take(0, 1, 1);
  pacer.take(0, 1, 1);
  EXPECT_EQ(pacer.take(10, 2, 2), Event::Link) << "within the values' interval";
  EXPECT_EQ(pacer.take(10, 2, 2), Event::None);
  EXPECT_EQ(pacer.take(20, 3, 2), Event::Link);
}

TEST(TesselnetStream, KeepAliveAfterFifteenQuietSeconds) {
  StreamPacer pacer(5, 0);
  pacer.take(0, 1, 1);
  pacer.take(100, 1, 1);
  EXPECT_EQ(pacer.take(15099, 1, 1), Event::None);
  EXPECT_EQ(pacer.take(15100, 1, 1), Event::KeepAlive);
  EXPECT_EQ(pacer.take(15200, 1, 1), Event::None);
  EXPECT_EQ(pacer.take(20000, 1, 2), Event::Values);
  EXPECT_EQ(pacer.take(34999, 1, 2), Event::None) << "counted from the last event of any kind";
  EXPECT_EQ(pacer.take(35000, 1, 2), Event::KeepAlive);
}

TEST(TesselnetStream, BetweenSnapshotsOnlyAKeepAliveGoes) {
  StreamPacer pacer(5, 0, 300);
  pacer.take(0, 1, 1);
  pacer.take(0, 1, 1);
  EXPECT_EQ(pacer.takeKeepAlive(299), Event::None);
  EXPECT_EQ(pacer.takeKeepAlive(300), Event::KeepAlive);
  EXPECT_EQ(pacer.takeKeepAlive(599), Event::None);
  // What changed meanwhile is left for the next snapshot's turn.
  EXPECT_EQ(pacer.take(700, 2, 2), Event::Link);
  EXPECT_EQ(pacer.take(700, 2, 2), Event::Values);
  EXPECT_EQ(pacer.takeKeepAlive(999), Event::None) << "counted from the last event of any kind";
  EXPECT_EQ(pacer.takeKeepAlive(1000), Event::KeepAlive);
}

}  // namespace
}  // namespace tesselnet
