/*
 * Runs processBlock on request blocks and compares the result, the bytes left in the block and the
 * fake host's memory, events, lookups and log with what is expected. A test appends records with
 * the writer, keeps the position it gets for an answer area, calls process() and then looks at
 * that position. The map and the fake host outlive a block, so a second block in one test sees
 * state left by the first. The last test does without the writer and passes hand-made blocks that
 * stop short of their end mark or exactly at it.
 */
#include "link/server/request_processing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/server/tests/block_bytes.h"
#include "link/server/tests/fake_host.h"

namespace tessel {
namespace {

using protocol::BlockWriter;
using protocol::loadU32;
using protocol::storeU32;
using testing::Bytes;
using testing::FakeHost;
using testing::join;
using testing::words;

class RequestProcessing : public ::testing::Test {
 protected:
  RequestProcessing() : block_(protocol::kBlockSize, 0), writer_(block_.data()) {}

  // Must come after the last append, because it finishes the block before the walk. The result is
  // 1 when the walk reaches the end mark and 0 when a search, an unknown type or the end of the
  // block stops it.
  std::uint32_t process() {
    writer_.finish();
    return processBlock(block_.data(), protocol::kBlockSize, map_, host_);
  }
  Bytes at(std::uint32_t position, std::uint32_t size) const {
    return Bytes(block_.begin() + position, block_.begin() + position + size);
  }
  // Reuses the same storage, so the pointer held by writer_ stays valid. host_ and map_ are left
  // alone, which lets a test see state that passes from block to block.
  void newBlock() {
    std::fill(block_.begin(), block_.end(), 0);
    writer_.clear();
  }

  FakeHost host_;
  // Declared after host_, which it is built on, since members are constructed in the order of
  // declaration. Likewise writer_ takes block_.data() and needs block_ to exist first.
  OffsetMap map_{host_};
  Bytes block_;
  BlockWriter writer_;
};

TEST_F(RequestProcessing, BlockWithOnlyTheEndMarkDoesNothing) {
  EXPECT_EQ(process(), 1u);
  EXPECT_TRUE(host_.lookups.empty());
  EXPECT_TRUE(host_.events.empty());
  EXPECT_EQ(host_.probes, 0u);
}

TEST_F(RequestProcessing, UnservedReadAnswersZerosAndTheFollowingWriteIsDone) {
  const std::uint8_t altitude[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The scratch area is 88 bytes from 0x04E0, so 0x0538 is the first offset past it.
  const auto unknown = writer_.appendReadOffset(0x0538, 8, 0x00401000);
  writer_.appendWriteOffset(0x0D50, altitude, 8);
  const auto constant = writer_.appendReadOffset(0x0000, 4, 0);
  block_[*unknown] = 0x77;  // whatever the client left there is overwritten with zeros
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*unknown, 8), Bytes(8, 0));
  // The word just before an answer area is the destination given to appendReadOffset, which the
  // walk must leave alone.
  EXPECT_EQ(loadU32(block_.data() + *unknown - 4), 0x00401000u) << "destination untouched";
  Bytes written(8);
  host_.readMemory(hostDataBase + 0x3D50, written.data(), 8);
  EXPECT_EQ(written, Bytes(altitude, altitude + 8));
  EXPECT_EQ(at(*constant, 4), (Bytes{1, 0, 0, 0}));
}

TEST_F(RequestProcessing, ReadsOfHostMemoryAndTokenOffsets) {
  host_.putBytes(hostDataBase + 0x3574, "\x10\x20\x30\x40", 4);
  // What a token value turns into depends on the offset: 0x0B4C answers 25600 / 256 = 100, while
  // 0x02C8 drops the fraction of 70000.9, and a request for two bytes takes the low half of 70000.
  host_.setToken(2, 25600.0);
  host_.setToken(65, 70000.9);
  const auto altitude = writer_.appendReadOffset(0x0574, 4, 0);
  const auto ground = writer_.appendReadOffset(0x0B4C, 2, 0);
  const auto low16 = writer_.appendReadOffset(0x02C8, 2, 0);
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*altitude, 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(at(*ground, 2), (Bytes{100, 0}));
  EXPECT_EQ(at(*low16, 2), (Bytes{0x70, 0x11}));  // 70000 = 0x11170
}

TEST_F(RequestProcessing, UnreadableOrUnwritableHostMemoryIsSkipped) {
  // Offset 0x0574 still maps, but its memory is gone. That leaves the answer area as it was,
  // unlike an offset that is not served, whose area is zeroed.
  host_.removeRegion(hostDataBase);
  const std::uint8_t data[4] = {9, 9, 9, 9};
  const auto read = writer_.appendReadOffset(0x0574, 4, 0);
  writer_.appendWriteOffset(0x07C0, data, 4);  // a token offset: its effect still runs
  writer_.appendWriteAddress(0x50000000, data, 4);
  const auto address = writer_.appendReadAddress(0x50000000, 4);
  std::memset(block_.data() + *read, 0xAB, 4);
  std::memset(block_.data() + *address, 0xCD, 4);
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*read, 4), Bytes(4, 0xAB));
  EXPECT_EQ(at(*address, 4), Bytes(4, 0xCD));
  EXPECT_EQ(host_.events.size(), 1u);
}

