/*
 * Checks the request block from both sides: what the writer puts down, what the walker makes of
 * it, and how block names are formed. Most cases give literal numbers or bytes rather than values
 * worked out by the code under test. Some blocks go through writer and walker in turn, so that the
 * two must agree on the layouts; others are built by hand with storeU32, for contents the writer
 * does not produce. The limits are tried on both sides, at the last size that fits and one byte
 * past it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"

namespace protocol {
namespace {

// A zero type is an end mark, so the space after the last record reads as the end even without
// finish.
std::vector<std::uint8_t> zeroBlock() { return std::vector<std::uint8_t>(kBlockSize, 0); }

// Clients built apart from this code rely on these values, so they are spelled out here: a changed
// macro fails the test instead of passing along with it.
TEST(RequestBlock, ConstantsOfTheLink) {
  EXPECT_EQ(kBlockSize, 32768u);
  EXPECT_EQ(kFillLimit, 32512u);
  EXPECT_STREQ(kCallMessageName, "Tessel:Call");
  EXPECT_EQ(kDirectCallMessage, 0x0500u);
  EXPECT_STREQ(kServerWindowClass, "TESSEL");
  EXPECT_STREQ(kServerWindowTitle, "Tessel");
  EXPECT_STREQ(kWideClientWindowTitle, "TesselWideClient");
}

TEST(RequestBlock, BlockNameUsesUpperCaseHexWithoutLeadingZeros) {
  struct Case {
    std::uint32_t processId;
    std::uint32_t counter;
    const char* name;
  };
  const Case cases[] = {
      {0x5A4, 1, "Tessel:Call:5A4:1"},           {0x1, 1, "Tessel:Call:1:1"},
      {0xABCDEF, 1, "Tessel:Call:ABCDEF:1"},     {0x0000F00D, 0x1F, "Tessel:Call:F00D:1F"},
      {0xFFFFFFFF, 1, "Tessel:Call:FFFFFFFF:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(blockName(c.processId, c.counter), c.name);
  // The longest process id with the default counter 1: 13 fixed characters, 8 digits and 1 digit
  // make 22.
  EXPECT_EQ(blockName(0xFFFFFFFF).size(), kBlockNameMaxLength);
  // Strictly less, as the buffer also holds the terminating zero.
  EXPECT_LT(kBlockNameMaxLength, kBlockNameBufferSize);
}

// However large the process id and the counter, a name keeps within its 22 characters: the
// counter wraps round within the digits the process id leaves, and every counter up to the
// largest gives a name of its own.
TEST(RequestBlock, BlockNamesWrapTheCounterWithinTheLongestName) {
  struct Case {
    std::uint32_t processId;
    std::uint32_t largest;
    const char* largestName;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0xF, "Tessel:Call:FFFFFFFF:F"},
      {0x5A4, 0xFFFFFF, "Tessel:Call:5A4:FFFFFF"},
      {0x10000, 0xFFFF, "Tessel:Call:10000:FFFF"},
      {0x1, 0xFFFFFFFF, "Tessel:Call:1:FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largestName);
    EXPECT_EQ(largestSessionCounter(c.processId), c.largest);
    EXPECT_EQ(blockName(c.processId, c.largest), c.largestName);
    // For process id 1 the sum itself overflows to counter 0. blockName takes 1 off, which gives
    // 0xFFFFFFFF, and that modulo the largest is 0, so the name is again that of counter 1.
    EXPECT_EQ(blockName(c.processId, c.largest + 1), blockName(c.processId, 1));
    // One below the largest still has the full number of digits, such as 0xE or 0xFFFFFE, so the
    // name is at its full length.
    EXPECT_EQ(blockName(c.processId, c.largest - 1).size(), kBlockNameMaxLength);
    // Counters with more digits than some of the process ids leave room for, and 0, which lies
    // below the first valid counter.
    for (const std::uint32_t counter : {0x10u, 0x100000u, 0x1000000u, 0xFFFFFFFFu, 0u}) {
      EXPECT_LE(blockName(c.processId, counter).size(), kBlockNameMaxLength) << counter;
    }
  }
  // 0xFFFFFFFF is a multiple of 15, so (0xFFFFFFFF - 1) % 15 + 1 is 15, the digit F.
  EXPECT_EQ(blockName(0xFFFFFFFF, 0xFFFFFFFF), "Tessel:Call:FFFFFFFF:F");
}

// Each kind written by the writer, then found by the walker with the length of its layout.
TEST(RequestBlock, EveryKindHasItsLayoutAndLength) {
  auto block = zeroBlock();
  BlockWriter writer(block.data());
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  const std::uint8_t value[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(writer.appendReadOffset(0x0574, 4, 0x00401000));
  ASSERT_TRUE(writer.appendWriteOffset(0x0D50, data, 5));
  ASSERT_TRUE(writer.appendReadAddress(0x20CE0000, 3));
  ASSERT_TRUE(writer.appendWriteAddress(0x20CE0010, data, 2));
  ASSERT_TRUE(writer.appendGetTokenVar(2));
  ASSERT_TRUE(writer.appendSetTokenVar(7, value));
  ASSERT_TRUE(writer.appendFindBytes(0x1000, 0x2000, data, 3));
  writer.finish();

  struct Expected {
    // The words stand in block order, and those a kind lacks are 0. The size is therefore word1
    // for the read and write kinds but word2 for FindBytes.
    std::uint32_t type, length, word0, word1, word2, variableSize;
  };
  const Expected expected[] = {
      {1, 16 + 4, 0x0574, 4, 0x00401000, 4},
      {2, 12 + 5, 0x0D50, 5, 0, 5},
      {3, 16 + 3, 0x20CE0000, 3, 0, 3},
      {4, 12 + 2, 0x20CE0010, 2, 0, 2},
      {5, 20, 2, 0, 0, 8},
      {6, 16, 7, 0, 0, 8},
      {7, 16 + 3, 0x1000, 0x2000, 3, 3},
  };
  BlockWalker walker(block.data(), kBlockSize);
  std::uint32_t position = 0;
  for (const Expected& e : expected) {
    RecordView record;
    ASSERT_EQ(walker.next(record), WalkStep::Record) << "type " << e.type;
    EXPECT_EQ(record.position, position);
    EXPECT_EQ(record.type, e.type);
    EXPECT_EQ(record.length, e.length) << "type " << e.type;
    EXPECT_EQ(record.words[0], e.word0) << "type " << e.type;
    EXPECT_EQ(record.words[1], e.word1) << "type " << e.type;
    EXPECT_EQ(record.words[2], e.word2) << "type " << e.type;
    EXPECT_EQ(record.variableSize, e.variableSize) << "type " << e.type;
    // The odd data sizes put later records at unaligned positions: the second begins at 20 and the
    // third at 20 + 17 = 37.
    position += e.length;
  }
  RecordView end;
  EXPECT_EQ(walker.next(end), WalkStep::End);
  EXPECT_EQ(end.position, position);
  // The end mark is not counted in used(), so this is the position where the mark stands.
  EXPECT_EQ(writer.used(), position);
}

TEST(RequestBlock, RecordBytesAreLittleEndianAndPacked) {
  auto block = zeroBlock();
  // Filled with a byte that is not 0, so the zeros expected below must come from the writer: the
  // answer area and the end mark would otherwise show 0xEE.
  std::memset(block.data(), 0xEE, 64);
  BlockWriter writer(block.data());
  const std::uint8_t data[2] = {0xAB, 0xCD};
  // The result is the position of the variable part, not of the record: 16 here, and 32 for the
  // next one, which begins at 20 and has a 12-byte header.
  ASSERT_EQ(writer.appendReadOffset(0x0574, 4, 0x12345678), 16u);
  ASSERT_EQ(writer.appendWriteOffset(0x3122, data, 2), 20u + 12u);
  writer.finish();
  const std::uint8_t expected[] = {
      1,    0,    0, 0, 0x74, 0x05, 0, 0, 4, 0, 0, 0, 0x78, 0x56, 0x34, 0x12,  // read header
      0,    0,    0, 0,                                                        // zeroed answer area
      2,    0,    0, 0, 0x22, 0x31, 0, 0, 2, 0, 0, 0,                          // write header
      0xAB, 0xCD,                                                              // data
      0,    0,    0, 0,                                                        // end mark
      0xEE,                                                                    // untouched
  };
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + sizeof expected),
            std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(RequestBlock, FixedPartSizes) {
  // Indexed by type; entry 0 is the end mark, which is nothing but its type field.
  const std::uint32_t sizes[] = {4, 16, 12, 16, 12, 20, 16, 16};
  for (std::uint32_t type = 0; type < 8; ++type) EXPECT_EQ(fixedPartSize(type), sizes[type]);
  EXPECT_EQ(fixedPartSize(8), 0u);
  EXPECT_EQ(fixedPartSize(0xFFFFFFFF), 0u);
}

// Fill the block with write records so that exactly `used` bytes are taken.
void fillTo(BlockWriter& writer, std::uint32_t used) {
  static const std::vector<std::uint8_t> payload(kBlockSize, 0x11);
  while (writer.used() + 12 + 4000 < used)
    ASSERT_TRUE(writer.appendWriteOffset(0, payload.data(), 4000));
  ASSERT_TRUE(writer.appendWriteOffset(0, payload.data(), used - writer.used() - 12));
  ASSERT_EQ(writer.used(), used);
}

TEST(RequestBlock, FillLimitCountsRecordAndEndMark) {
  {
    auto block = zeroBlock();
    BlockWriter writer(block.data());
    // The 28 bytes left are a 16-byte header, an 8-byte answer area and the 4-byte end mark.
    fillTo(writer, kFillLimit - 28);
    EXPECT_TRUE(writer.appendReadOffset(0x0574, 8, 0)) << "an 8-byte read must just fit";
    EXPECT_EQ(writer.used() + kEndMarkSize, kFillLimit);
  }
  {
    auto block = zeroBlock();
    BlockWriter writer(block.data());
    fillTo(writer, kFillLimit - 27);
    // A copy of the whole block, to show that a refused record leaves no header or zeroed area
    // behind.
    const std::vector<std::uint8_t> before(block.begin(), block.end());
    EXPECT_FALSE(writer.appendReadOffset(0x0574, 8, 0)) << "one byte more must be refused";
    EXPECT_EQ(writer.used(), kFillLimit - 27);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()), before);
  }
}

TEST(RequestBlock, HugeSizesAreRefusedWithoutOverflow) {
  auto block = zeroBlock();
  BlockWriter writer(block.data());
  // With the 16-byte header this comes to exactly 2^32, which would be 0 in 32 bits and seem to
  // fit.
  EXPECT_FALSE(writer.appendReadOffset(0, 0xFFFFFFF0u, 0));
  // The length is far beyond the source buffer, so the refusal must come before the copy.
  EXPECT_FALSE(writer.appendWriteAddress(0, block.data(), 0xFFFFFFFFu));
  EXPECT_TRUE(writer.empty());
}

TEST(RequestBlock, SizeZeroRecordsAreJustTheirFixedPart) {
  auto block = zeroBlock();
  BlockWriter writer(block.data());
  ASSERT_TRUE(writer.appendReadOffset(0x0574, 0, 0));
  // Null is allowed here because with size 0 the pointer is not used.
  ASSERT_TRUE(writer.appendWriteOffset(0x0574, nullptr, 0));
  writer.finish();
  BlockWalker walker(block.data(), kBlockSize);
  RecordView record;
  ASSERT_EQ(walker.next(record), WalkStep::Record);
  EXPECT_EQ(record.length, 16u);
  ASSERT_EQ(walker.next(record), WalkStep::Record);
  EXPECT_EQ(record.position, 16u);
  EXPECT_EQ(record.length, 12u);
  EXPECT_EQ(walker.next(record), WalkStep::End);
  // 16 + 12: an empty variable part adds nothing to the step from one record to the next.
  EXPECT_EQ(record.position, 28u);
}

// Blocks cut short at their end: the walker reports the record and reads nothing past it.
TEST(RequestBlock, WalkerStopsAtTheBlockEnd) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    WalkStep step;
  };
  auto words = [](std::initializer_list<std::uint32_t> values, std::size_t extra = 0) {
    // The `extra` bytes stand for the part after the words, whole or cut short. They are not 0, so
    // they cannot be taken for an end mark.
    std::vector<std::uint8_t> out(values.size() * 4 + extra, 0x5A);
    std::size_t i = 0;
    for (std::uint32_t v : values) storeU32(out.data() + 4 * i++, v);
    return out;
  };
  const Case cases[] = {
      {"empty block", {}, WalkStep::Truncated},
      {"type cut", {1, 0, 0}, WalkStep::Truncated},
      {"header cut", words({1, 0x574}), WalkStep::Truncated},
      {"read header whole, answer cut", words({1, 0x574, 8, 0}, 7), WalkStep::Truncated},
      {"read answer exactly to the end", words({1, 0x574, 8, 0}, 8), WalkStep::Record},
      {"write data cut", words({2, 0x574, 4}, 3), WalkStep::Truncated},
      {"size past 4 GiB", words({4, 0, 0xFFFFFFFF}), WalkStep::Truncated},
      {"token record cut", words({5, 2, 0}, 7), WalkStep::Truncated},
      {"set token whole", words({6, 2}, 8), WalkStep::Record},
      {"find pattern cut", words({7, 0, 0, 5}, 4), WalkStep::Truncated},
      {"type above 7 at the last word", words({8}), WalkStep::UnknownType},
      {"end mark as the last word", words({0}), WalkStep::End},
  };
  for (const Case& c : cases) {
    // A heap copy of exactly the stated size lets the sanitizers catch any read past it.
    std::vector<std::uint8_t> exact(c.bytes);
    exact.shrink_to_fit();
    // For the empty block data() may be null; the walker's first size check returns before it is
    // read.
    BlockWalker walker(exact.data(), static_cast<std::uint32_t>(exact.size()));
    RecordView record;
    EXPECT_EQ(walker.next(record), c.step) << c.what;
    if (c.step != WalkStep::Record) {
      // The walker stays on the record it could not pass, so its position still tells where the
      // walk stopped.
      EXPECT_EQ(walker.position(), 0u) << c.what;
    }
  }
}

TEST(RequestBlock, WalkerReportsTheUnknownTypeWhereItStands) {
  auto block = zeroBlock();
  BlockWriter writer(block.data());
  ASSERT_TRUE(writer.appendReadOffset(0, 4, 0));
  // Written by hand where the end mark would go, as no append makes an unknown type. The read
  // record before it takes 16 + 4 bytes, hence position 20 below.
  storeU32(block.data() + writer.used(), 99);
  BlockWalker walker(block.data(), kBlockSize);
  RecordView record;
  ASSERT_EQ(walker.next(record), WalkStep::Record);
  ASSERT_EQ(walker.next(record), WalkStep::UnknownType);
  EXPECT_EQ(record.position, 20u);
  EXPECT_EQ(record.type, 99u);
}

TEST(RequestBlock, ClearedWriterStartsANewList) {
  auto block = zeroBlock();
  BlockWriter writer(block.data());
  ASSERT_TRUE(writer.appendReadOffset(0x0574, 4, 0));
  // Only the fill position goes back to 0; the old bytes stay in the block until new records
  // overwrite them.
  writer.clear();
  EXPECT_TRUE(writer.empty());
  // Position 16 again shows that the new record begins at byte 0, not after the dropped one.
  ASSERT_EQ(writer.appendReadOffset(0x0B4C, 4, 0), 16u);
}

}  // namespace
}  // namespace protocol
