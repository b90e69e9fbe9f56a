/*
 * Turns command lines and block files into records, and answer bytes back into text, without
 * touching a link session. Parsing helpers return an error text that is empty on success, and the
 * two public parsers pass the first such text on in their result. Both watch and block files are
 * measured against the protocol's fill limit before anything is sent. For output, a block's read
 * answers arrive packed without gaps, so the formatters walk them with a pointer that moves only
 * on reads. Number parsing, block sizes and unit conversion come from linkvalues and units.
 */
#include "tools/tesselctl/tesselctl.h"

#include <cstdio>
#include <cstring>

#include "link/protocol/request_block.h"
#include "units/host_units.h"

namespace tesselctl {

using linkvalues::blockBytes;
using linkvalues::offsetText;
using linkvalues::parseUnsigned;
using linkvalues::parseValue;
using linkvalues::quotedText;
using linkvalues::writeBytes;

// The limits, offsets and exit codes named here are plain text, repeated from the constants and
// tables the code uses, so a change there needs one here too.
const char kUsage[] =
    "tesselctl - talks to Tessel, the link server inside a running Flight Simulator, the way\n"
    "any link client does.\n"
    "\n"
    "Usage:\n"
    "  tesselctl read OFFSET SIZE\n"
    "      Reads SIZE bytes (1 to 4096) at OFFSET and prints them in hex, as an integer\n"
    "      (sizes 1, 2, 4 and 8) and, for the offsets Skyvane uses, converted.\n"
    "  tesselctl write OFFSET SIZE VALUE\n"
    "      Writes the integer VALUE as SIZE bytes (1, 2, 4 or 8) at OFFSET.\n"
    "  tesselctl watch INTERVAL_MS OFFSET:SIZE [OFFSET:SIZE ...] [--count N]\n"
    "      Reads the offsets every INTERVAL_MS milliseconds and prints one line each time,\n"
    "      until Ctrl+C, or N lines with --count.\n"
    "  tesselctl run FILE\n"
    "      Sends the records of FILE as one block and prints every answer in order.\n"
    "      One record per line, '#' starts a comment, blank lines are skipped:\n"
    "        read OFFSET SIZE\n"
    "        write OFFSET SIZE VALUE\n"
    "  tesselctl --help\n"
    "      Prints this text.\n"
    "\n"
    "Numbers are decimal or hexadecimal with 0x (0x0560 is 1376); a VALUE may be negative.\n"
    "Converted offsets (size): 0x0560 and 0x0D50 latitude (8), 0x0568 and 0x0D58 longitude (8),\n"
    "  0x0574 and 0x0D64 altitude in metres (4), 0x0D60 fine camera altitude (8),\n"
    "  0x0B4C ground altitude in metres (2), 0x02B4 ground speed (4), 0x02C8 vertical\n"
    "  speed (4), 0x0366 on ground (2), 0x0580 heading (4), 0x057C bank (4).\n"
    "The host's main window must be open; it need not be in front.\n"
    "\n"
    "Exit codes: 0 done, 1 no link session for another reason, 2 bad arguments or block file,\n"
    "  3 no host running, 4 no server (Tessel not loaded), 5 block refused.\n";

namespace {

// Splits at runs of spaces and tabs. The fields are views into the line, so its text must outlive
// them. An empty or blank line gives no fields.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave i equal to start, and this test keeps them from adding an empty field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string badOffset(std::string_view text) {
  return "bad offset " + quotedText(text) + ": give a number such as 0x0560 or 1376";
}

// Turns the library's true or false into this file's convention, where an empty string means
// success.
std::string parseOffset(std::string_view text, std::uint32_t& offset) {
  return linkvalues::parseOffset(text, offset) ? std::string() : badOffset(text);
}

// A read's range, "OFFSET:SIZE" (`entry`) or its two fields.
std::string readRecord(const linkvalues::ParsedRange& parsed, std::string_view entry,
                       Record& record) {
  // The record is filled before the fault is looked at, so it holds values even on failure;
  // callers must go by the returned text.
  record = Record{};
  record.offset = parsed.range.offset;
  record.size = parsed.range.size;
  switch (parsed.fault) {
    case linkvalues::RangeFault::None: return {};
    case linkvalues::RangeFault::NotARange:
      return "bad entry " + quotedText(entry) + ": give OFFSET:SIZE, such as 0x0574:4";
    case linkvalues::RangeFault::BadOffset: return badOffset(parsed.offsetText);
    case linkvalues::RangeFault::BadSize:
    case linkvalues::RangeFault::ZeroSize:
      return "bad size " + quotedText(parsed.sizeText) + " for a read: give 1 to " +
             std::to_string(kMaxReadSize);
    // Leaves the switch for the message below it: two bytes at 0xFFFFFFFF, for example, would need
    // an offset beyond 32 bits.
    case linkvalues::RangeFault::PastTheEnd: break;
  }
  return "the read at " + offsetText(parsed.range.offset) + " runs past the end of the offsets";
}

// Writes carry an integer, so only integer widths pass, while a read may have any size up to
// kMaxReadSize.
std::string parseWriteSize(std::string_view text, std::uint32_t& size) {
  std::uint64_t value = 0;
  if (!parseUnsigned(text, value) || (value != 1 && value != 2 && value != 4 && value != 8)) {
    return "bad size " + quotedText(text) + " for a write: give 1, 2, 4 or 8";
  }
  size = static_cast<std::uint32_t>(value);
  return {};
}

// fields: OFFSET SIZE
std::string parseRead(const std::vector<std::string_view>& fields, Record& record) {
  if (fields.size() != 2) return "read takes OFFSET SIZE";
  // The entry text is used only in the OFFSET:SIZE message, so it stays empty for a read given as
  // two fields.
  return readRecord(linkvalues::parseRange(fields[0], fields[1], kMaxReadSize), {}, record);
}

// fields: OFFSET SIZE VALUE
std::string parseWrite(const std::vector<std::string_view>& fields, Record& record) {
  if (fields.size() != 3) return "write takes OFFSET SIZE VALUE";
  record = Record{};
  record.write = true;
  // Each step runs only if the one before succeeded, so the first error is the one reported. The
  // value comes last because its range depends on the size: -1 in 2 bytes becomes 0xFFFF, and 300
  // does not fit 1 byte.
  std::string error = parseOffset(fields[0], record.offset);
  if (error.empty()) error = parseWriteSize(fields[1], record.size);
  if (error.empty()) error = parseValue(fields[2], record.size, record.value);
  return error;
}

std::string blockTooFull(std::uint64_t bytes) {
  return "the block is full: its records take " + std::to_string(bytes) + " bytes, at most " +
         std::to_string(protocol::kFillLimit) + " fit";
}

// Takes the whole argument list with the verb at index 0, hence the start at 1. --count may stand
// anywhere, even before the interval; of the other arguments the first is the interval and the
// rest are ranges. If --count is repeated, the last one holds.
std::string parseWatch(const std::vector<std::string>& args, Command& command) {
  bool haveInterval = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--count") {
      std::uint64_t count = 0;
      // The test for a missing number must come first, since it keeps args[i + 1] within the list.
      // Zero is refused because a count of 0 in Command means to run until stopped.
      if (i + 1 == args.size() || !parseUnsigned(args[i + 1], count) || count == 0) {
        return "--count takes a number of lines, 1 or more";
      }
      command.count = count;
      // Steps over the number, which would otherwise be taken for the interval or a range.
      ++i;
    } else if (!haveInterval) {
      std::uint64_t interval = 0;
      if (!parseUnsigned(arg, interval) || interval < 1 || interval > 3600000) {
        return "bad interval " + quotedText(arg) + ": give 1 to 3600000 milliseconds";
      }
      command.intervalMs = static_cast<std::uint32_t>(interval);
      haveInterval = true;
    } else {
      Record record;
      const std::string error = readRecord(linkvalues::parseRange(arg, kMaxReadSize), arg, record);
      if (!error.empty()) return error;
      command.records.push_back(record);
    }
  }
  // Also catches a missing interval, because no range is accepted before one.
  if (command.records.empty()) return "watch takes INTERVAL_MS and at least one OFFSET:SIZE";
  // The ranges go out together as one block at each interval, so their sum has to fit, not just
  // each one.
  const std::uint64_t bytes = blockBytes(command.records);
  if (bytes > protocol::kFillLimit) return blockTooFull(bytes);
  return {};
}

