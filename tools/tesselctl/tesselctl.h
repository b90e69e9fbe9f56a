// tesselctl's platform-free part: the command line, block files, the block's size check and
// the text of every answer. The Windows program only opens link sessions and prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/values/record_values.h"

namespace tesselctl {

using linkvalues::Record;

// Exit codes, also listed in the usage text.
enum ExitCode : int {
  kExitOk = 0,
  kExitLinkFailed = 1,  // the session could not be opened for another reason
  kExitBadArguments = 2,
  kExitNoHost = 3,
  kExitNoServer = 4,
  kExitRefused = 5,
};

// Reads larger than this are refused on the command line; a hex dump of more helps nobody.
constexpr std::uint32_t kMaxReadSize = 4096;

enum class Verb { Help, Read, Write, Watch, Run };

struct Command {
  Verb verb = Verb::Help;
  std::vector<Record> records;  // read, write, watch
  std::uint32_t intervalMs = 0;
  std::uint64_t count = 0;  // watch: 0 runs until stopped
  std::string file;         // run
};

// Either a command or one line saying what is wrong.
struct ParsedArguments {
  Command command;
  std::string error;
  bool ok() const { return error.empty(); }
};
ParsedArguments parseArguments(const std::vector<std::string>& args);

// A block file: one record per line ("read OFFSET SIZE", "write OFFSET SIZE VALUE"), '#' starts
// a comment, blank lines are skipped. The error names the first bad line.
struct ParsedBlock {
  std::vector<Record> records;
  std::string error;
  int errorLine = 0;  // 0: the file as a whole
  bool ok() const { return error.empty(); }
};
ParsedBlock parseBlockFile(std::string_view text);

// The director's reading of the offset, e.g. "aircraft latitude 45.0000000 deg"; empty when the
// director does not use this offset with this size.
std::string convertedText(std::uint32_t offset, std::uint32_t size, const std::uint8_t* bytes);
// The answers of a block, its reads' bytes packed one after another in `answers` in the order
// of the records. One line per record: "read 0x0574 4: D2 04 00 00 = 1234 (aircraft altitude
// 1234 m)" for a read, the same with "write" and the bytes sent for a write.
std::vector<std::string> answerLines(const std::vector<Record>& records,
                                     const std::uint8_t* answers);
// One line of a watch: "0.500 s  0x0574:4=1234 (aircraft altitude 1234 m)  0x0366:2=1 (...)".
std::string watchLine(std::uint64_t elapsedMs, const std::vector<Record>& records,
                      const std::uint8_t* answers);

extern const char kUsage[];

}  // namespace tesselctl
