/*
 * Turns an offset number into the place its bytes are read from or written to. The tables are
 * merged, sorted and checked during compilation, and a byte index built from them takes mapOffset
 * from an offset to its entry in one step. Host entries yield an address and nothing is read; the
 * others fill a result cell, the text block or point into the scratch area, mostly after asking
 * the host for token values. Cells and text block are shared by all calls on one map, so a caller
 * must finish with a place before mapping the next offset. After a client's write, the write
 * effects read the same cells back through cellValue.
 */
#include "link/server/offset_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "link/server/conversions.h"

namespace tessel {

namespace {

// Selects the branch of mapOffset and with it the meaning of an entry's `value`. Kinds after the
// first two are reported by mappedRanges as Composed, so a new kind lands there unless that
// mapping is changed too.
enum class Kind : std::uint8_t {
  HostMemory,     // hostDataBase + displacement, nothing read
  Token,          // one token, or two chosen by the token set selector
  Constant,       // `value` in the cell
  Scratch,        // the byte of scratchArea at offset - kScratchFirst
  OperatingMode,  // token 354 equal to `value`: 1, else 0
  Text,           // the first six bytes of the text whose address token `token` holds
  LightsFlags,    // flag byte of eight tokens (0x3122)
  SwitchFlags,    // flag byte of four tokens (0x3125)
  TextFlags,      // flag word of texts and integers (0x3300)
};

// How a token's eight value bytes become cell bytes. Raw bypasses convert and is copied by
// mapOffset itself; the others read the bytes as a double and end in a 64-bit integer whose low
// bytes are stored.
enum class Op : std::uint8_t {
  Raw,                 // the first cell-width value bytes unchanged
  Truncate,            // x factor, truncate
  Round,               // x factor, roundToInt
  Celsius,             // Rankine to Celsius, x factor, truncate
  CelsiusAtMost16384,  // Rankine to Celsius, x factor, at most 16384.0, truncate
};

// The factor has no effect under Raw. The defaults make an entry without a conversion a raw one.
struct Conversion {
  Op op = Op::Raw;
  double factor = 1.0;
};

constexpr Conversion raw{Op::Raw};
constexpr Conversion truncated{Op::Truncate, 1.0};
constexpr Conversion scaled(double factor) { return {Op::Truncate, factor}; }
constexpr Conversion rounded(double factor) { return {Op::Round, factor}; }

// One offset or an inclusive range of them. Ranges are used for host memory and the scratch area;
// token entries cover a single offset, so the offset after a token's first byte is unknown unless
// another entry names it.
struct MapEntry {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  Kind kind = Kind::HostMemory;
  CellId cell = CellId::Int64;
  std::uint32_t value = 0;  // displacement of `first`, constant, compared value or text token
  std::uint32_t token = 0;
  std::uint32_t secondToken = 0;  // 0: the entry names one token
  Conversion conversion{};
  Conversion secondConversion{};
};

// The cell named here is a filler: host entries are answered by address and touch no cell.
constexpr MapEntry host(std::uint32_t first, std::uint32_t last, std::uint32_t displacement) {
  return {first, last, Kind::HostMemory, CellId::Int64, displacement};
}
constexpr MapEntry host(std::uint32_t offset, std::uint32_t displacement) {
  return host(offset, offset, displacement);
}
constexpr MapEntry token(std::uint32_t offset, std::uint32_t number, CellId cell,
                         Conversion conversion) {
  // The second token starts as 0, meaning none; kMap fills it in for the block rows that have one.
  return {offset, offset, Kind::Token, cell, 0, number, 0, conversion, {}};
}
// Text entries carry their token number in `value`, since `token` stays 0 here.
constexpr MapEntry composed(std::uint32_t offset, Kind kind, CellId cell, std::uint32_t value = 0) {
  return {offset, offset, kind, cell, value};
}

// Host memory; a range gives each offset its own byte from the displacement of its first.
constexpr MapEntry kHostMemory[] = {
    host(0x0020, 0x023A, 0x3020), host(0x023B, 0x323C),         host(0x023C, 0x3240),
    host(0x023E, 0x0248, 0x3244), host(0x0262, 0x326C),         host(0x0264, 0x326C),
    host(0x0274, 0x3278),         host(0x0278, 0x3278),         host(0x0280, 0x02C4, 0x3280),
    host(0x0310, 0x3310),         host(0x0330, 0x0366, 0x3318), host(0x037C, 0x3364),
    host(0x04B4, 0x04DA, 0x34B4), host(0x0560, 0x0580, 0x3560), host(0x05DC, 0x05EE, 0x35D4),
    host(0x05F4, 0x0609, 0x35F0), host(0x085C, 0x0872, 0x385C), host(0x0874, 0x0884, 0x3874),
    host(0x0888, 0x3884),         host(0x0B20, 0x0B24, 0x3B20), host(0x0B60, 0x3B60),
    host(0x0B64, 0x0B73, 0x3B64), host(0x0BB2, 0x0C01, 0x3BB2), host(0x0C18, 0x0C1A, 0x3C10),
    host(0x0C20, 0x0C6C, 0x3C20), host(0x0C92, 0x3C8A),         host(0x0D0C, 0x0D9C, 0x3D0C),
    host(0x0E8A, 0x3E78),         host(0x0E8C, 0x0E92, 0x3E8C), host(0x0E9A, 0x0F08, 0x3E9A),
    host(0x0F1C, 0x0F8A, 0x3F1C), host(0x0F8C, 0x3E7A),         host(0x115E, 0x415E),
    host(0x11C6, 0x41C6),         host(0x1274, 0x4274),         host(0x3060, 0x30D0, 0x6060),
    host(0x3127, 0x3160, 0x6127), host(0x3178, 0x31D0, 0x6178), host(0x31E8, 0x32FF, 0x61E8),
};

// Values the server composes itself.
constexpr MapEntry kComposed[] = {
    composed(0x0000, Kind::Constant, CellId::Dword, 1),
    {kScratchFirst, 0x0537, Kind::Scratch},
    composed(0x0BAC, Kind::OperatingMode, CellId::Word, 3),
    composed(0x0BAE, Kind::OperatingMode, CellId::Word, 2),
    composed(0x0BB0, Kind::OperatingMode, CellId::Word, 1),
    composed(0x124C, Kind::Constant, CellId::Dword, 0),
    composed(0x1250, Kind::Constant, CellId::Dword, 0),
    composed(0x1254, Kind::Constant, CellId::Dword, 0),
    composed(0x1258, Kind::Constant, CellId::Dword, 0),
    composed(0x125C, Kind::Constant, CellId::Dword, 0),
    composed(0x1260, Kind::Constant, CellId::Dword, 0),
    composed(0x3000, Kind::Text, CellId::Int64, 47),
    composed(0x3006, Kind::Text, CellId::Int64, 47),
    composed(0x301F, Kind::Text, CellId::Int64, 56),
    composed(0x3025, Kind::Text, CellId::Int64, 56),
    composed(0x303E, Kind::Text, CellId::Int64, 19),
    composed(0x3044, Kind::Text, CellId::Int64, 19),
    composed(0x3122, Kind::LightsFlags, CellId::Byte),
    composed(0x3123, Kind::Constant, CellId::Byte, 0),
    composed(0x3125, Kind::SwitchFlags, CellId::Byte),
    composed(0x3300, Kind::TextFlags, CellId::Word),
};

using enum CellId;

// Single token values.
constexpr MapEntry kSingleTokens[] = {
    token(0x02C8, 65, Dword, truncated),
    token(0x02CC, 83, Raw8, raw),
    token(0x036C, 67, Byte, truncated),
    token(0x036D, 68, Byte, truncated),
    token(0x036E, 69, Byte, truncated),
    token(0x05D8, 15, Word, truncated),
    token(0x0764, 87, Dword, truncated),
    token(0x0778, 88, Dword, truncated),
    token(0x077C, 89, Dword, truncated),
    token(0x0780, 90, Dword, truncated),
    token(0x0784, 91, Dword, truncated),
    token(0x078C, 92, Dword, truncated),
    token(0x0790, 93, Dword, truncated),
    token(0x0794, 94, Dword, truncated),
    token(0x079C, 96, Dword, truncated),
    token(0x07A0, 97, Dword, truncated),
    token(0x07A4, 98, Dword, truncated),
    token(0x07BC, 103, Dword, truncated),
    token(0x07C0, 104, Dword, truncated),
    token(0x07C4, 105, Dword, truncated),
    token(0x07C8, 106, Dword, truncated),
    token(0x07CC, 107, Dword, rounded(182.04444444444445)),
    token(0x07D0, 108, Dword, truncated),
    token(0x07D4, 109, Dword, rounded(19975.37216078809)),
    token(0x07D8, 110, Dword, truncated),
    token(0x07DC, 115, Dword, truncated),
    token(0x07E2, 116, Word, truncated),
    token(0x07E4, 117, Dword, truncated),
    token(0x07E8, 118, Dword, rounded(65536.0)),
    token(0x07EC, 119, Dword, truncated),
    token(0x07F2, 120, Word, truncated),
    token(0x07F4, 125, Dword, truncated),
    token(0x07FC, 111, Dword, truncated),
    token(0x0800, 112, Dword, truncated),
    token(0x0804, 113, Dword, truncated),
    token(0x0808, 114, Dword, truncated),
    token(0x080C, 124, Dword, truncated),
    token(0x0810, 123, Dword, truncated),
    token(0x0842, 65, Word, rounded(-0.234375)),
    token(0x0B0C, 66, Dword, truncated),
    token(0x0B18, 353, Raw8, raw),
    token(0x0B4C, 2, Word, rounded(0.00390625)),
    token(0x0B74, 289, Dword, truncated),
    token(0x0B78, 290, Dword, truncated),
    token(0x0B7C, 291, Dword, truncated),
    token(0x0B80, 292, Dword, truncated),
    token(0x0B84, 293, Dword, truncated),
    token(0x0B88, 294, Dword, truncated),
    token(0x0B8C, 295, Dword, truncated),
    token(0x0B90, 296, Dword, truncated),
    token(0x0B94, 297, Dword, truncated),
    token(0x0B98, 298, Dword, truncated),
    token(0x0B9C, 299, Dword, truncated),
    token(0x0BA0, 300, Dword, truncated),
    token(0x0BA4, 301, Dword, truncated),
    token(0x0BA8, 302, Dword, truncated),
    token(0x11BA, 351, Word, truncated),
    token(0x11BE, 349, Word, truncated),
    token(0x11D0, 350, Word, rounded(65536.0)),
    token(0x1244, 383, Dword, truncated),
    token(0x1248, 384, Dword, truncated),
    token(0x132C, 848, Dword, truncated),
    token(0x2EE0, 792, Dword, truncated),
    token(0x2EE8, 793, Raw8, raw),
    token(0x2EF0, 794, Raw8, raw),
    token(0x2F70, 78, Raw8, raw),
    token(0x2F78, 80, Raw8, raw),
    token(0x2F80, 743, Byte, raw),
    token(0x30D8, 348, Int64, truncated),
    token(0x3100, 361, Byte, truncated),
    token(0x3101, 363, Byte, truncated),
    token(0x3102, 364, Byte, truncated),
    token(0x3103, 740, Byte, truncated),
    token(0x3104, 367, Byte, truncated),
    token(0x3105, 26, Byte, truncated),
    token(0x3106, 29, Byte, truncated),
    token(0x3107, 21, Byte, truncated),
    token(0x3118, 870, Word, raw),
    token(0x311A, 617, Word, raw),
    token(0x311C, 871, Word, raw),
    token(0x311E, 872, Word, raw),
    token(0x3120, 873, Word, raw),
};

// The four parallel blocks: one row per relative offset, the tokens of each block, and for
// the rows that name two tokens the second token and its conversion.
constexpr std::uint32_t kBlockStarts[] = {0x088C, 0x0924, 0x09BC, 0x0A54};
// Column b of both token lists belongs to kBlockStarts[b]. Row 0x32 in block 1 is offset 0x0924 +
// 0x32 = 0x0956, with token 179 first and token 577 second. Cell and conversions are shared by the
// four blocks.
struct BlockRow {
  std::uint32_t relative;
  std::uint32_t tokens[4];
  CellId cell;
  Conversion conversion;
  std::uint32_t secondTokens[4] = {0, 0, 0, 0};
  Conversion secondConversion{};
};
constexpr Conversion kFromRankine{Op::CelsiusAtMost16384, 19.051162790697674};
constexpr BlockRow kBlockRows[] = {
    {0x00, {128, 163, 198, 233}, Word, truncated},
    {0x02, {129, 164, 199, 234}, Word, truncated},
    {0x04, {130, 165, 200, 235}, Word, truncated},
    {0x06, {132, 167, 202, 237}, Word, truncated},
    {0x08, {131, 166, 201, 236}, Word, truncated},
    {0x0A, {136, 171, 206, 241}, Word, truncated, {625, 644, 663, 682}, rounded(163.84)},
    {0x0C, {135, 170, 205, 240}, Word, truncated, {624, 643, 662, 681}, rounded(163.84)},
    {0x14, {139, 174, 209, 244}, Word, scaled(62.0)},
    {0x26, {141, 176, 211, 246}, Word, truncated},
    {0x2C, {147, 182, 217, 252}, Word, truncated},
    {0x2E, {148, 183, 218, 253}, Word, truncated},
    {0x30, {142, 177, 212, 247}, Word, scaled(10240.0)},
    {0x32, {144, 179, 214, 249}, Word, truncated, {567, 577, 587, 597}, kFromRankine},
    {0x34, {152, 187, 222, 257}, Word, truncated},
    {0x3C, {154, 189, 224, 259}, Word, truncated},
    {0x44, {149, 184, 219, 254}, Dword, truncated},
    {0x48, {153, 188, 223, 258}, Dword, rounded(3276.8)},
    {0x4C, {732, 734, 736, 738}, Dword, scaled(0.025)},
    {0x50, {151, 186, 221, 256}, Dword, truncated},
    {0x5C, {146, 181, 216, 251}, Raw8, raw, {415, 454, 493, 532}, raw},
    {0x64, {414, 453, 492, 531}, Dword, {Op::Celsius, 16384.0}},
    {0x68, {156, 191, 226, 261}, Dword, truncated},
    {0x6C, {899, 900, 901, 902}, Dword, truncated},
    {0x74, {159, 194, 229, 264}, Dword, truncated},
    {0x78, {160, 195, 230, 265}, Dword, truncated},
    {0x7C, {161, 196, 231, 266}, Dword, truncated},
    {0x8C, {138, 173, 208, 243}, Raw8, raw},
};

// Must match what the builder of kMap writes. One too few is an index past the array, which
// constant evaluation rejects; one too many leaves a default entry at offset 0 that collides with
// the real one in wellFormed.
constexpr std::size_t kEntryCount = std::size(kHostMemory) + std::size(kComposed) +
                                    std::size(kSingleTokens) + 4 * std::size(kBlockRows);

// Every entry, sorted by first offset for a binary search.
constexpr std::array<MapEntry, kEntryCount> kMap = [] {
  std::array<MapEntry, kEntryCount> all{};
  std::size_t n = 0;
  for (const MapEntry& e : kHostMemory) all[n++] = e;
  for (const MapEntry& e : kComposed) all[n++] = e;
  for (const MapEntry& e : kSingleTokens) all[n++] = e;
  for (const BlockRow& row : kBlockRows) {
    for (std::size_t b = 0; b < 4; ++b) {
      // The width and first conversion come from the row; the second token and its conversion are
      // added afterwards because token() has no parameters for them.
      MapEntry e = token(kBlockStarts[b] + row.relative, row.tokens[b], row.cell, row.conversion);
      e.secondToken = row.secondTokens[b];
      e.secondConversion = row.secondConversion;
      all[n++] = e;
    }
  }
  // The order is what lets wellFormed compare neighbours only and lets kMappedLimit be taken from
  // the last entry. Equal first offsets would have no defined order, but wellFormed rejects them.
  std::sort(all.begin(), all.end(),
            [](const MapEntry& a, const MapEntry& b) { return a.first < b.first; });
  return all;
}();

// Expects the entries sorted by `first`. Touching ranges pass: 0x0020 to 0x023A followed by 0x023B
// is accepted, while a repeated offset is refused.
constexpr bool wellFormed(const std::array<MapEntry, kEntryCount>& map) {
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map[i].last < map[i].first) return false;
    if (i > 0 && map[i].first <= map[i - 1].last) return false;
  }
  return true;
}
// An offset added twice stops the build here instead of being answered by whichever entry was
// indexed last.
static_assert(wellFormed(kMap), "map entries overlap or run backwards");