TEST_F(RequestProcessing, ZeroSizesMoveNothingAndSendNothing) {
  const auto read = writer_.appendReadOffset(0x07C0, 0, 0);
  writer_.appendWriteOffset(0x07C0, nullptr, 0);
  writer_.appendReadAddress(hostDataBase, 0);
  writer_.appendWriteAddress(hostDataBase, nullptr, 0);
  const auto next = writer_.appendReadOffset(0x0000, 4, 0);
  EXPECT_EQ(*read, 16u);
  // The first read's header takes 16 bytes, the write 12, the address read 16, the address write
  // 12 and the last read's own header 16, which gives 72; data of size 0 adds nothing.
  EXPECT_EQ(*next, 16u + 12 + 16 + 12 + 16);
  EXPECT_EQ(process(), 1u);
  EXPECT_TRUE(host_.lookups.empty());
  EXPECT_TRUE(host_.events.empty());
  EXPECT_EQ(host_.probes, 0u);
  EXPECT_EQ(at(*next, 4), (Bytes{1, 0, 0, 0}));
}

TEST_F(RequestProcessing, AddressRecordsReachHostMemoryDirectly) {
  host_.addRegion(0x30000000, 0x100);
  const std::uint8_t data[3] = {0xDE, 0xAD, 0x01};
  writer_.appendWriteAddress(0x30000010, data, 3);
  // Starts one byte before the written data and ends one byte after it, so a write that was
  // shifted or too long would show in the zeros at either end.
  const auto back = writer_.appendReadAddress(0x3000000F, 5);
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*back, 5), (Bytes{0, 0xDE, 0xAD, 0x01, 0}));
  EXPECT_TRUE(host_.events.empty());
}

TEST_F(RequestProcessing, TokenRecordsGetAndSetEightBytes) {
  host_.addRegion(0x30000000, 0x100);
  host_.setTokenBytes(77, 0x1122334455667788);
  // The value and the storage are set separately: the get answers the bytes given above, the set
  // writes to this address. Tokens 98 and 99 have neither.
  host_.setTokenStorage(77, 0x30000020);
  const std::uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto got = writer_.appendGetTokenVar(77);
  const auto unknownGot = writer_.appendGetTokenVar(99);
  writer_.appendSetTokenVar(77, value);
  writer_.appendSetTokenVar(98, value);            // no storage: nothing stored
  storeU32(block_.data() + *got - 4, 0xFEEDFACE);  // reserved: never touched
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*got, 8), (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(loadU32(block_.data() + *got - 4), 0xFEEDFACEu);
  EXPECT_EQ(at(*unknownGot, 8), Bytes(8, 0));
  Bytes stored(8);
  host_.readMemory(0x30000020, stored.data(), 8);
  EXPECT_EQ(stored, Bytes(value, value + 8));
  // Each record looks its token up once, even when the token is unknown or an earlier record
  // already asked for it.
  EXPECT_EQ(host_.lookups, (std::vector<std::uint32_t>{77, 99, 77, 98}));
}

TEST_F(RequestProcessing, TextPairInOneBlockAnswersBothCopies) {
  host_.addRegion(0x30000000, 0x100);
  host_.putBytes(0x30000000, "Cessna", 7);
  // Token 47 holds the address of the text, not the text. Both offsets answer from its first
  // character, so 0x3006 is not six bytes further into the string.
  host_.setTokenBytes(47, 0x30000000);
  const auto first = writer_.appendReadOffset(0x3000, 6, 0);
  const auto second = writer_.appendReadOffset(0x3006, 6, 0);
  EXPECT_EQ(process(), 1u);
  const Bytes cessna{'C', 'e', 's', 's', 'n', 'a'};
  EXPECT_EQ(at(*first, 6), cessna);
  EXPECT_EQ(at(*second, 6), cessna);
}

