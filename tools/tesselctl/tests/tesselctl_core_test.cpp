/*
 * Checks the command line parser, the block file parser and the answer formatting with fixed
 * inputs, so no host, server or session is needed. Most tests are tables of cases run through one
 * loop, with the case's text or first argument in the failure message to show which row broke.
 * Error texts and output lines are compared in full, so a change of wording in the tool must be
 * made here too. Expected records are built with the two small helpers and compared as whole
 * values.
 */
#include "tools/tesselctl/tesselctl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tesselctl {
namespace {

// The braces follow the field order of Record: write flag, offset, size, value. A read leaves the
// value at 0, as the parser does, so whole records compare equal.
Record read(std::uint32_t offset, std::uint32_t size) { return {false, offset, size, 0}; }
// The value is given as the raw bits at the record's size, so a parsed -1 in 2 bytes is expected
// as 0xFFFF and not as a 64-bit -1.
Record write(std::uint32_t offset, std::uint32_t size, std::uint64_t value) {
  return {true, offset, size, value};
}

TEST(TesselctlArguments, CommandsThatParse) {
  // Fields that a verb does not use are expected at their defaults, which also shows that a read,
  // for instance, sets no interval or count.
  struct Case {
    std::vector<std::string> args;
    Verb verb;
    std::vector<Record> records;
    std::uint32_t intervalMs;
    std::uint64_t count;
    std::string file;
  };
  // Covers both number forms (1396 is 0x0574, and a count of 0x10 is 16), the largest read of 4096
  // bytes, and --count before and after the ranges. The first row has no arguments at all and must
  // parse as a request for help.
  const Case cases[] = {
      {{}, Verb::Help, {}, 0, 0, ""},
      {{"--help"}, Verb::Help, {}, 0, 0, ""},
      {{"read", "0x0560", "8"}, Verb::Read, {read(0x0560, 8)}, 0, 0, ""},
      {{"read", "1396", "4"}, Verb::Read, {read(0x0574, 4)}, 0, 0, ""},
      {{"read", "0x3300", "4096"}, Verb::Read, {read(0x3300, 4096)}, 0, 0, ""},
      {{"write", "0x0D64", "4", "120"}, Verb::Write, {write(0x0D64, 4, 120)}, 0, 0, ""},
      {{"write", "0x0366", "2", "-1"}, Verb::Write, {write(0x0366, 2, 0xFFFF)}, 0, 0, ""},
      {{"watch", "500", "0x0560:8", "0x0574:4"},
       Verb::Watch,
       {read(0x0560, 8), read(0x0574, 4)},
       500,
       0,
       ""},
      {{"watch", "100", "--count", "2", "0x0366:2"}, Verb::Watch, {read(0x0366, 2)}, 100, 2, ""},
      {{"watch", "100", "0x0366:2", "--count", "0x10"},
       Verb::Watch,
       {read(0x0366, 2)},
       100,
       16,
       ""},
      {{"run", "block.txt"}, Verb::Run, {}, 0, 0, "block.txt"},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = parseArguments(c.args);
    // The first row's argument list is empty, so args[0] may not be read for it.
    const std::string first = c.args.empty() ? "(none)" : c.args[0];
    // Stops at a row that fails to parse, since comparing its command would only add noise.
    ASSERT_TRUE(parsed.ok()) << first << ": " << parsed.error;
    EXPECT_EQ(parsed.command.verb, c.verb) << first;
    EXPECT_EQ(parsed.command.records, c.records) << first;
    EXPECT_EQ(parsed.command.intervalMs, c.intervalMs) << first;
    EXPECT_EQ(parsed.command.count, c.count) << first;
    EXPECT_EQ(parsed.command.file, c.file) << first;
  }
}

TEST(TesselctlArguments, BadArgumentsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Many rows sit just outside a limit: offset 0x100000000 is one above 32 bits, read sizes 0 and
  // 4097 surround the range 1 to 4096, and 0xFFFFFFFE:4 needs two bytes more than the offsets
  // have. In the row with eight ranges, each read takes 4096 + 16 bytes, and 8 x 4112 plus 4 for
  // the end mark gives 32900.
  const Case cases[] = {
      {{"reed", "0x0560", "8"}, "unknown command 'reed': use read, write, watch or run"},
      {{"read", "0x0560"}, "read takes OFFSET SIZE"},
      {{"read", "0x0560", "8", "9"}, "read takes OFFSET SIZE"},
      {{"read", "x560", "8"}, "bad offset 'x560': give a number such as 0x0560 or 1376"},
      {{"read", "0x100000000", "4"},
       "bad offset '0x100000000': give a number such as 0x0560 or 1376"},
      {{"read", "0x0560", "0"}, "bad size '0' for a read: give 1 to 4096"},
      {{"read", "0x0560", "4097"}, "bad size '4097' for a read: give 1 to 4096"},
      {{"read", "0xFFFFFFFF", "2"}, "the read at 0xFFFFFFFF runs past the end of the offsets"},
      {{"write", "0x0D64", "3", "1"}, "bad size '3' for a write: give 1, 2, 4 or 8"},
      {{"write", "0x0D64", "4"}, "write takes OFFSET SIZE VALUE"},
      {{"write", "0x0D64", "1", "300"}, "value '300' does not fit 1 byte"},
      {{"write", "0x0D64", "2", "1e3"}, "bad value '1e3': give an integer such as 120, -5 or 0x78"},
      {{"watch", "500"}, "watch takes INTERVAL_MS and at least one OFFSET:SIZE"},
      {{"watch", "0", "0x0560:8"}, "bad interval '0': give 1 to 3600000 milliseconds"},
      {{"watch", "500", "0x0560"}, "bad entry '0x0560': give OFFSET:SIZE, such as 0x0574:4"},
      {{"watch", "500", "0x0560:9999"}, "bad size '9999' for a read: give 1 to 4096"},
      {{"watch", "500", "x560:4"}, "bad offset 'x560': give a number such as 0x0560 or 1376"},
      {{"watch", "500", "0xFFFFFFFE:4"}, "the read at 0xFFFFFFFE runs past the end of the offsets"},
      {{"watch", "500", "1:2:3"}, "bad entry '1:2:3': give OFFSET:SIZE, such as 0x0574:4"},
      {{"watch", "500", "0x0560:8", "--count"}, "--count takes a number of lines, 1 or more"},
      {{"watch", "500", "0x0560:8", "--count", "0"}, "--count takes a number of lines, 1 or more"},
      {{"watch", "500", "1:4096", "2:4096", "3:4096", "4:4096", "5:4096", "6:4096", "7:4096",
        "8:4096"},
       "the block is full: its records take 32900 bytes, at most 32512 fit"},
      {{"run"}, "run takes FILE"},
      {{"run", "a", "b"}, "run takes FILE"},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = parseArguments(c.args);
    // The second argument is printed only where there is one; the row with a lone "run" has none.
    EXPECT_EQ(parsed.error, c.error) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(TesselctlBlockFile, RecordsCommentsAndLineEnds) {
  // Mixes what a hand-edited file may hold: both kinds of line end, an empty line, leading blanks,
  // a tab between fields, a comment behind a record and a last line without a line end. 3428 is
  // 0x0D64 in decimal, so the third record must equal the first.
  const ParsedBlock block = parseBlockFile(
      "# the camera up to 120 m, then read it back\r\n"
      "\r\n"
      "read 0x0D64 4\r\n"
      "  write\t0x0D64 4 120   # whole metres\n"
      "read 3428 4\n"
      "write 0x0366 2 -1");
  ASSERT_TRUE(block.ok()) << block.errorLine << ": " << block.error;
  // Records stay in file order and repeats are kept, because the read after the write is meant to
  // see the new value.
  const std::vector<Record> expected = {read(0x0D64, 4), write(0x0D64, 4, 120), read(0x0D64, 4),
                                        write(0x0366, 2, 0xFFFF)};
  EXPECT_EQ(block.records, expected);
}

TEST(TesselctlBlockFile, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* error;
  };
  const Case cases[] = {
      {"read 0x0560 8\nreed 0x0568 8\n", 2, "unknown record 'reed': use read or write"},
      {"# nothing\n\nwrite 0x0D64 4\n", 3, "write takes OFFSET SIZE VALUE"},
      {"read 0x0560 8\r\nread 0x0568 8 8\r\n", 2, "read takes OFFSET SIZE"},
      {"write 0x0D64 4 0x100000000\n", 1, "value '0x100000000' does not fit 4 bytes"},
      {"read 0x0560 eight\n", 1, "bad size 'eight' for a read: give 1 to 4096"},
      {"READ 0x0560 8\n", 1, "unknown record 'READ': use read or write"},
      {"", 0, "no records: give read or write lines"},
      {"# only a comment\n\n   \n", 0, "no records: give read or write lines"},
  };
  for (const Case& c : cases) {
    const ParsedBlock block = parseBlockFile(c.text);
    EXPECT_EQ(block.errorLine, c.line) << c.text;
    EXPECT_EQ(block.error, c.error) << c.text;
    EXPECT_TRUE(block.records.empty()) << c.text;
  }
}

// Seven reads of 4096 bytes take 7 x 4112 bytes; with the end mark 3724 bytes stay free, which a
// read of 3708 bytes fills exactly.
TEST(TesselctlBlockFile, TheBlockIsFullAtTheFillLimit) {
  std::string text;
  for (int i = 0; i < 7; ++i) text += "read 0x3000 4096\n";
  const ParsedBlock exact = parseBlockFile(text + "read 0x0560 3708\n");
  ASSERT_TRUE(exact.ok()) << exact.error;
  EXPECT_EQ(linkvalues::blockBytes(exact.records), 32512u);

  const ParsedBlock over = parseBlockFile(text + "read 0x0560 3709\n");
  // The seven reads fit by themselves, so the error belongs to the line that goes over by one
  // byte.
  EXPECT_EQ(over.errorLine, 8);
  EXPECT_EQ(over.error, "the block is full: its records take 32513 bytes, at most 32512 fit");

  const ParsedBlock writeOver = parseBlockFile(text + "write 0x0560 8 1\nread 0x0560 3700\n");
  EXPECT_EQ(writeOver.errorLine, 9);
}

TEST(TesselctlFormat, AnswersConvertedAsTheDirectorReadsThem) {
  struct Case {
    Record record;
    // Lowest byte first, as the bytes lie in memory: 1234 is 0x04D2 and is given as D2 04 00 00.
    std::vector<std::uint8_t> bytes;  // the answer of a read
    const char* line;
  };
  // The raw values are chosen so that the result can be checked by hand. Ground speed is 688128 /
  // 65536 = 10.5, and vertical speed is -1280 / 256 = -5. Angles are parts of a full turn of 2^32:
  // 0xF0000000 read as signed is -1/16 of a turn, or -22.5 degrees. The last rows have no
  // conversion and end after the integer, or after the hex bytes for size 3.
  const Case cases[] = {
      {read(0x0560, 8),
       {0x00, 0x00, 0x00, 0x00, 0xAB, 0x4E, 0x4C, 0x00},
       "read 0x0560 8: 00 00 00 00 AB 4E 4C 00 = 21478594576384000 (aircraft latitude 45.0000000 "
       "deg)"},
      {read(0x0D50, 8),
       {0x00, 0x00, 0x00, 0x00, 0x55, 0xB1, 0xB3, 0xFF},
       "read 0x0D50 8: 00 00 00 00 55 B1 B3 FF = -21478594576384000 (camera latitude -45.0000000 "
       "deg)"},
      // 4611686018427400000: the director's 90 degrees, 2^64 rounded to 15 digits.
      {read(0x0568, 8),
       {0x40, 0x2F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40},
       "read 0x0568 8: 40 2F 00 00 00 00 00 40 = 4611686018427400000 (aircraft longitude "
       "90.0000000 deg)"},
      {read(0x0574, 4),
       {0xD2, 0x04, 0x00, 0x00},
       "read 0x0574 4: D2 04 00 00 = 1234 (aircraft altitude 1234 m)"},
      {read(0x0D64, 4),
       {0xF6, 0xFF, 0xFF, 0xFF},
       "read 0x0D64 4: F6 FF FF FF = -10 (camera altitude -10 m)"},
      // 2 x 4304300000
      {read(0x0D60, 8),
       {0xC0, 0xCF, 0x1C, 0x01, 0x02, 0x00, 0x00, 0x00},
       "read 0x0D60 8: C0 CF 1C 01 02 00 00 00 = 8608600000 (fine camera altitude 2.0000 m)"},
      {read(0x0B4C, 2), {0x2C, 0x01}, "read 0x0B4C 2: 2C 01 = 300 (ground altitude 300 m)"},
      {read(0x02B4, 4),
       {0x00, 0x80, 0x0A, 0x00},
       "read 0x02B4 4: 00 80 0A 00 = 688128 (ground speed 10.5000 m/s)"},
      {read(0x02C8, 4),
       {0x00, 0xFB, 0xFF, 0xFF},
       "read 0x02C8 4: 00 FB FF FF = -1280 (vertical speed -5.0000 m/s)"},
      {read(0x0366, 2), {0x01, 0x00}, "read 0x0366 2: 01 00 = 1 (on ground yes)"},
      {read(0x0366, 2), {0x00, 0x00}, "read 0x0366 2: 00 00 = 0 (on ground no)"},
      // Heading is unsigned: 0xC0000000 is 270 degrees, not -90.
      {read(0x0580, 4),
       {0x00, 0x00, 0x00, 0xC0},
       "read 0x0580 4: 00 00 00 C0 = -1073741824 (heading 270.0000 deg)"},
      {read(0x057C, 4),
       {0x00, 0x00, 0x00, 0xF0},
       "read 0x057C 4: 00 00 00 F0 = -268435456 (bank -22.5000 deg)"},
      // The director reads these offsets with other sizes only: no conversion.
      {read(0x0560, 4), {0x01, 0x00, 0x00, 0x00}, "read 0x0560 4: 01 00 00 00 = 1"},
      {read(0x0574, 8), {0x01, 0, 0, 0, 0, 0, 0, 0}, "read 0x0574 8: 01 00 00 00 00 00 00 00 = 1"},
      {read(0x3300, 1), {0xFF}, "read 0x3300 1: FF = -1"},
      {read(0x3300, 3), {0x01, 0x02, 0x03}, "read 0x3300 3: 01 02 03"},
      {read(0x12345, 2), {0x00, 0x80}, "read 0x12345 2: 00 80 = -32768"},
  };
  for (const Case& c : cases) {
    // answerLines takes a bare pointer and trusts the record's size, so a row with too few bytes
    // would make it read past the vector.
    ASSERT_EQ(c.bytes.size(), c.record.size) << c.line;
    const std::vector<std::string> lines = answerLines({c.record}, c.bytes.data());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
  }
}

TEST(TesselctlFormat, ABlockAnswersInTheOrderOfItsRecords) {
  // The writes stand between and after the reads, so the second read finds its bytes only if a
  // write does not move the position in the answers.
  const std::vector<Record> records = {read(0x0574, 4), write(0x0574, 4, 777), read(0x0574, 4),
                                       write(0x0366, 2, 0xFFFF)};
  // Only the reads have answers, packed one after another.
  const std::uint8_t answers[] = {0x0A, 0x00, 0x00, 0x00, 0x09, 0x03, 0x00, 0x00};
  // The first read takes bytes 0 to 3 and the second takes bytes 4 to 7. The write lines come from
  // the records instead: 777 is 0x0309, sent as 09 03 00 00. The last write holds -1, which is not
  // 1 and therefore reads as not on ground.
  const std::vector<std::string> expected = {
      "read 0x0574 4: 0A 00 00 00 = 10 (aircraft altitude 10 m)",
      "write 0x0574 4: 09 03 00 00 = 777 (aircraft altitude 777 m)",
      "read 0x0574 4: 09 03 00 00 = 777 (aircraft altitude 777 m)",
      "write 0x0366 2: FF FF = -1 (on ground no)",
  };
  EXPECT_EQ(answerLines(records, answers), expected);
}

TEST(TesselctlFormat, AWatchLineHoldsEveryValue) {
  const std::vector<Record> records = {read(0x0574, 4), read(0x0366, 2), read(0x3300, 3)};
  // Sizes 4, 2 and 3 put the values at bytes 0, 4 and 6. The last one has no integer form, so the
  // line shows its hex bytes alone.
  const std::uint8_t answers[] = {0xD2, 0x04, 0x00, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(watchLine(1500, records, answers),
            "1.500 s  0x0574:4=1234 (aircraft altitude 1234 m)  0x0366:2=1 (on ground yes)  "
            "0x3300:3=AA BB CC");
  // answers + 4 skips the altitude, so the single record starts at the bytes 01 00. The 5 left
  // over from 61005 ms checks the padding to three digits.
  EXPECT_EQ(watchLine(61005, {read(0x0366, 2)}, answers + 4),
            "61.005 s  0x0366:2=1 (on ground yes)");
}

}  // namespace
}  // namespace tesselctl
