/*
 * Checks which events the host receives when a client writes to an offset. Writes go through a
 * real request block, processBlock and an OffsetMap, so the merging of written bytes with the
 * host's value is tested along with the event tables. A fake host supplies the token values and
 * records events and lookups in order. The expected numbers are written out here a second time, so
 * changing a table row in the server means changing it here too.
 */
#include "link/server/write_effects.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "link/protocol/request_block.h"
#include "link/server/request_processing.h"
#include "link/server/tests/fake_host.h"

namespace tessel {
namespace {

using testing::FakeHost;
using Events = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// Sends one WriteOffset record of the low `size` bytes of `value` through the processing, as a
// client would, and answers the events the host saw.
Events eventsOfWrite(FakeHost& host, std::uint32_t offset, std::uint64_t value,
                     std::uint32_t size) {
  std::vector<std::uint8_t> block(protocol::kBlockSize, 0);
  protocol::BlockWriter writer(block.data());
  std::uint8_t bytes[8];
  // The bytes are laid out low byte first whatever the size, so a shorter record carries the low
  // end of the value. The array holds 8 bytes, which is the largest size a caller may pass.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  writer.appendWriteOffset(offset, bytes, size);
  writer.finish();
  OffsetMap map(host);
  // Events of earlier writes are dropped, but the host's tokens stay, so a test can write several
  // times against the same host state.
  host.events.clear();
  EXPECT_EQ(processBlock(block.data(), protocol::kBlockSize, map, host), 1u);
  return host.events;
}

// A new host for every call keeps one write from influencing the next; tests that need token
// values use the other overload.
Events eventsOfWrite(std::uint32_t offset, std::uint64_t value, std::uint32_t size) {
  FakeHost host;
  return eventsOfWrite(host, offset, value, size);
}

TEST(WriteEffects, DocumentedFigures) {
  EXPECT_EQ(eventsOfWrite(0x07C0, 5, 4), (Events{{65809, 0}}));
  EXPECT_EQ(eventsOfWrite(0x07C0, 0, 4), (Events{{65817, 0}}));
  // 16384 * 0.0054931640625 is exactly 90; the last line of the test writes -16384 and expects
  // -90, so the sign must survive the scaling.
  EXPECT_EQ(eventsOfWrite(0x07CC, 16384, 4), (Events{{66042, 90}}));
  EXPECT_EQ(eventsOfWrite(0x088C, 0xFFFF, 2), (Events{{65820, -1}}));
  EXPECT_EQ(eventsOfWrite(0x3105, 1, 1), (Events{{65837, 0}}));
  EXPECT_EQ(eventsOfWrite(0x3105, 2, 1), (Events{{65832, 0}}));
  // 0xC1 is 1100 0001, so the events for bits 7, 6 and 0 carry 1 and the other five are still
  // sent, with 0.
  EXPECT_EQ(eventsOfWrite(0x3122, 0xC1, 1), (Events{{66463, 1},
                                                    {66464, 1},
                                                    {66466, 0},
                                                    {66468, 0},
                                                    {66472, 0},
                                                    {66478, 0},
                                                    {66474, 0},
                                                    {66476, 1}}));
  // 0x0A has bits 3 and 1 set, which selects the first and third event; clear bits send nothing.
  EXPECT_EQ(eventsOfWrite(0x3123, 0x0A, 1), (Events{{66372, 0}, {66448, 0}}));
  EXPECT_EQ(eventsOfWrite(0x3123, 0x0F, 1),
            (Events{{66372, 0}, {66444, 0}, {66448, 0}, {66452, 0}}));
  EXPECT_EQ(eventsOfWrite(0x3123, 0xF0, 1), Events{});
  // Neither this offset nor 0x0538 has an effect, so a write there must pass without an event.
  EXPECT_EQ(eventsOfWrite(0x0D50, 0x4000000000000000, 8), Events{});
  EXPECT_EQ(eventsOfWrite(0x0538, 1, 4), Events{});
  EXPECT_EQ(eventsOfWrite(0x07D4, 65536, 4), (Events{{66124, 3}}));  // 3.28084
  EXPECT_EQ(eventsOfWrite(0x07E8, 655360, 4), (Events{{66038, 1000}}));
  EXPECT_EQ(eventsOfWrite(0x07CC, 0xFFFFC000, 4), (Events{{66042, -90}}));
}

// The last column is the value that must choose the second event. It is 2 for the three byte
// offsets, because they test for exactly 1: a test for non-zero would send the first event there.
TEST(WriteEffects, SwitchesSendOneOfTwoEvents) {
  const struct {
    std::uint32_t offset, size, holds;
    std::uint32_t whenTrue, otherwise;
    std::uint32_t fails;
  } cases[] = {
      {0x05D8, 2, 1, 66049, 66050, 0}, {0x07C0, 4, 1, 65809, 65817, 0},
      {0x07C8, 4, 1, 65807, 65815, 0}, {0x07D0, 4, 1, 66103, 66104, 0},
      {0x07D8, 4, 1, 65804, 65812, 0}, {0x07DC, 4, 1, 66093, 66094, 0},
      {0x07E4, 4, 1, 66096, 66097, 0}, {0x07EC, 4, 1, 66115, 66116, 0},
      {0x07FC, 4, 1, 65805, 65813, 0}, {0x0800, 4, 1, 65806, 65814, 0},
      {0x0804, 4, 1, 65810, 65818, 0}, {0x0808, 4, 1, 66069, 66070, 0},
      {0x3105, 1, 1, 65837, 65832, 2}, {0x3106, 1, 1, 65838, 65833, 2},
      {0x3107, 1, 1, 65841, 65836, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventsOfWrite(c.offset, c.holds, c.size), (Events{{c.whenTrue, 0}}))
        << std::hex << c.offset;
    EXPECT_EQ(eventsOfWrite(c.offset, c.fails, c.size), (Events{{c.otherwise, 0}}))
        << std::hex << c.offset;
  }
}

TEST(WriteEffects, TogglesSendOnlyWhenTheHostValueDiffers) {
  const struct {
    std::uint32_t offset, size, token, event;
  } cases[] = {
      {0x07BC, 4, 103, 65580}, {0x07C4, 4, 105, 65729}, {0x080C, 4, 124, 65861},
      {0x0810, 4, 123, 65860}, {0x3101, 1, 363, 66242}, {0x3102, 1, 364, 66241},
      {0x3103, 1, 740, 66293},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.setToken(c.token, 7.9);  // truncates to 7
    EXPECT_EQ(eventsOfWrite(host, c.offset, 7, c.size), Events{}) << std::hex << c.offset;
    // Writing 8 must send the event; if 7.9 were rounded instead of cut, this write would count as
    // equal and stay silent.
    EXPECT_EQ(eventsOfWrite(host, c.offset, 8, c.size), (Events{{c.event, 0}}))
        << std::hex << c.offset;
    // The same 7 that was silent before now differs from the host's 3, so the comparison must use
    // the host's current value and not the last one written.
    host.setToken(c.token, 3.0);
    EXPECT_EQ(eventsOfWrite(host, c.offset, 7, c.size), (Events{{c.event, 0}}))
        << std::hex << c.offset;
  }
}

TEST(WriteEffects, ValuesSendTheWrittenValueSignExtended) {
  const struct {
    std::uint32_t offset, size, event;
  } cases[] = {
      {0x07E2, 2, 66355}, {0x07F2, 2, 66036}, {0x088C, 2, 65820}, {0x0924, 2, 65821},
      {0x09BC, 2, 65822}, {0x0A54, 2, 65823}, {0x088E, 2, 65923}, {0x0926, 2, 65924},
      {0x09BE, 2, 65925}, {0x0A56, 2, 65926}, {0x0890, 2, 65919}, {0x0928, 2, 65920},
      {0x09C0, 2, 65921}, {0x0A58, 2, 65922}, {0x3100, 1, 66238}, {0x3104, 1, 66237},
      {0x3118, 2, 66442}, {0x311A, 2, 66371}, {0x311C, 2, 66443}, {0x311E, 2, 66447},
      {0x3120, 2, 66451},
  };
  for (const auto& c : cases) {
    // Bytes above the record's size are cut off: 0x1234567F leaves 0x7F in one byte and 0x567F in
    // two. The second write leaves 0xFE or 0xFFFE, both of which read as -2.
    EXPECT_EQ(eventsOfWrite(c.offset, 0x1234567F, c.size),
              (Events{{c.event, c.size == 1 ? 0x7F : 0x567F}}))
        << std::hex << c.offset;
    EXPECT_EQ(eventsOfWrite(c.offset, 0xFFFFFFFE, c.size), (Events{{c.event, -2}}))
        << std::hex << c.offset;
  }
}

TEST(WriteEffects, SwitchFlagsCompareEachBitWithItsToken) {
  FakeHost host;
  host.setToken(891, 1.0);
  host.setToken(894, 1.0);
  // Tokens 891 and 894 belong to bits 0 and 3. Writing 0 differs from both, giving two equal
  // events, while 0xF9 has exactly these two bits set in its low half and gives none.
  EXPECT_EQ(eventsOfWrite(host, 0x3125, 0, 1), (Events{{66343, 0}, {66343, 0}}));
  EXPECT_EQ(eventsOfWrite(host, 0x3125, 0xF9, 1), Events{});  // bits 4 to 7 ignored
  host.setToken(892, 0.5);  // neither 0.0 nor 1.0: differs either way
  // 0x0B sets bits 0, 1 and 3, so only bit 1, whose token 892 is 0.5, still differs.
  EXPECT_EQ(eventsOfWrite(host, 0x3125, 0x0B, 1), (Events{{66343, 0}}));
  host.lookups.clear();
  eventsOfWrite(host, 0x3125, 0, 1);
  // The map's own lookups for the cell come first, then the effect's.
  EXPECT_EQ(host.lookups, (std::vector<std::uint32_t>{891, 892, 893, 894, 891, 892, 893, 894}));
}

TEST(WriteEffects, ShortWriteKeepsTheUpperBytesOfTheHostValue) {
  FakeHost host;
  host.setToken(104, 65536.0);  // cell 00 00 01 00
  // Only the two low bytes are written; the 01 in the third stays, the whole cell is 0x00010000
  // and counts as non-zero. With the token at 0.0 the same write leaves zero and sends the other
  // event.
  EXPECT_EQ(eventsOfWrite(host, 0x07C0, 0, 2), (Events{{65809, 0}}));
  host.setToken(104, 0.0);
  EXPECT_EQ(eventsOfWrite(host, 0x07C0, 0, 2), (Events{{65817, 0}}));
}

}  // namespace
}  // namespace tessel
