// flight_report: turns the stand-in's flight trace into the demo's report and says whether the
// director went through all its views.
//   flight_report --trace PATH --out DIR [--info PATH] [--screenshot PNG]...
// Exit 0: the sequence was seen; 1: it was not (the report is still written); 2: bad input.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/flight_report/flight_analysis.h"
#include "demo/flight_report/report_writer.h"

namespace {

// Returns the exit code for bad input, so that main can report and leave in one statement.
int fail(const std::string& reason) {
  std::fprintf(stderr, "flight_report: %s\n", reason.c_str());
  return 2;
}

// Reads the bytes as they are, so a trace with CR LF line ends reaches the parser with its CRs,
// and the parser drops them. The content is replaced on success alone.
bool readFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  content = s.str();
  return true;
}

// Binary mode keeps the line ends as generated on each platform.
bool writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

// Reads and checks the trace and the info file before it creates the output folder, so bad input
// leaves no folder behind. The drawings and the page come last, when the screenshots they name are
// in place.
int main(int argc, char** argv) {
  std::string tracePath, outDir, infoPath;
  std::vector<std::string> screenshots;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so a last argument standing alone is refused before its name is
    // looked at: a lone "--help" is told that it needs a value.
    if (i + 1 >= argc) return fail(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--trace")
      tracePath = value;
    else if (arg == "--out")
      outDir = value;
    else if (arg == "--info")
      infoPath = value;
    else if (arg == "--screenshot")
      screenshots.push_back(value);
    else
      return fail("unknown option " + arg);
  }
  if (tracePath.empty() || outDir.empty()) {
    return fail("usage: flight_report --trace PATH --out DIR [--info PATH] [--screenshot PNG]...");
  }
  std::string content, error;
  if (!readFile(tracePath, content)) return fail("cannot read the trace " + tracePath);
  std::istringstream in(content);
  flightreport::Trace trace;
  if (!flightreport::parseTrace(in, trace, error)) return fail(error);
  flightreport::ReportInputs inputs;
  if (!infoPath.empty()) {
    // The buffer can be used again, since the stream above took its own copy of the trace.
    if (!readFile(infoPath, content)) return fail("cannot read the info file " + infoPath);
    if (!flightreport::parseInfo(content, inputs, error)) return fail(error);
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // A folder that already exists is no error, so a report can be written over an earlier one.
  fs::create_directories(outDir, ec);
  if (ec) return fail("cannot create the folder " + outDir);
  for (const std::string& shot : screenshots) {
    // The copy keeps the bare file name: "shots/a.png" lands as "a.png" beside the page. The
    // report refers to it by that name, and so the folder can be moved as a whole.
    const fs::path target = fs::path(outDir) / fs::path(shot).filename();
    fs::copy_file(shot, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("cannot copy the screenshot " + shot);
    inputs.screenshots.push_back(target.filename().string());
  }
  const flightreport::CameraSetGeometry set;
  const flightreport::Analysis analysis = flightreport::analyse(trace, set);
  const fs::path out(outDir);
  // The tests run left to right and stop at the first file that fails; the page is written after
  // the three drawings it shows.
  if (!writeFile(out / "track.svg", flightreport::trackSvg(trace, analysis)) ||
      !writeFile(out / "profile.svg", flightreport::profileSvg(trace, analysis, set)) ||
      !writeFile(out / "timeline.svg", flightreport::timelineSvg(analysis)) ||
      !writeFile(out / "report.html", flightreport::reportHtml(trace, analysis, set, inputs))) {
    return fail("cannot write the report into " + outDir);
  }
  // Decided after the writing, so the exit code alone tells a broken sequence from a complete one.
  if (!analysis.complete) {
    std::fprintf(stderr,
                 "flight_report: the director did not go Airport > Fly-by > Approach > Hold > "
                 "Airport; seen: %s\n",
                 analysis.sequence.c_str());
    return 1;
  }
  std::printf("flight_report: %s; report in %s\n", analysis.sequence.c_str(),
              (out / "report.html").string().c_str());
  return 0;
}
