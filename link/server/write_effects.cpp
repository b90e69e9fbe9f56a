/*
 * Turns a client's write to an offset into the events that make the host act on it.
 * applyWriteEffects gets the cell after the written bytes were laid over the host's value, looks
 * the offset up in three tables and then compares it with three bit-field offsets. An offset
 * stands in one place only, which matters because the first matching row ends the search. Offsets
 * found nowhere send nothing.
 */
#include "link/server/write_effects.h"

#include "link/server/conversions.h"

namespace tessel {

namespace {

using enum CellId;

// The two differ for values such as 2, which passes NotZero but fails EqualsOne.
enum class Test : std::uint8_t { NotZero, EqualsOne };

// One of two events, value 0, by a test of the written value.
struct Switch {
  std::uint32_t offset;
  // Tells how wide the cell is, and so how many of its bytes are read for the test.
  CellId cell;
  Test test;
  std::uint32_t whenTrue;
  std::uint32_t otherwise;
};
constexpr Switch kSwitches[] = {
    {0x05D8, Word, Test::NotZero, 66049, 66050},   {0x07C0, Dword, Test::NotZero, 65809, 65817},
    {0x07C8, Dword, Test::NotZero, 65807, 65815},  {0x07D0, Dword, Test::NotZero, 66103, 66104},
    {0x07D8, Dword, Test::NotZero, 65804, 65812},  {0x07DC, Dword, Test::NotZero, 66093, 66094},
    {0x07E4, Dword, Test::NotZero, 66096, 66097},  {0x07EC, Dword, Test::NotZero, 66115, 66116},
    {0x07FC, Dword, Test::NotZero, 65805, 65813},  {0x0800, Dword, Test::NotZero, 65806, 65814},
    {0x0804, Dword, Test::NotZero, 65810, 65818},  {0x0808, Dword, Test::NotZero, 66069, 66070},
    {0x3105, Byte, Test::EqualsOne, 65837, 65832}, {0x3106, Byte, Test::EqualsOne, 65838, 65833},
    {0x3107, Byte, Test::EqualsOne, 65841, 65836},
};

// One event, value 0, when the written value differs from the host's current one.
struct Toggle {
  std::uint32_t offset;
  CellId cell;
  // The value to compare with is fetched from this token at the time of the write.
  std::uint32_t token;
  std::uint32_t event;
};
constexpr Toggle kToggles[] = {
    {0x07BC, Dword, 103, 65580}, {0x07C4, Dword, 105, 65729}, {0x080C, Dword, 124, 65861},
    {0x0810, Dword, 123, 65860}, {0x3101, Byte, 363, 66242},  {0x3102, Byte, 364, 66241},
    {0x3103, Byte, 740, 66293},
};

// One event carrying the written value, or the value scaled and rounded when `factor` is set.
struct Value {
  std::uint32_t offset;
  CellId cell;
  std::uint32_t event;
  // Zero marks an unscaled row, so rows that leave the factor out send the value as written.
  double factor = 0.0;
};
// The factors are 360, 3.28084 and 100, each divided by 65536; 655360 written to 0x07E8 thus sends
// 1000.
constexpr Value kValues[] = {
    {0x07CC, Dword, 66042, 0.0054931640625},
    {0x07D4, Dword, 66124, 5.00616455078125e-05},
    {0x07E8, Dword, 66038, 0.00152587890625},
    {0x07E2, Word, 66355},
    {0x07F2, Word, 66036},
    {0x088C, Word, 65820},
    {0x0924, Word, 65821},
    {0x09BC, Word, 65822},
    {0x0A54, Word, 65823},
    {0x088E, Word, 65923},
    {0x0926, Word, 65924},
    {0x09BE, Word, 65925},
    {0x0A56, Word, 65926},
    {0x0890, Word, 65919},
    {0x0928, Word, 65920},
    {0x09C0, Word, 65921},
    {0x0A58, Word, 65922},
    {0x3100, Byte, 66238},
    {0x3104, Byte, 66237},
    {0x3118, Word, 66442},
    {0x311A, Word, 66371},
    {0x311C, Word, 66443},
    {0x311E, Word, 66447},
    {0x3120, Word, 66451},
};

constexpr std::uint32_t kLightsOffset = 0x3122;
// The order is that of the bits, not of the numbers: 66478 comes before 66474. Sorting the list
// would tie events to the wrong bits.
constexpr std::uint32_t kLightsEvents[8] = {66463, 66464, 66466, 66468,
                                            66472, 66478, 66474, 66476};  // bit 7 down to 0

constexpr std::uint32_t kTogglesOffset = 0x3123;
constexpr std::uint32_t kToggleEvents[4] = {66372, 66444, 66448, 66452};  // bit 3 down to 0

constexpr std::uint32_t kSwitchesOffset = 0x3125;
// Indexed by the bit itself, unlike the two event lists above, which run from the highest bit
// down.
constexpr std::uint32_t kSwitchTokens[4] = {891, 892, 893, 894};  // bit 0 up to 3
constexpr std::uint32_t kSwitchEvent = 66343;

// The host's value as the map would put it in the cell, read back signed.
std::int32_t truncatedToCell(double value, CellId cell) {
  // Narrowing from the 64-bit pattern keeps the low bytes, as a cell does: 300.0 in a Byte cell is
  // 0x12C, leaves 0x2C and gives 44. Without this step a host value too large for its cell would
  // differ from every written value.
  const auto bits = static_cast<std::uint64_t>(truncate(value));
  switch (cell) {
    case Byte: return static_cast<std::int8_t>(bits);
    case Word: return static_cast<std::int16_t>(bits);
    default: return static_cast<std::int32_t>(bits);
  }
}

// Every bit sends its event, carrying 0 or 1, so clear bits are reported as well.
void sendLights(std::uint8_t written, HostAccess& host) {
  for (int bit = 7; bit >= 0; --bit) {
    host.sendHostEvent(kLightsEvents[7 - bit], (written >> bit) & 1);
  }
}

// Set bits act as triggers: a written 0 sends nothing, and bits 4 to 7 are ignored.
void sendToggles(std::uint8_t written, HostAccess& host) {
  for (int bit = 3; bit >= 0; --bit) {
    if ((written >> bit) & 1) host.sendHostEvent(kToggleEvents[3 - bit], 0);
  }
}

void sendSwitches(std::uint8_t written, HostAccess& host) {
  double current[4];
  // All four tokens are read before the first event goes out, because the host may change them in
  // response and later bits would then be compared with new values.
  for (int bit = 0; bit < 4; ++bit) current[bit] = tokenDouble(host, kSwitchTokens[bit]);
  for (int bit = 3; bit >= 0; --bit) {
    const double wanted = (written >> bit) & 1 ? 1.0 : 0.0;
    // The event does not say which bit differed, so it is sent once per difference, up to four
    // times. The comparison is exact: a token at 0.5 differs from both 0.0 and 1.0.
    if (current[bit] != wanted) host.sendHostEvent(kSwitchEvent, 0);
  }
}

}  // namespace

void applyWriteEffects(std::uint32_t offset, const ResultCells& cells, HostAccess& host) {
  for (const Switch& s : kSwitches) {
    if (s.offset != offset) continue;
    const std::int32_t value = cellValue(cells, s.cell);
    const bool holds = s.test == Test::NotZero ? value != 0 : value == 1;
    host.sendHostEvent(holds ? s.whenTrue : s.otherwise, 0);
    return;
  }
  for (const Toggle& t : kToggles) {
    if (t.offset != offset) continue;
    // The host is asked again here because the cell already holds the written bytes and no longer
    // shows the old value.
    const std::int32_t current = truncatedToCell(tokenDouble(host, t.token), t.cell);
    if (current != cellValue(cells, t.cell)) host.sendHostEvent(t.event, 0);
    return;
  }
  for (const Value& v : kValues) {
    if (v.offset != offset) continue;
    const std::int32_t value = cellValue(cells, v.cell);
    // The product is rounded, not cut: 65536 written to 0x07D4 gives 3.28084 and sends 3.
    host.sendHostEvent(
        v.event, v.factor == 0.0 ? value : static_cast<std::int32_t>(roundToInt(value * v.factor)));
    return;
  }
  // The bit-field offsets use just the lowest byte of the cell.
  const std::uint8_t written = cells.resultByte[0];
  if (offset == kLightsOffset) sendLights(written, host);
  if (offset == kTogglesOffset) sendToggles(written, host);
  if (offset == kSwitchesOffset) sendSwitches(written, host);
}

}  // namespace tessel
