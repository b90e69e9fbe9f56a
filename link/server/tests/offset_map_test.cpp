/*
 * Checks how OffsetMap turns an offset into a Place: either an address in host memory, or bytes in
 * one of the map's own cells with the room left there. A FakeHost supplies memory and token values
 * and records the lookups, so the tests can compare both the resulting bytes and the tokens read
 * to get them. Calls on one map share its cells, so bytes are compared before the next offset is
 * mapped. The expected entries are spelled out by hand in tables, and the closing test counts the
 * ranges the map reports.
 */
#include "link/server/offset_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "link/server/tests/fake_host.h"

namespace tessel {
namespace {

using testing::FakeHost;

// Bytes of a place as a read of `size` bytes sees them (server places only up to their room).
std::vector<std::uint8_t> bytesOf(const Place& place, std::uint32_t size) {
  EXPECT_FALSE(place.inHost);
  // Capped at the room so the copy stays inside the cell. A place with too little room gives a
  // shorter vector, which then fails the comparison by its length.
  std::vector<std::uint8_t> bytes(std::min(size, place.room));
  std::memcpy(bytes.data(), place.bytes, bytes.size());
  return bytes;
}

// The low `width` bytes of the value, lowest first; higher bytes are dropped, which is the wrap
// expected of a narrow cell. 70000 is 0x11170, so two bytes give 70 11, or 4464.
std::vector<std::uint8_t> littleEndian(std::uint64_t value, std::uint32_t width) {
  std::vector<std::uint8_t> bytes(width);
  for (std::uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// Each row is a run of consecutive offsets, and its displacement belongs to the first of them. The
// distance between offset and displacement changes from row to row, and 0x0262 and 0x0264 even
// share 0x326C, so no single formula could replace the table.
TEST(OffsetMap, HostMemoryOffsetsAddTheirDisplacement) {
  const struct {
    std::uint32_t first, last, displacement;
  } rows[] = {
      {0x0020, 0x023A, 0x3020}, {0x023B, 0x023B, 0x323C}, {0x023C, 0x023C, 0x3240},
      {0x023E, 0x0248, 0x3244}, {0x0262, 0x0262, 0x326C}, {0x0264, 0x0264, 0x326C},
      {0x0274, 0x0274, 0x3278}, {0x0278, 0x0278, 0x3278}, {0x0280, 0x02C4, 0x3280},
      {0x0310, 0x0310, 0x3310}, {0x0330, 0x0366, 0x3318}, {0x037C, 0x037C, 0x3364},
      {0x04B4, 0x04DA, 0x34B4}, {0x0560, 0x0580, 0x3560}, {0x05DC, 0x05EE, 0x35D4},
      {0x05F4, 0x0609, 0x35F0}, {0x085C, 0x0872, 0x385C}, {0x0874, 0x0884, 0x3874},
      {0x0888, 0x0888, 0x3884}, {0x0B20, 0x0B24, 0x3B20}, {0x0B60, 0x0B60, 0x3B60},
      {0x0B64, 0x0B73, 0x3B64}, {0x0BB2, 0x0C01, 0x3BB2}, {0x0C18, 0x0C1A, 0x3C10},
      {0x0C20, 0x0C6C, 0x3C20}, {0x0C92, 0x0C92, 0x3C8A}, {0x0D0C, 0x0D9C, 0x3D0C},
      {0x0E8A, 0x0E8A, 0x3E78}, {0x0E8C, 0x0E92, 0x3E8C}, {0x0E9A, 0x0F08, 0x3E9A},
      {0x0F1C, 0x0F8A, 0x3F1C}, {0x0F8C, 0x0F8C, 0x3E7A}, {0x115E, 0x115E, 0x415E},
      {0x11C6, 0x11C6, 0x41C6}, {0x1274, 0x1274, 0x4274}, {0x3060, 0x30D0, 0x6060},
      {0x3127, 0x3160, 0x6127}, {0x3178, 0x31D0, 0x6178}, {0x31E8, 0x32FF, 0x61E8},
  };
  FakeHost host;
  OffsetMap map(host);
  for (const auto& row : rows) {
    // Both ends and the middle of a run are tried, so a wrong bound shows as well as a wrong
    // displacement. In the row from 0x0330, offset 0x0366 lies 0x36 further on and must give
    // 0x3318 + 0x36 = 0x334E past the host data base.
    for (const std::uint32_t offset : {row.first, (row.first + row.last) / 2, row.last}) {
      const Place place = map.mapOffset(offset);
      ASSERT_TRUE(place.inHost) << std::hex << offset;
      EXPECT_EQ(place.hostAddress, hostDataBase + row.displacement + (offset - row.first))
          << std::hex << offset;
    }
  }
  // Mapping into host memory is address arithmetic alone: no token is looked up and no host byte
  // is probed.
  EXPECT_TRUE(host.lookups.empty()) << "host memory entries read nothing";
  EXPECT_EQ(host.probes, 0u);
}

// How a token entry turns the token's value into cell bytes.
enum Op { kNone, kRaw, kTrunc, kRound, kCelsius, kCelsiusAtMost };

// Every step rounded to double (volatile: also where the machine keeps more precision).
std::uint64_t expectedBits(Op op, double factor, double value) {
  // Degrees Rankine to Celsius, then scaled. The steps stay separate and in this order because
  // each one rounds, and merging them could change the last digit and so the truncated result.
  // Zero becomes -273.15, which times 19.051162790697674 is about -5203.8.
  volatile double celsius = value - 459.67;
  celsius = celsius - 32.0;
  celsius = celsius * 0.5555555555555556;
  celsius = celsius * factor;
  volatile double x = value * factor;
  switch (op) {
    case kTrunc: return static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
    // Picks the nearer of t and t + 1, with a tie going up. As t is already cut toward zero, a
    // negative x stays at t: for -125.93, t is -125, up is 1.93 and down is -0.93, so the result
    // is -125.
    case kRound: {
      const auto t = static_cast<std::int64_t>(x);
      volatile double up = static_cast<double>(t) + 1.0;
      up = up - x;
      volatile double down = x - static_cast<double>(t);
      return static_cast<std::uint64_t>(up <= down ? t + 1 : t);
    }
    case kCelsius: return static_cast<std::uint64_t>(static_cast<std::int64_t>(celsius));
    // The limit acts on the scaled value before the cut to an integer, and on the upper side only;
    // negative results pass through.
    case kCelsiusAtMost:
      return static_cast<std::uint64_t>(
          static_cast<std::int64_t>(celsius > 16384.0 ? 16384.0 : celsius));
    // Raw entries copy the token's bytes without arithmetic, so expectTokenEntry compares them
    // with its own pattern and does not come here for them.
    case kNone:
    case kRaw: break;
  }
  return 0;
}

// One table row: the offset to map, the token it must look up, the conversion with its factor, and
// the cell width in bytes. The factor of a kRaw row is not used.
struct TokenCase {
  std::uint32_t offset, token, secondToken;
  Op op;
  double factor;
  Op secondOp;
  double secondFactor;
  std::uint32_t width;
};

// Maps `offset` with only `token` known to the host and checks token and bytes.
void expectTokenEntry(std::uint32_t offset, std::uint32_t token, Op op, double factor,
                      std::uint32_t width, std::uint8_t selector) {
  constexpr double kValue = 537.3;  // non-zero in every conversion and cell
  // All eight bytes differ, so a wrong order, start or width shows up. A two-byte cell must hold
  // 11 22.
  constexpr std::uint64_t kRawBytes = 0x8877665544332211;
  FakeHost host;
  // This host byte selects between the two token sets of the entries that have both: zero takes
  // the first, any other value the second. It has to be in place before the offset is mapped.
  host.byteAt(hostDataBase + 0x3605) = selector;
  if (op == kRaw) {
    host.setTokenBytes(token, kRawBytes);
  } else {
    host.setToken(token, kValue);
  }
  OffsetMap map(host);
  const Place place = map.mapOffset(offset);
  // Exactly one lookup is allowed. An entry that also read its other token would fail here even if
  // the bytes came out right.
  EXPECT_EQ(host.lookups, std::vector<std::uint32_t>{token}) << std::hex << offset;
  const std::uint64_t bits = op == kRaw ? kRawBytes : expectedBits(op, factor, kValue);
  // The room is compared on its own because bytesOf cuts its result to it; a cell that is too wide
  // would otherwise go unnoticed.
  EXPECT_EQ(place.room, width) << std::hex << offset;
  EXPECT_EQ(bytesOf(place, width), littleEndian(bits, width)) << std::hex << offset;
}

// With the helper's value of 537.3, a plain truncation gives 537 or 0x219, so a one-byte cell
// holds 19 and a two-byte cell 19 02. At 0x07CC the product is about 97812.48, which rounds to
// 97812 and fills the cell with 14 7E 01 00.
TEST(OffsetMap, EverySingleTokenEntryReadsItsTokenIntoItsCell) {
  const TokenCase cases[] = {
      {0x02C8, 65, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x02CC, 83, 0, kRaw, 0.0, kNone, 0.0, 8},
      {0x036C, 67, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x036D, 68, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x036E, 69, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x05D8, 15, 0, kTrunc, 1.0, kNone, 0.0, 2},
      {0x0764, 87, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0778, 88, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x077C, 89, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0780, 90, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0784, 91, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x078C, 92, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0790, 93, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0794, 94, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x079C, 96, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07A0, 97, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07A4, 98, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07BC, 103, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07C0, 104, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07C4, 105, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07C8, 106, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07CC, 107, 0, kRound, 182.04444444444445, kNone, 0.0, 4},
      {0x07D0, 108, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07D4, 109, 0, kRound, 19975.37216078809, kNone, 0.0, 4},
      {0x07D8, 110, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07DC, 115, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07E2, 116, 0, kTrunc, 1.0, kNone, 0.0, 2},
      {0x07E4, 117, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07E8, 118, 0, kRound, 65536.0, kNone, 0.0, 4},
      {0x07EC, 119, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07F2, 120, 0, kTrunc, 1.0, kNone, 0.0, 2},
      {0x07F4, 125, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x07FC, 111, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0800, 112, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0804, 113, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0808, 114, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x080C, 124, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0810, 123, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0842, 65, 0, kRound, -0.234375, kNone, 0.0, 2},
      {0x0B0C, 66, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B18, 353, 0, kRaw, 0.0, kNone, 0.0, 8},
      {0x0B4C, 2, 0, kRound, 0.00390625, kNone, 0.0, 2},
      {0x0B74, 289, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B78, 290, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B7C, 291, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B80, 292, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B84, 293, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B88, 294, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B8C, 295, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B90, 296, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B94, 297, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B98, 298, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0B9C, 299, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0BA0, 300, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0BA4, 301, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x0BA8, 302, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x11BA, 351, 0, kTrunc, 1.0, kNone, 0.0, 2},
      {0x11BE, 349, 0, kTrunc, 1.0, kNone, 0.0, 2},
      {0x11D0, 350, 0, kRound, 65536.0, kNone, 0.0, 2},
      {0x1244, 383, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x1248, 384, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x132C, 848, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x2EE0, 792, 0, kTrunc, 1.0, kNone, 0.0, 4},
      {0x2EE8, 793, 0, kRaw, 0.0, kNone, 0.0, 8},
      {0x2EF0, 794, 0, kRaw, 0.0, kNone, 0.0, 8},
      {0x2F70, 78, 0, kRaw, 0.0, kNone, 0.0, 8},
      {0x2F78, 80, 0, kRaw, 0.0, kNone, 0.0, 8},
      {0x2F80, 743, 0, kRaw, 0.0, kNone, 0.0, 1},
      {0x30D8, 348, 0, kTrunc, 1.0, kNone, 0.0, 8},
      {0x3100, 361, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3101, 363, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3102, 364, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3103, 740, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3104, 367, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3105, 26, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3106, 29, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3107, 21, 0, kTrunc, 1.0, kNone, 0.0, 1},
      {0x3118, 870, 0, kRaw, 0.0, kNone, 0.0, 2},
      {0x311A, 617, 0, kRaw, 0.0, kNone, 0.0, 2},
      {0x311C, 871, 0, kRaw, 0.0, kNone, 0.0, 2},
      {0x311E, 872, 0, kRaw, 0.0, kNone, 0.0, 2},
      {0x3120, 873, 0, kRaw, 0.0, kNone, 0.0, 2},
  };
  for (const TokenCase& c : cases) expectTokenEntry(c.offset, c.token, c.op, c.factor, c.width, 0);
}

// The same 27 relative offsets repeat in four blocks, and column b of the token arrays belongs to
// block b. The tokens are listed rather than computed since their spacing differs by row: 35 apart
// in the first, 2 apart at 0x4C, 1 apart at 0x6C. A second token of 0 means that the entry has
// just one.
TEST(OffsetMap, EveryEntryOfTheFourParallelBlocks) {
  const struct {
    std::uint32_t relative, tokens[4], secondTokens[4];
    Op op;
    double factor;
    Op secondOp;
    double secondFactor;
    std::uint32_t width;
  } rows[] = {
      {0x00, {128, 163, 198, 233}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x02, {129, 164, 199, 234}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x04, {130, 165, 200, 235}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x06, {132, 167, 202, 237}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x08, {131, 166, 201, 236}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x0A, {136, 171, 206, 241}, {625, 644, 663, 682}, kTrunc, 1.0, kRound, 163.84, 2},
      {0x0C, {135, 170, 205, 240}, {624, 643, 662, 681}, kTrunc, 1.0, kRound, 163.84, 2},
      {0x14, {139, 174, 209, 244}, {0, 0, 0, 0}, kTrunc, 62.0, kNone, 0.0, 2},
      {0x26, {141, 176, 211, 246}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x2C, {147, 182, 217, 252}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x2E, {148, 183, 218, 253}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x30, {142, 177, 212, 247}, {0, 0, 0, 0}, kTrunc, 10240.0, kNone, 0.0, 2},
      {0x32,
       {144, 179, 214, 249},
       {567, 577, 587, 597},
       kTrunc,
       1.0,
       kCelsiusAtMost,
       19.051162790697674,
       2},
      {0x34, {152, 187, 222, 257}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x3C, {154, 189, 224, 259}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 2},
      {0x44, {149, 184, 219, 254}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x48, {153, 188, 223, 258}, {0, 0, 0, 0}, kRound, 3276.8, kNone, 0.0, 4},
      {0x4C, {732, 734, 736, 738}, {0, 0, 0, 0}, kTrunc, 0.025, kNone, 0.0, 4},
      {0x50, {151, 186, 221, 256}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x5C, {146, 181, 216, 251}, {415, 454, 493, 532}, kRaw, 0.0, kRaw, 0.0, 8},
      {0x64, {414, 453, 492, 531}, {0, 0, 0, 0}, kCelsius, 16384.0, kNone, 0.0, 4},
      {0x68, {156, 191, 226, 261}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x6C, {899, 900, 901, 902}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x74, {159, 194, 229, 264}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x78, {160, 195, 230, 265}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x7C, {161, 196, 231, 266}, {0, 0, 0, 0}, kTrunc, 1.0, kNone, 0.0, 4},
      {0x8C, {138, 173, 208, 243}, {0, 0, 0, 0}, kRaw, 0.0, kNone, 0.0, 8},
  };
  // The blocks lie 0x98 apart. Relative offset 0x32 in the second block is therefore 0x0924 + 0x32
  // = 0x0956.
  const std::uint32_t starts[] = {0x088C, 0x0924, 0x09BC, 0x0A54};
  for (const auto& row : rows) {
    for (int b = 0; b < 4; ++b) {
      const std::uint32_t offset = starts[b] + row.relative;
      expectTokenEntry(offset, row.tokens[b], row.op, row.factor, row.width, 0);
      if (row.secondTokens[b] != 0) {
        // Any non-zero selector must choose the second token. 0x80 and 0xFF would expose a test of
        // the lowest bit alone or a signed comparison with zero.
        for (const std::uint8_t selector : {1, 0x80, 0xFF}) {
          expectTokenEntry(offset, row.secondTokens[b], row.secondOp, row.secondFactor, row.width,
                           selector);
        }
      } else {
        // An entry without a second token must ignore the selector, so it is tried again with 1
        // and has to give the same token and bytes.
        expectTokenEntry(offset, row.tokens[b], row.op, row.factor, row.width, 1);
      }
    }
  }
}

// One worked value: `expected` is the whole converted integer, and the comparison keeps just its
// low `width` bytes.
struct Figure {
  std::uint32_t offset, token;
  double value;
  std::uint8_t selector;
  std::int64_t expected;
  std::uint32_t width;
};

TEST(OffsetMap, ConvertedValuesOfTheDocumentedFigures) {
  const Figure figures[] = {
      {0x0B4C, 2, 25600.0, 0, 100, 2},
      {0x0B4C, 2, 127.0, 0, 0, 2},
      {0x0B4C, 2, 128.0, 0, 1, 2},
      {0x07CC, 107, 90.0, 0, 16384, 4},
      {0x088C, 128, 70000.0, 0, 4464, 2},  // wraps to the low 16 bits, no saturation
      {0x088C + 0x32, 567, 1000.0, 1, 5380, 2},
      {0x088C + 0x32, 567, 2100.0, 1, 16384, 2},  // the limit
      {0x088C + 0x32, 567, 0.0, 1, -5203, 2},
      {0x0A54 + 0x32, 597, 0.0, 9, -5203, 2},
      {0x088C + 0x32, 144, 2100.9, 0, 2100, 2},  // selector zero: the first token, truncated
      {0x088C + 0x64, 414, 0.0, 0, -4475289, 4},
      {0x088C + 0x0A, 625, 100.0, 1, 16384, 2},
      {0x0842, 65, 100.0, 0, -23, 2},  // -23.4375 cut toward zero
      {0x30D8, 348, -5e12, 0, -5000000000000, 8},
      {0x02C8, 65, -2.7, 0, -2, 4},
  };
  for (const Figure& f : figures) {
    // A new host for each row, so the row's token is the only one known; an entry that read
    // another token would convert zero instead.
    FakeHost host;
    host.byteAt(hostDataBase + 0x3605) = f.selector;
    host.setToken(f.token, f.value);
    OffsetMap map(host);
    EXPECT_EQ(bytesOf(map.mapOffset(f.offset), f.width),
              littleEndian(static_cast<std::uint64_t>(f.expected), f.width))
        << std::hex << f.offset << " " << f.value;
  }
}

TEST(OffsetMap, UnknownTokenGivesTheConversionOfZero) {
  FakeHost host;
  // Selector 1 sends the first check to token 577, which this host does not know. Its record stays
  // zero, and zero is converted like any other value, giving -5203 rather than 0. The second check
  // is a plain truncation, where zero remains zero.
  host.byteAt(hostDataBase + 0x3605) = 1;
  OffsetMap map(host);
  EXPECT_EQ(bytesOf(map.mapOffset(0x0924 + 0x32), 2),
            littleEndian(static_cast<std::uint16_t>(-5203), 2));
  EXPECT_EQ(bytesOf(map.mapOffset(0x02C8), 4), littleEndian(0, 4));
}

TEST(OffsetMap, UnreadableSelectorCountsAsZero) {
  FakeHost host;
  // Removing the host data makes the read of the selector byte fail. Both tokens are set, so the
  // choice is visible: token 144 gives 12, while token 567 would give 5380.
  host.removeRegion(hostDataBase);
  host.setToken(144, 12.0);
  host.setToken(567, 1000.0);
  OffsetMap map(host);
  EXPECT_EQ(map.tokenSetSelector(), 0);
  EXPECT_EQ(bytesOf(map.mapOffset(0x088C + 0x32), 2), littleEndian(12, 2));
}

TEST(OffsetMap, ComposedConstantsAndOperatingMode) {
  FakeHost host;
  OffsetMap map(host);
  EXPECT_EQ(bytesOf(map.mapOffset(0x0000), 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  for (std::uint32_t offset = 0x124C; offset <= 0x1260; offset += 4) {
    map.mapOffset(0x0000);  // leaves 1 in the cell, so the zero below is the entry's own
    EXPECT_EQ(bytesOf(map.mapOffset(offset), 4), littleEndian(0, 4)) << std::hex << offset;
  }
  EXPECT_EQ(bytesOf(map.mapOffset(0x3123), 1), littleEndian(0, 1));

  // The three offsets are flags over token 354, each set for one exact value: 3, 2 or 1. The value
  // is not cut to an integer first, so 2.5 sets none of them.
  const struct {
    double mode;
    std::uint16_t at0BAC, at0BAE, at0BB0;
  } modes[] = {{3.0, 1, 0, 0}, {2.0, 0, 1, 0}, {1.0, 0, 0, 1}, {0.0, 0, 0, 0}, {2.5, 0, 0, 0}};
  for (const auto& m : modes) {
    // The token changes while the map stays the same, so a map that remembered an earlier lookup
    // would fail from the second row on.
    host.setToken(354, m.mode);
    EXPECT_EQ(bytesOf(map.mapOffset(0x0BAC), 2), littleEndian(m.at0BAC, 2)) << m.mode;
    EXPECT_EQ(bytesOf(map.mapOffset(0x0BAE), 2), littleEndian(m.at0BAE, 2)) << m.mode;
    EXPECT_EQ(bytesOf(map.mapOffset(0x0BB0), 2), littleEndian(m.at0BB0, 2)) << m.mode;
  }
}

TEST(OffsetMap, UnknownOffsetsAnswerEightZeroBytes) {
  FakeHost host;
  OffsetMap map(host);
  // These sit at the edges of mapped entries: 0x0538 is one past the scratch area, 0x023D falls
  // between two host runs, and 0x0AE1 and 0x3301 point one byte into wider entries, which answer
  // only at their first offset.
  for (const std::uint32_t offset :
       {0x0538u, 0x10000u, 0x3301u, 0x0BAAu, 0x023Du, 0x088Cu + 0x0Eu, 0x0AE1u, 0xFFFFFFFFu}) {
    const Place place = map.mapOffset(offset);
    EXPECT_EQ(place.bytes, map.cells().resultInt64) << std::hex << offset;
    place.bytes[0] = 0x55;  // a write lands here and nowhere else
    // Mapping the offset again must clear the cell, so the 0x55 written above is gone and one
    // client's stray write is not read back later.
    EXPECT_EQ(bytesOf(map.mapOffset(offset), 8), littleEndian(0, 8)) << std::hex << offset;
  }
  EXPECT_TRUE(host.lookups.empty());
}

TEST(OffsetMap, ScratchAreaKeepsClientBytesUpToItsEnd) {
  FakeHost host;
  OffsetMap map(host);
  // The area covers 0x04E0 to 0x0537, 88 bytes, and the room shrinks by one with each offset: at
  // 0x0537, 87 bytes in, a single byte is left.
  const Place first = map.mapOffset(0x04E0);
  EXPECT_EQ(first.room, 88u);
  const std::uint8_t written[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  std::memcpy(first.bytes, written, 4);
  // An unrelated mapping in between must leave the scratch bytes alone, unlike the result cells,
  // which are refilled on use.
  map.mapOffset(0x0000);
  EXPECT_EQ(bytesOf(map.mapOffset(0x04E2), 2), (std::vector<std::uint8_t>{0xC3, 0xD4}));
  EXPECT_EQ(map.mapOffset(0x0537).room, 1u);
  EXPECT_EQ(map.mapOffset(0x0537).bytes, map.cells().scratchArea + 87);
}

// Host texts live in a region of their own.
constexpr std::uint32_t kTextRegion = 0x30000000;

// The token's value is the host address of a text, and two offsets share each token. Six bytes are
// copied as they stand, with no terminator added: "EDDF runway" gives "EDDF r".
TEST(OffsetMap, TextPairsAnswerTheFirstSixBytesOfTheirToken) {
  FakeHost host;
  host.addRegion(kTextRegion, 0x1000);
  host.putBytes(kTextRegion, "EDDF runway", 12);
  // The zero inside this text shows that the copy does not stop at the end of a string; the bytes
  // after it must arrive too.
  host.putBytes(kTextRegion + 0x100, "AB\0xyz!", 8);
  host.putBytes(kTextRegion + 0x200, "KSEA", 5);
  host.setTokenBytes(47, kTextRegion);
  host.setTokenBytes(56, kTextRegion + 0x100);
  host.setTokenBytes(19, kTextRegion + 0x200);
  OffsetMap map(host);
  const struct {
    std::uint32_t offset;
    const char* text;
  } cases[] = {
      {0x3000, "EDDF r"},  {0x3006, "EDDF r"},   {0x301F, "AB\0xyz"},
      {0x3025, "AB\0xyz"}, {0x303E, "KSEA\0\0"}, {0x3044, "KSEA\0\0"},
  };
  for (const auto& c : cases) {
    const Place place = map.mapOffset(c.offset);
    EXPECT_EQ(place.room, 6u);
    // Compared by length, since a string comparison would end at the zero byte inside "AB\0xyz".
    EXPECT_EQ(std::memcmp(place.bytes, c.text, 6), 0) << std::hex << c.offset;
  }
}

TEST(OffsetMap, NullOrUnreadableTextGivesSixZeroBytes) {
  FakeHost host;
  host.addRegion(kTextRegion, 0x10);
  // Only four bytes remain before the region ends, so the six-byte read fails as a whole. The
  // answer is then six zeros, not the readable "ABC" followed by padding.
  host.putBytes(kTextRegion + 0xC, "ABC", 4);
  OffsetMap map(host);
  for (const std::uint64_t address :
       {std::uint64_t{0}, std::uint64_t{0x50000000}, std::uint64_t{kTextRegion + 0xC}}) {
    host.setTokenBytes(47, address);
    EXPECT_EQ(bytesOf(map.mapOffset(0x3000), 6), littleEndian(0, 6)) << std::hex << address;
  }
}

TEST(OffsetMap, FlagBytesSetABitOnlyForExactlyOne) {
  FakeHost host;
  OffsetMap map(host);
  // Listed from the highest bit down, in lookup order; 881 comes before 879 and 880, so the list
  // cannot be replaced by a counted range.
  const std::uint32_t lights[] = {874, 875, 876, 877, 878, 881, 879, 880};
  unsigned expected = 0;
  for (int i = 0; i < 8; ++i) {
    // Values near or beyond one must leave the bit clear, while the bits of the earlier lights
    // stay set because their tokens still hold 1.0. After the third light the byte is 0xE0.
    for (const double value : {0.5, 2.0, -1.0}) {
      host.setToken(lights[i], value);
      EXPECT_EQ(bytesOf(map.mapOffset(0x3122), 1), littleEndian(expected, 1)) << lights[i];
    }
    host.setToken(lights[i], 1.0);
    expected |= 0x80u >> i;
    EXPECT_EQ(bytesOf(map.mapOffset(0x3122), 1), littleEndian(expected, 1)) << lights[i];
  }
  host.lookups.clear();
  map.mapOffset(0x3122);
  EXPECT_EQ(host.lookups, std::vector<std::uint32_t>(std::begin(lights), std::end(lights)));

  // Here the first token takes the lowest bit, the reverse of 0x3122. Tokens 891 and 893 give 0x01
  // and 0x04, the unset 892 counts as zero, and 0.999 is not rounded up to one.
  host.setToken(891, 1.0);
  host.setToken(893, 1.0);
  host.setToken(894, 0.999);
  host.lookups.clear();
  EXPECT_EQ(bytesOf(map.mapOffset(0x3125), 1), littleEndian(0x05, 1));
  EXPECT_EQ(host.lookups, (std::vector<std::uint32_t>{891, 892, 893, 894}));
}

TEST(OffsetMap, FlagWordFromTextsAndIntegers) {
  FakeHost host;
  host.addRegion(kTextRegion, 0x10);
  host.putBytes(kTextRegion, "X", 2);
  OffsetMap map(host);
  host.setTokenBytes(55, 0x41);
  // Token 55 is the only one with a value, so both bits of 0x0060 come from it. The other four are
  // still looked up, and their null text addresses count as empty.
  EXPECT_EQ(bytesOf(map.mapOffset(0x3300), 2), littleEndian(0x0060, 2));
  EXPECT_EQ(host.lookups, (std::vector<std::uint32_t>{46, 55, 47, 56, 19}));

  // Now 55 is zero and the two bits of 0x0012 come from tokens 46 and 47. The upper half of 46 is
  // filled with ones to show that it has no influence.
  host.setTokenBytes(46, 0xFFFFFFFE00000003);  // only the first four bytes count: bit 0 set
  host.setTokenBytes(55, 0);
  host.setTokenBytes(47, kTextRegion);      // "X": not empty
  host.setTokenBytes(56, kTextRegion + 1);  // "": empty
  host.setTokenBytes(19, 0x50000000);       // unreadable: empty
  EXPECT_EQ(bytesOf(map.mapOffset(0x3300), 2), littleEndian(0x0012, 2));
}

TEST(OffsetMap, EveryMappedRangeIsReportedOnce) {
  const auto ranges = mappedRanges();
  std::size_t host = 0, token = 0, composed = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) {
      // Strictly greater means that the ranges are sorted and none overlaps another, so an offset
      // belongs to at most one entry.
      EXPECT_GT(ranges[i].first, ranges[i - 1].last);
    }
    host += ranges[i].kind == PlaceKind::HostMemory;
    token += ranges[i].kind == PlaceKind::Token;
    composed += ranges[i].kind == PlaceKind::Composed;
  }
  // These totals match the tables above: 39 host rows, then 82 single tokens plus 27 entries in
  // each of four blocks. The 21 composed ranges are the constant at 0x0000, six zeros from 0x124C,
  // 0x3123, three mode flags, the scratch area, six texts, two flag bytes and the flag word. A new
  // entry in the map needs its count raised here.
  EXPECT_EQ(host, 39u);
  EXPECT_EQ(token, 82u + 4 * 27u);
  EXPECT_EQ(composed, 21u);
}

}  // namespace
}  // namespace tessel