TEST_F(RequestProcessing, ScratchAreaIsSharedAcrossBlocks) {
  const std::uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
  writer_.appendWriteOffset(0x04E0, data, 4);
  EXPECT_EQ(process(), 1u);
  newBlock();
  // The block was zeroed in between, so these bytes can only come from map_; 0x04E2 is the third
  // byte of what was written at 0x04E0.
  const auto read = writer_.appendReadOffset(0x04E2, 2, 0);
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*read, 2), (Bytes{0x33, 0x44}));
}

TEST_F(RequestProcessing, RequestsReachingPastACellMoveOnlyTheCellsBytes) {
  const std::uint8_t wide[8] = {0xC1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const std::uint8_t scratch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto constant = writer_.appendReadOffset(0x0000, 8, 0);
  writer_.appendWriteOffset(0x3122, wide, 8);  // only the flag byte lands
  // 0x0534 begins the last four bytes of the scratch area, so half of the eight bytes are stored
  // and half of the answer area below keeps its 0xEE.
  writer_.appendWriteOffset(0x0534, scratch, 8);
  const auto tail = writer_.appendReadOffset(0x0534, 8, 0);
  std::memset(block_.data() + *constant, 0xEE, 8);
  std::memset(block_.data() + *tail, 0xEE, 8);
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*constant, 8), (Bytes{1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(at(*tail, 8), (Bytes{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
  // One event for each bit of the flag byte, set or not; the seven bytes after it add none.
  EXPECT_EQ(host_.events.size(), 8u);
  EXPECT_EQ(map_.cells().resultDword[0], 1);  // nothing spilled into the neighbouring cells
  EXPECT_EQ(map_.cells().resultWord[0], 0);
}

TEST_F(RequestProcessing, UnknownOffsetsChangeNothing) {
  host_.setToken(65, 12.0);
  const auto before = writer_.appendReadOffset(0x02C8, 4, 0);
  const std::uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // 0x10000 has zeros in its low 16 bits, so it would pass for offset 0 if the upper half were
  // dropped.
  for (const std::uint32_t offset : {0x0538u, 0x10000u, 0x3301u, 0x0BAAu}) {
    writer_.appendWriteOffset(offset, data, 8);
  }
  EXPECT_EQ(process(), 1u);
  EXPECT_EQ(at(*before, 4), (Bytes{12, 0, 0, 0}));
  const ResultCells& cells = map_.cells();
  EXPECT_EQ(cells.resultDword[0], 12);  // still the last mapped value
  EXPECT_EQ(Bytes(cells.scratchArea, cells.scratchArea + 88), Bytes(88, 0));
  Bytes hostData(FakeHost::kHostDataSize);
  host_.readMemory(hostDataBase, hostData.data(), FakeHost::kHostDataSize);
  EXPECT_EQ(hostData, Bytes(FakeHost::kHostDataSize, 0));
  EXPECT_TRUE(host_.events.empty());
}

TEST_F(RequestProcessing, FindBytesLogsEveryHitUpAndDownAndEndsTheBlock) {
  host_.addRegion(0x30000000, 0x40);
  host_.putBytes(0x30000004, "ab", 2);
  host_.putBytes(0x30000010, "ab", 2);
  host_.addRegion(0x90000000, 0x10);
  host_.putBytes(0x90000002, "ab", 2);
  // Addresses are logged as signed decimals, so 0x90000002 appears as -1879048190. With first
  // above last the search runs downwards and the hits come in reverse. last is tested too: the
  // range of one address at 0x30000004 still finds the text. At 0x3000003F two bytes would reach
  // past the region, and that gives no hit.
  const struct {
    std::uint32_t first, last;
    std::vector<std::string> lines;
  } cases[] = {
      {0x30000000, 0x3000003F, {"value found at 805306372\n", "value found at 805306384\n"}},
      {0x3000003F, 0x30000000, {"value found at 805306384\n", "value found at 805306372\n"}},
      {0x30000004, 0x30000004, {"value found at 805306372\n"}},
      {0x30000005, 0x30000005, {}},
      {0x90000000, 0x9000000F, {"value found at -1879048190\n"}},
  };
  for (const auto& c : cases) {
    newBlock();
    host_.log.clear();
    const auto pattern = writer_.appendFindBytes(c.first, c.last, "ab", 2);
    const auto after = writer_.appendReadOffset(0x0000, 4, 0);
    // The result is 0 although the writer put an end mark behind the last record, because the
    // search stops the walk itself.
    EXPECT_EQ(process(), 0u);
    EXPECT_EQ(host_.log, c.lines) << std::hex << c.first;
    // The pattern is two bytes long, so this is the type word of the next record, turned into an
    // end mark.
    EXPECT_EQ(loadU32(block_.data() + *pattern + 2), 0u) << "end mark after the pattern";
    EXPECT_EQ(at(*after, 4), Bytes(4, 0)) << "records after a search are not carried out";
  }
}

TEST_F(RequestProcessing, FindBytesOfLengthZeroTestsNothingButEndsTheBlock) {
  writer_.appendFindBytes(hostDataBase, hostDataBase + 0x100, nullptr, 0);
  const auto after = writer_.appendReadOffset(0x0000, 4, 0);
  EXPECT_EQ(process(), 0u);
  EXPECT_EQ(host_.probes, 0u);
  EXPECT_EQ(loadU32(block_.data() + *after - 16), 0u);
}

TEST_F(RequestProcessing, UnknownTypeIsOverwrittenAndEndsTheWalk) {
  const auto done = writer_.appendReadOffset(0x0000, 4, 0);
  const std::uint32_t unknownAt = writer_.used();
  writer_.appendReadOffset(0x0000, 4, 0);
  const auto notDone = writer_.appendReadOffset(0x0000, 4, 0);
  // Types run up to 7. Only the type word changes here, so the record still has the size of a
  // read, yet the walk must not step over it to the next one.
  storeU32(block_.data() + unknownAt, 8);
  EXPECT_EQ(process(), 0u);
  EXPECT_EQ(at(*done, 4), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(loadU32(block_.data() + unknownAt), 0u);
  EXPECT_EQ(at(*notDone, 4), Bytes(4, 0));
}

// Blocks cut short: the block is exactly `size` bytes (AddressSanitizer guards its end), and a
// record crossing the end is not carried out.
struct CutBlock {
  const char* what;
  Bytes bytes;
  std::uint32_t result;
  Bytes after;  // the block afterwards; empty: unchanged
};

TEST(BoundedWalk, RecordsCrossingTheEndAreNotCarriedOut) {
  // A complete read in front of the cut record: its answer turning into 1 shows that the walk got
  // as far as the cut.
  const Bytes readZero = words({1, 0, 4, 0}, 4);
  const Bytes readZeroDone = join({words({1, 0, 4, 0}), Bytes{1, 0, 0, 0}});
  // In the wrapping case the second record's data starts at 32, and 32 + 0xFFFFFFFC is 28 in 32
  // bits, which lies inside the 40-byte block, so a plain sum would let it pass. An unknown type
  // is overwritten with 0 only when all four bytes of its type word are there. A search that fills
  // the block exactly leaves no room for an end mark, and the block stays unchanged.
  const CutBlock cases[] = {
      {"size past the end", join({readZero, words({1, 0, 0xFFFFFFF0, 0}, 8)}), 0,
       join({readZeroDone, words({1, 0, 0xFFFFFFF0, 0}, 8)})},
      {"size wrapping the position", join({readZero, words({2, 0x04E0, 0xFFFFFFFC}, 8)}), 0,
       join({readZeroDone, words({2, 0x04E0, 0xFFFFFFFC}, 8)})},
      {"header cut by the end", join({readZero, words({1, 0}, 2)}), 0,
       join({readZeroDone, words({1, 0}, 2)})},
      {"type cut by the end", join({readZero, Bytes{1, 0}}), 0, join({readZeroDone, Bytes{1, 0}})},
      {"type above 7 at the last bytes", join({readZero, words({0x12345678})}), 0,
       join({readZeroDone, words({0})})},
      {"FindBytes with length past the end",
       words({7, hostDataBase, hostDataBase + 4, 64}, 8),
       0,
       {}},
      {"FindBytes filling the block exactly", words({7, 0x50000000, 0x50000000, 4}, 4), 0, {}},
      {"GetTokenVar cut in its value", words({5, 2, 0}, 4), 0, {}},
      {"no end mark before the end", join({readZero, readZero}), 0,
       join({readZeroDone, readZeroDone})},
      {"end mark as the last bytes", join({readZero, words({0})}), 1,
       join({readZeroDone, words({0})})},
  };
  for (const CutBlock& c : cases) {
    FakeHost host;
    OffsetMap map(host);
    Bytes block = c.bytes;
    EXPECT_EQ(processBlock(block.data(), static_cast<std::uint32_t>(block.size()), map, host),
              c.result)
        << c.what;
    EXPECT_EQ(block, c.after.empty() ? c.bytes : c.after) << c.what;
    EXPECT_TRUE(host.log.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tessel