std::string hexBytes(const std::uint8_t* bytes, std::uint32_t size) {
  std::string text;
  // Two digits and the terminating zero need three characters.
  char digits[4];
  for (std::uint32_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i > 0) text += ' ';
    text += digits;
  }
  return text;
}

// "1234 (aircraft altitude 1234 m)" for an integer of 1, 2, 4 or 8 bytes.
std::string valueText(const Record& record, const std::uint8_t* bytes) {
  // The raw number is signed whatever the unit is. A heading of 0xC0000000 therefore prints as
  // -1073741824, with 270 degrees in the brackets.
  std::string text = std::to_string(units::signedRaw(bytes, record.size));
  const std::string converted = convertedText(record.offset, record.size, bytes);
  if (!converted.empty()) text += " (" + converted + ")";
  return text;
}

std::string valueSuffix(const Record& record, const std::uint8_t* bytes) {
  // A size such as 3 has no integer reading, so its line ends after the hex bytes.
  return units::isIntegerSize(record.size) ? " = " + valueText(record, bytes) : std::string();
}

// The format must take exactly one double. Text beyond 63 characters would be cut.
std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  Command& command = parsed.command;
  // No arguments at all count as a request for help; main looks at the empty list again to choose
  // a different exit code.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    command.verb = Verb::Help;
    return parsed;
  }
  const std::string& verb = args[0];
  // Views into the caller's strings. Nothing returned keeps one: records hold numbers, and the
  // file name is copied.
  std::vector<std::string_view> rest(args.begin() + 1, args.end());
  Record record;
  if (verb == "read") {
    command.verb = Verb::Read;
    parsed.error = parseRead(rest, record);
    // Stored even if parsing failed, so the records mean something only when ok() is true.
    command.records = {record};
  } else if (verb == "write") {
    command.verb = Verb::Write;
    parsed.error = parseWrite(rest, record);
    command.records = {record};
  } else if (verb == "watch") {
    command.verb = Verb::Watch;
    parsed.error = parseWatch(args, command);
  } else if (verb == "run") {
    command.verb = Verb::Run;
    if (rest.size() != 1) {
      parsed.error = "run takes FILE";
    } else {
      // Only the name is taken here. The caller opens the file and hands its text to
      // parseBlockFile.
      command.file = args[1];
    }
  } else {
    parsed.error = "unknown command " + quotedText(verb) + ": use read, write, watch or run";
  }
  return parsed;
}