// Every offset number below this one may be mapped; all above are unknown.
constexpr std::uint32_t kMappedLimit = kMap.back().last + 1;
// Marks offsets in the gaps between entries, so no entry may have this number.
constexpr std::uint8_t kNoEntry = 0xFF;
// With at most 254 entries the highest index is 253, which keeps every index distinct from the
// mark. A larger map needs a wider element type in kEntryOf.
static_assert(kMap.size() < kNoEntry, "entry numbers must fit a byte");

// The entry of each offset below kMappedLimit, found in one step: the map is asked once for
// every record, so its lookup must cost next to nothing beside the copy.
constexpr std::array<std::uint8_t, kMappedLimit> kEntryOf = [] {
  std::array<std::uint8_t, kMappedLimit> entryOf{};
  // Must come before the loop: a zeroed element would name entry 0 rather than no entry.
  entryOf.fill(kNoEntry);
  for (std::size_t i = 0; i < kMap.size(); ++i) {
    // Each offset of a range gets the same index; mapOffset works out the distance from `first`
    // itself. The table ends at 0x3300, the highest mapped offset, and so takes 13057 bytes.
    for (std::uint32_t offset = kMap[i].first; offset <= kMap[i].last; ++offset) {
      entryOf[offset] = static_cast<std::uint8_t>(i);
    }
  }
  return entryOf;
}();

