// The demo flight's report: one HTML page with its pictures beside it as SVG files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "demo/flight_report/flight_analysis.h"

namespace flightreport {

struct ReportInputs {
  // "key=value" lines: keys starting with "version." name a binary, the others are link figures.
  std::vector<std::pair<std::string, std::string>> versions;
  std::vector<std::pair<std::string, std::string>> linkFigures;
  std::vector<std::string> screenshots;  // file names inside the output folder
  // One line each: a picture that should be there and could not be taken, and why.
  std::vector<std::string> missingScreenshots;
};

// Splits a key=value text ('#' starts a comment line); false with the reason on a bad line.
bool parseInfo(const std::string& text, ReportInputs& inputs, std::string& error);

std::string trackSvg(const Trace& trace, const Analysis& analysis);
std::string profileSvg(const Trace& trace, const Analysis& analysis, const CameraSetGeometry& set);
std::string timelineSvg(const Analysis& analysis);
std::string reportHtml(const Trace& trace, const Analysis& analysis, const CameraSetGeometry& set,
                       const ReportInputs& inputs);

// Writes report.html and its three pictures into `folder` (created when missing); the
// screenshots named in `inputs` must lie there already. False with the reason.
bool writeReport(const std::string& folder, const Trace& trace, const Analysis& analysis,
                 const CameraSetGeometry& set, const ReportInputs& inputs, std::string& error);

}  // namespace flightreport