// Takes the text line by line and gives either the full list of records or none, with the number
// of the line that failed.
ParsedBlock parseBlockFile(std::string_view text) {
  ParsedBlock parsed;
  int lineNumber = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number matches what an editor
    // shows.
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line end. Without the npos case, end + 1 would wrap to 0 and the
    // loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Cutting the comment also removes a carriage return behind it; the next line handles one that
    // follows a record directly.
    line = line.substr(0, line.find('#'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) continue;
    const std::vector<std::string_view> rest(fields.begin() + 1, fields.end());
    Record record;
    std::string error;
    if (fields[0] == "read") {
      error = parseRead(rest, record);
    } else if (fields[0] == "write") {
      error = parseWrite(rest, record);
    } else {
      error = "unknown record " + quotedText(fields[0]) + ": use read or write";
    }
    if (error.empty()) {
      parsed.records.push_back(record);
      // Measured after each record, not once at the end, so that the error names the line that
      // first goes over the limit.
      const std::uint64_t bytes = blockBytes(parsed.records);
      if (bytes > protocol::kFillLimit) error = blockTooFull(bytes);
    }
    if (!error.empty()) {
      // Drops the good records before the bad line, so a caller cannot send half a file.
      parsed.records.clear();
      parsed.error = error;
      parsed.errorLine = lineNumber;
      return parsed;
    }
  }
  // errorLine stays 0 here, because no single line is at fault.
  if (parsed.records.empty()) parsed.error = "no records: give read or write lines";
  return parsed;
}

std::string convertedText(std::uint32_t offset, std::uint32_t size, const std::uint8_t* bytes) {
  // Offset and size must both match: 0x0560 with 8 bytes is a latitude, but with 4 bytes it has no
  // conversion.
  const units::NamedValue* known = units::findNamedValue(offset, size);
  if (known == nullptr) return {};
  const double value = units::convertedValue(known->unit, units::signedRaw(bytes, size));
  std::string text;
  switch (known->unit) {
    case units::Unit::Latitude:
    case units::Unit::Longitude: text = formatted("%.7f deg", value); break;
    case units::Unit::Metres: text = formatted("%.0f m", value); break;
    case units::Unit::FineAltitude: text = formatted("%.4f m", value); break;
    case units::Unit::GroundSpeed:
    case units::Unit::VerticalSpeed: text = formatted("%.4f m/s", value); break;
    // Only exactly 1 means yes. 0xFFFF in two bytes reads as -1 and gives "no".
    case units::Unit::OnGround: text = value == 1 ? "yes" : "no"; break;
    case units::Unit::Heading:
    case units::Unit::Bank: text = formatted("%.4f deg", value); break;
  }
  return std::string(known->label) + " " + text;
}

std::vector<std::string> answerLines(const std::vector<Record>& records,
                                     const std::uint8_t* answers) {
  std::vector<std::string> lines;
  for (const Record& record : records) {
    // Writes get no answer, so their line shows the bytes that were sent. The vector must live to
    // the end of this pass because bytes points into it.
    const std::vector<std::uint8_t> sent =
        record.write ? writeBytes(record) : std::vector<std::uint8_t>{};
    const std::uint8_t* bytes = record.write ? sent.data() : answers;
    // Moves on for reads only. With a 4-byte read, a write and another read, the second read's
    // bytes start at answers + 4.
    if (!record.write) answers += record.size;
    lines.push_back(std::string(record.write ? "write " : "read ") + offsetText(record.offset) +
                    " " + std::to_string(record.size) + ": " + hexBytes(bytes, record.size) +
                    valueSuffix(record, bytes));
  }
  return lines;
}

std::string watchLine(std::uint64_t elapsedMs, const std::vector<Record>& records,
                      const std::uint8_t* answers) {
  char time[32];
  // The milliseconds are padded to three digits: 61005 gives 61.005, not 61.5.
  std::snprintf(time, sizeof time, "%llu.%03u s", static_cast<unsigned long long>(elapsedMs / 1000),
                static_cast<unsigned>(elapsedMs % 1000));
  std::string line = time;
  for (const Record& record : records) {
    if (record.write) continue;
    line += "  " + offsetText(record.offset) + ":" + std::to_string(record.size) + "=";
    if (units::isIntegerSize(record.size)) {
      line += valueText(record, answers);
    } else {
      line += hexBytes(answers, record.size);
    }
    // Needed for hex-only sizes too, or the values after them would be read from the wrong place.
    answers += record.size;
  }
  return line;
}

}  // namespace tesselctl