// Null means unknown, both past the table and in a gap such as 0x023D. The limit is tested first
// because the offset comes straight from the request and would otherwise index outside the table.
const MapEntry* findEntry(std::uint32_t offset) {
  if (offset >= kMappedLimit || kEntryOf[offset] == kNoEntry) return nullptr;
  return &kMap[kEntryOf[offset]];
}

constexpr std::uint32_t kTokenSetSelectorDisplacement = 0x3605;
constexpr std::uint32_t kOperatingModeToken = 354;

// Copies instead of casting the pointer, since a byte buffer need not be aligned for a double.
// Eight bytes must be present.
double loadDouble(const std::uint8_t* bytes) {
  double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// One operation per statement: each result is a double, as the conversions are defined, also
// where the machine computes with more precision (x87 on i686, see CMakeLists.txt).
double celsiusTimes(double rankine, double factor) {
  // Subtracting 459.67 gives Fahrenheit; the next two steps turn that into Celsius. The factor
  // comes last, so it applies to degrees Celsius.
  double celsius = rankine - 459.67;
  celsius = celsius - 32.0;
  celsius = celsius * 0.5555555555555556;
  celsius = celsius * factor;
  return celsius;
}

std::int64_t convert(const Conversion& conversion, double value) {
  // Holds the product as a double before it is cut, for the same reason as in celsiusTimes.
  double scaled = value;
  switch (conversion.op) {
    // Ends in the 0 below; mapOffset handles Raw before it gets here.
    case Op::Raw: break;
    case Op::Truncate: scaled = value * conversion.factor; return truncate(scaled);
    case Op::Round: scaled = value * conversion.factor; return roundToInt(scaled);
    case Op::Celsius: return truncate(celsiusTimes(value, conversion.factor));
    case Op::CelsiusAtMost16384:
      scaled = celsiusTimes(value, conversion.factor);
      // Limits the top only, and before the cut. 900 Celsius with the 19.05 factor is about 17146
      // and becomes 16384, while temperatures below zero stay negative. NaN fails the comparison
      // and is left to truncate.
      if (scaled > 16384.0) scaled = 16384.0;
      return truncate(scaled);
  }
  return 0;
}

// Shifting fixes the byte order as little-endian whatever the machine's own is. A value of -23 in
// a two-byte cell becomes E9 FF. The width must not exceed 8, as a shift by 64 is undefined.
void storeLow(std::uint8_t* cell, std::uint32_t width, std::uint64_t value) {
  for (std::uint32_t i = 0; i < width; ++i) cell[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The mask alone decides the bit; the position in a table decides only when the token is looked
// up. That is why token 881 can stand between 878 and 879.
struct FlagBit {
  std::uint32_t token;
  std::uint8_t mask;
};
// In lookup order.
constexpr FlagBit kLightsBits[] = {{874, 0x80}, {875, 0x40}, {876, 0x20}, {877, 0x10},
                                   {878, 0x08}, {881, 0x04}, {879, 0x02}, {880, 0x01}};
constexpr FlagBit kSwitchBits[] = {{891, 0x01}, {892, 0x02}, {893, 0x04}, {894, 0x08}};

// A null address is answered without asking the host, and an unreadable one counts as empty, so a
// flag is set only for a text whose first byte was really read and is not zero.
bool textIsEmpty(HostAccess& host, std::uint32_t address) {
  std::uint8_t first = 0;
  return address == 0 || !host.readMemory(address, &first, 1) || first == 0;
}

// The table length is deduced, so the eight-entry and the four-entry table share this code. A bit
// needs the exact value 1.0; 2.0 leaves it clear. With only tokens 874 and 880 at 1.0 the result
// is 0x81.
template <std::size_t N>
std::uint8_t flagByte(HostAccess& host, const FlagBit (&bits)[N]) {
  std::uint8_t flags = 0;
  for (const FlagBit& bit : bits) {
    if (tokenDouble(host, bit.token) == 1.0) flags |= bit.mask;
  }
  return flags;
}

// Builds the word from three texts and two integer tokens. If only text 47 is non-empty, word46 is
// 0 and word55 is 0x41, the result is 0x0002 + 0x0020 + 0x0040 = 0x0062.
std::uint16_t flagWord(HostAccess& host) {
  // Takes the first four value bytes as an integer, not a double: an address for the three texts,
  // a set of bits for tokens 46 and 55.
  auto firstWord = [&host](std::uint32_t token) {
    std::uint32_t word = 0;
    std::memcpy(&word, lookupToken(host, token).value, sizeof word);
    return word;
  };
  const std::uint32_t word46 = firstWord(46);
  const std::uint32_t word55 = firstWord(55);
  const std::uint32_t text47 = firstWord(47);
  const std::uint32_t text56 = firstWord(56);
  const std::uint32_t text19 = firstWord(19);
  std::uint16_t flags = 0;
  if (!textIsEmpty(host, text47)) flags |= 0x0002;
  if (!textIsEmpty(host, text56)) flags |= 0x0004;
  if (!textIsEmpty(host, text19)) flags |= 0x0008;
  if (word46 & 0x01) flags |= 0x0010;
  if (word55 & 0x01) flags |= 0x0020;
  if (word55 & 0x40) flags |= 0x0040;
  return flags;
}

}  // namespace

// The ranges come out in ascending order without overlap, as kMap holds them. Offsets between them
// are the unknown ones that mapOffset answers with zeros.
std::vector<MappedRange> mappedRanges() {
  std::vector<MappedRange> ranges;
  ranges.reserve(kMap.size());
  for (const MapEntry& e : kMap) {
    const PlaceKind kind = e.kind == Kind::HostMemory ? PlaceKind::HostMemory
                           : e.kind == Kind::Token    ? PlaceKind::Token
                                                      : PlaceKind::Composed;
    ranges.push_back({e.first, e.last, kind});
  }
  return ranges;
}

// Must agree with the array sizes in ResultCells, because storeInCell and the raw copy write this
// many bytes into the cell. The 0 after the switch is reached only by a value outside the
// enumeration.
std::uint32_t cellWidth(CellId cell) {
  switch (cell) {
    case CellId::Byte: return 1;
    case CellId::Word: return 2;
    case CellId::Dword: return 4;
    case CellId::Int64:
    case CellId::Raw8: return 8;
  }
  return 0;
}

// Reads a cell as a signed number, whatever put the bytes there: the last mapping or a client's
// write over it. FF in the byte cell gives -1, and E9 FF in the word cell gives -23.
std::int32_t cellValue(const ResultCells& cells, CellId cell) {
  switch (cell) {
    case CellId::Byte: return static_cast<std::int8_t>(cells.resultByte[0]);
    case CellId::Word:
      return static_cast<std::int16_t>(cells.resultWord[0] | cells.resultWord[1] << 8);
    case CellId::Dword: {
      std::uint32_t value = 0;
      // Starts at the highest byte, so the little-endian cell is rebuilt without depending on the
      // machine's byte order.
      for (int i = 3; i >= 0; --i) value = value << 8 | cells.resultDword[i];
      return static_cast<std::int32_t>(value);
    }
    // The eight-byte cells have no 32-bit reading here and answer 0.
    case CellId::Int64:
    case CellId::Raw8: break;
  }
  return 0;
}

// Zeroing first matters when the host leaves the record untouched, as Win32Host does without a
// module 15 table: the value then reads as 0.0, and the zero storage address makes SetTokenVar
// skip its write.
hostmodule::TokenVar lookupToken(HostAccess& host, std::uint32_t token) {
  hostmodule::TokenVar tokenVar{};
  tokenVar.id = token;
  host.lookupTokenVar(tokenVar);
  return tokenVar;
}

// Reads the value as a double without looking at the type the host filled in, so it suits only
// tokens known to hold one.
double tokenDouble(HostAccess& host, std::uint32_t token) {
  return loadDouble(lookupToken(host, token).value);
}

// Reads the host anew on each call, so a change of the byte takes effect with the next record.
// Callers test for nonzero; the exact value does not matter.
std::uint8_t OffsetMap::tokenSetSelector() {
  std::uint8_t selector = 0;
  if (!host_.readMemory(hostDataBase + kTokenSetSelectorDisplacement, &selector, 1)) return 0;
  return selector;
}

void OffsetMap::releaseTextCopy() {
  delete[] textCopy_;
  // Clearing the pointer lets this be called again, by the destructor or the next text lookup,
  // without freeing the block twice.
  textCopy_ = nullptr;
}

Place OffsetMap::serverPlace(std::uint8_t* bytes, std::uint32_t room) const {
  Place place;
  place.bytes = bytes;
  place.room = room;
  return place;
}

// The pointer leads into cells_ itself, so a client's write through it is what cellValue reads
// afterwards.
std::uint8_t* OffsetMap::cellBytes(CellId cell) {
  switch (cell) {
    case CellId::Byte: return cells_.resultByte;
    case CellId::Word: return cells_.resultWord;
    case CellId::Dword: return cells_.resultDword;
    case CellId::Int64: return cells_.resultInt64;
    case CellId::Raw8: return cells_.resultRaw8;
  }
  return cells_.resultInt64;
}

// Fills the whole cell even when the client is about to write. A one-byte write to a two-byte cell
// therefore replaces the low byte and keeps the high byte of the mapped value, and the write
// effects see that mixture.
Place OffsetMap::storeInCell(CellId cell, std::uint64_t value) {
  storeLow(cellBytes(cell), cellWidth(cell), value);
  return serverPlace(cellBytes(cell), cellWidth(cell));
}

// Takes the text's address from the first four value bytes of the token and copies six bytes, not
// stopping at a terminating zero. The place points at the copy, so a client's write does not reach
// the host's text.
Place OffsetMap::textPlace(std::uint32_t token) {
  const hostmodule::TokenVar tokenVar = lookupToken(host_, token);
  // Freed before the new allocation, so at most one block exists at a time; this also ends the
  // life of the place returned for the previous text.
  releaseTextCopy();
  textCopy_ = new (std::nothrow) std::uint8_t[kTextSize];
  // A failed allocation answers six zero bytes, like a null or unreadable text.
  std::uint8_t* text = textCopy_ != nullptr ? textCopy_ : cells_.resultInt64;
  std::uint32_t address = 0;
  std::memcpy(&address, tokenVar.value, sizeof address);
  // The range must be readable as a whole: a short text less than six bytes before unreadable
  // memory gives zeros too.
  if (textCopy_ == nullptr || address == 0 || !host_.readMemory(address, text, kTextSize)) {
    // Needed because new leaves the block uninitialized and a failed read moves nothing into it.
    std::memset(text, 0, kTextSize);
  }
  return serverPlace(text, kTextSize);
}

// Serves reads and writes alike, so a write to a token offset also performs the lookup and fills
// the cell before the client's bytes go over it.
Place OffsetMap::mapOffset(std::uint32_t offset) {
  const MapEntry* entry = findEntry(offset);
  if (entry == nullptr) {
    // Unknown: eight zero bytes; a write lands there and changes nothing else.
    return storeInCell(CellId::Int64, 0);
  }
  switch (entry->kind) {
    case Kind::HostMemory: {
      Place place;
      place.inHost = true;
      // Offset 0x0332 lies 2 past the first offset 0x0330 of its range, whose displacement is
      // 0x3318, giving 0x20CE331A. `room` stays 0 and the end of the range does not limit a host
      // copy; the host's check of the requested range does.
      place.hostAddress = hostDataBase + entry->value + (offset - entry->first);
      return place;
    }
    case Kind::Token: {
      // The selector byte is read from the host only for entries that have a second token.
      const bool second = entry->secondToken != 0 && tokenSetSelector() != 0;
      const Conversion& conversion = second ? entry->secondConversion : entry->conversion;
      const hostmodule::TokenVar tokenVar =
          lookupToken(host_, second ? entry->secondToken : entry->token);
      // Cells narrower than eight bytes take the first value bytes: offset 0x2F80 passes on just
      // the first byte of token 743.
      if (conversion.op == Op::Raw) {
        std::memcpy(cellBytes(entry->cell), tokenVar.value, cellWidth(entry->cell));
        return serverPlace(cellBytes(entry->cell), cellWidth(entry->cell));
      }
      // The unsigned cast keeps the two's complement bits, so a negative result is cut to the
      // cell's width by dropping its high bytes.
      return storeInCell(
          entry->cell, static_cast<std::uint64_t>(convert(conversion, loadDouble(tokenVar.value))));
    }
    case Kind::Constant: return storeInCell(entry->cell, entry->value);
    case Kind::Scratch:
      // No mapping refills this area, so what a client writes stays until it is overwritten.
      // Offset 0x0530 points at byte 80 and leaves room for 8, up to the end of the 88 bytes.
      return serverPlace(cells_.scratchArea + (offset - kScratchFirst), entry->last + 1 - offset);
    // Three offsets compare the same token with 3, 2 and 1, so at most one of them reads 1; a
    // value such as 2.5 leaves all three at 0.
    case Kind::OperatingMode:
      return storeInCell(entry->cell,
                         tokenDouble(host_, kOperatingModeToken) == entry->value ? 1 : 0);
    // Both offsets of a pair such as 0x3000 and 0x3006 name the same token and start at the first
    // byte of its text.
    case Kind::Text: return textPlace(entry->value);
    case Kind::LightsFlags: return storeInCell(entry->cell, flagByte(host_, kLightsBits));
    case Kind::SwitchFlags: return storeInCell(entry->cell, flagByte(host_, kSwitchBits));
    case Kind::TextFlags: return storeInCell(entry->cell, flagWord(host_));
  }
  // Reached only by a kind outside the enumeration, and answered like an unknown offset.
  return storeInCell(CellId::Int64, 0);
}

}  // namespace tessel
