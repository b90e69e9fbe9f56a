#include "demo/flight_report/report_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "units/host_units.h"

namespace flightreport {

namespace {

// False when the file could not be opened or did not take the text; the caller words the error.
bool writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

// The drawings and the page's table take their colours from here, so a view looks the same in
// each. The last return serves a value outside the enum and matches Unknown.
const char* viewColour(View view) {
  switch (view) {
    case View::Connecting: return "#b0b0b0";
    case View::Airport: return "#1f77b4";
    case View::FlyBy: return "#ff7f0e";
    case View::Approach: return "#2ca02c";
    case View::Hold: return "#9467bd";
    case View::Unknown: return "#d62728";
  }
  return "#d62728";
}

// Goes through the input once, character by character, so the ampersands it adds are not escaped a
// second time. The double quote is covered because file names also land inside attributes.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Rounds to the given number of decimals: 12.345 with 1 gives "12.3".
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A round step (1, 2 or 5 times a power of ten) giving about `count` steps over `span`.
double niceStep(double span, int count) {
  // A span of 130 in 6 steps gives a raw step of 21.7 and a power of 10. The candidates 10 and 20
  // are too small, so the step is 50. The floor of 1e-9 keeps the logarithm defined for an empty
  // span.
  const double raw = std::max(span, 1e-9) / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  // The step is rounded up, so there are never more than `count` whole steps in the span, often
  // fewer. The factor 10 serves raw steps above 5 times the power.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// Leaves the svg element open; each drawing closes it itself after its last shape. The white
// rectangle comes first and so lies under the rest.
std::string svgOpen(int width, int height, const std::string& title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) +
         "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\">\n"
         "<title>" +
         escape(title) + "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

// The shown text is escaped, but the extra attributes go in as they are, so they must be finished
// markup.
std::string text(double x, double y, const std::string& s, const std::string& extra = "") {
  return "<text x=\"" + fixed(x, 1) + "\" y=\"" + fixed(y, 1) + "\" " + extra + ">" + escape(s) +
         "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + fixed(x1, 1) + "\" y1=\"" + fixed(y1, 1) + "\" x2=\"" + fixed(x2, 1) +
         "\" y2=\"" + fixed(y2, 1) + "\" " + style + "/>\n";
}

// SVG allows no negative width or height, so these are drawn as 0.
std::string rect(double x, double y, double w, double h, const std::string& style) {
  return "<rect x=\"" + fixed(x, 1) + "\" y=\"" + fixed(y, 1) + "\" width=\"" +
         fixed(std::max(w, 0.0), 1) + "\" height=\"" + fixed(std::max(h, 0.0), 1) + "\" " + style +
         "/>\n";
}

// The results that classifying a placement can have. Connecting and Hold exist in the timeline
// alone, own no camera and so need no legend entry.
const View kPlacedViews[] = {View::Airport, View::FlyBy, View::Approach, View::Unknown};

}  // namespace

// Appends to what the inputs already hold, in the order of the lines. Entries read before a bad
// line stay there when it returns false.
bool parseInfo(const std::string& textIn, ReportInputs& inputs, std::string& error) {
  std::istringstream in(textIn);
  std::string l;
  int number = 0;
  while (std::getline(in, l)) {
    ++number;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    const std::size_t eq = l.find('=');
    // An empty key is refused, while an empty value is allowed.
    if (eq == std::string::npos || eq == 0) {
      error = "info line " + std::to_string(number) + " is not key=value: " + l;
      return false;
    }
    // The first equals sign splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const std::string key = l.substr(0, eq), value = l.substr(eq + 1);
    if (key.rfind("version.", 0) == 0) {
      // The 8 is the length of "version.": "version.Tessel.dll=1.2" is filed as Tessel.dll with
      // 1.2.
      inputs.versions.emplace_back(key.substr(8), value);
    } else {
      inputs.linkFigures.emplace_back(key, value);
    }
  }
  return true;
}

// Positions become metres east and north of the first tick, then pixels. Needs at least one tick.
std::string trackSvg(const Trace& trace, const Analysis& analysis) {
  const int width = 900, height = 680, margin = 50, legendHeight = 40;
  const TraceTick& origin = trace.ticks.front();
  // Degrees of longitude shrink towards the poles: at latitude 60 one is drawn half as long as a
  // degree of latitude. One factor for the whole map is enough for a circuit near its start.
  const double cosLat = std::cos(units::radians(origin.latitude));
  auto east = [&](double lon) {
    return units::radians(lon - origin.longitude) * units::earthRadius * cosLat;
  };
  auto north = [&](double lat) {
    return units::radians(lat - origin.latitude) * units::earthRadius;
  };
  // The bounds begin at 0, which is the first tick itself, so the start lies inside them.
  double minE = 0, maxE = 0, minN = 0, maxN = 0;
  auto include = [&](double e, double n) {
    minE = std::min(minE, e), maxE = std::max(maxE, e);
    minN = std::min(minN, n), maxN = std::max(maxN, n);
  };
  for (const TraceTick& t : trace.ticks) include(east(t.longitude), north(t.latitude));
  // Cameras stand off the track, so they widen the bounds too; otherwise their dots could fall
  // outside the drawing.
  for (const Placement& p : analysis.placements) {
    const TraceTick& t = trace.ticks[p.tick];
    include(east(t.cameraLongitude), north(t.cameraLatitude));
  }
  const double plotW = width - 2 * margin, plotH = height - 2 * margin - legendHeight;
  // One scale for both directions keeps angles and distances true. The plot is 800 by 540 px: a
  // track of 4000 by 1000 m gives the smaller of 0.2 and 0.54, so 0.2 px per metre. The floor of
  // 100 m avoids a division by zero when nothing moved.
  const double scale =
      std::min(plotW / std::max(maxE - minE, 100.0), plotH / std::max(maxN - minN, 100.0));
  // Half of the unused room goes on each side. In the same example the track is 200 px high, which
  // leaves 170 px above it and 170 px below.
  const double offsetX = margin + (plotW - (maxE - minE) * scale) / 2;
  const double offsetY = margin + legendHeight + (plotH - (maxN - minN) * scale) / 2;
  auto x = [&](double e) { return offsetX + (e - minE) * scale; };
  // SVG counts y downwards, so the northernmost point gets the smallest value.
  auto y = [&](double n) { return offsetY + (maxN - n) * scale; };

  std::string svg = svgOpen(width, height, "Aircraft track and camera placements");
  svg += text(margin, 24, "Aircraft track (seen from above) and every camera placement",
              "font-size=\"16\" font-weight=\"bold\"");
  // Legend.
  double lx = margin;
  svg += line(lx, 44, lx + 24, 44, "stroke=\"#333\" stroke-width=\"2\"");
  svg += text(lx + 30, 48, "aircraft track");
  lx += 140;
  // Each entry moves on by a fixed 150 px, so a longer view name needs a wider step here.
  for (View v : kPlacedViews) {
    svg += "<circle cx=\"" + fixed(lx + 6, 1) + "\" cy=\"44\" r=\"6\" fill=\"" + viewColour(v) +
           "\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
    svg += text(lx + 16, 48, std::string(viewName(v)) + " camera");
    lx += 150;
  }
  // Track.
  std::string points;
  for (const TraceTick& t : trace.ticks) {
    points += fixed(x(east(t.longitude)), 1) + "," + fixed(y(north(t.latitude)), 1) + " ";
  }
  svg += "<polyline fill=\"none\" stroke=\"#333\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
  // Placements: a thin line from the aircraft to its camera, the camera as a dot.
  for (const Placement& p : analysis.placements) {
    // The tick in which the placement showed gives both ends of the line: aircraft and camera at
    // the same moment.
    const TraceTick& t = trace.ticks[p.tick];
    const double ax = x(east(t.longitude)), ay = y(north(t.latitude));
    const double cx = x(east(t.cameraLongitude)), cy = y(north(t.cameraLatitude));
    svg += line(ax, ay, cx, cy,
                std::string("stroke=\"") + viewColour(p.view) +
                    "\" stroke-width=\"1\" stroke-dasharray=\"3,3\"");
    // Browsers show the inner title when the pointer rests on the dot.
    svg += "<circle cx=\"" + fixed(cx, 1) + "\" cy=\"" + fixed(cy, 1) + "\" r=\"6\" fill=\"" +
           viewColour(p.view) + "\" stroke=\"black\" stroke-width=\"0.5\"><title>" +
           viewName(p.view) + " camera at " + fixed(t.time, 1) + " s, " + fixed(p.distance, 0) +
           " m from the aircraft, " + fixed(p.cameraHeight, 0) +
           " m above ground</title></circle>\n";
  }
  const TraceTick& last = trace.ticks.back();
  // The point (0, 0) is the first tick. This label sits above its point and "Stop" below, so the
  // two stay apart when the circuit ends where it began.
  svg += text(x(0) + 8, y(0) - 8, "Start", "font-weight=\"bold\"");
  svg += text(x(east(last.longitude)) + 8, y(north(last.latitude)) + 16, "Stop",
              "font-weight=\"bold\"");
  // Scale bar and north arrow.
  const double barMetres = niceStep(plotW / scale / 4, 1);
  const double barX = margin, barY = height - 20;
  svg += line(barX, barY, barX + barMetres * scale, barY, "stroke=\"black\" stroke-width=\"3\"");
  svg += line(barX, barY - 6, barX, barY + 4, "stroke=\"black\"");
  svg += line(barX + barMetres * scale, barY - 6, barX + barMetres * scale, barY + 4,
              "stroke=\"black\"");
  svg += text(barX + barMetres * scale + 8, barY + 4, fixed(barMetres, 0) + " m");
  const double nx = width - margin, ny = height - 60;
  svg += "<polygon points=\"" + fixed(nx, 1) + "," + fixed(ny - 24, 1) + " " + fixed(nx - 8, 1) +
         "," + fixed(ny, 1) + " " + fixed(nx + 8, 1) + "," + fixed(ny, 1) + "\" fill=\"black\"/>\n";
  svg += text(nx - 5, ny + 18, "N", "font-weight=\"bold\"");
  svg += "</svg>\n";
  return svg;
}

// Height over time, with the views as shaded bands behind the curve. Needs at least one tick.
std::string profileSvg(const Trace& trace, const Analysis& analysis, const CameraSetGeometry& set) {
  const int width = 900, height = 420, left = 70, right = 30, top = 40, bottom = 50;
  // At least one second wide, so a trace with a single tick does not divide by zero in x().
  const double t0 = trace.ticks.front().time, t1 = std::max(trace.ticks.back().time, t0 + 1);
  // Starts above the fly-by height, 120 m for the default 80, so that line and its label stay in
  // the picture even when the aircraft flew lower.
  double maxH = set.flyByStartHeight * 1.5;
  for (const TraceTick& t : trace.ticks) maxH = std::max(maxH, t.height());
  const double hStep = niceStep(maxH, 6);
  // The axis ends on a whole step: a highest point of 130 m gives steps of 50 m and a top of 150
  // m.
  maxH = std::ceil(maxH / hStep) * hStep;
  const double plotW = width - left - right, plotH = height - top - bottom;
  auto x = [&](double t) { return left + (t - t0) / (t1 - t0) * plotW; };
  // Height 0 falls on the lower edge and maxH on the upper one, since y grows downwards.
  auto y = [&](double h) { return top + plotH - h / maxH * plotH; };

  std::string svg = svgOpen(width, height, "Height above ground");
  svg += text(left, 24, "Height above ground over time, shaded by the director's view",
              "font-size=\"16\" font-weight=\"bold\"");
  // The bands come before the axes and the curve, which would otherwise be tinted by them.
  for (const Segment& s : analysis.timeline) {
    svg += rect(x(s.start), top, x(s.end) - x(s.start), plotH,
                std::string("fill=\"") + viewColour(s.view) + "\" fill-opacity=\"0.18\"");
    // "Hold" fits from about 28 px, and the full circuit's touchdown hold is about that wide.
    if (x(s.end) - x(s.start) > 28) {
      svg += text((x(s.start) + x(s.end)) / 2, top + 14, viewName(s.view),
                  "text-anchor=\"middle\" fill=\"#444\"");
    }
  }
  // Axes with ticks.
  svg += line(left, top + plotH, left + plotW, top + plotH, "stroke=\"black\"");
  svg += line(left, top, left, top + plotH, "stroke=\"black\"");
  // The small addition lets the topmost mark through when the repeated additions end a hair above
  // maxH.
  for (double h = 0; h <= maxH + 1e-9; h += hStep) {
    svg += line(left - 5, y(h), left, y(h), "stroke=\"black\"");
    svg += text(left - 8, y(h) + 4, fixed(h, 0), "text-anchor=\"end\"");
  }
  const double tStep = niceStep(t1 - t0, 10);
  // Begins at the first whole step not before the trace's start: from 3 s with steps of 20 s, the
  // first mark is at 20.
  for (double t = std::ceil(t0 / tStep) * tStep; t <= t1 + 1e-9; t += tStep) {
    svg += line(x(t), top + plotH, x(t), top + plotH + 5, "stroke=\"black\"");
    svg += text(x(t), top + plotH + 18, fixed(t, 0), "text-anchor=\"middle\"");
  }
  svg += text(left + plotW / 2, height - 8, "Time since start (s)", "text-anchor=\"middle\"");
  svg += "<text transform=\"translate(18," + fixed(top + plotH / 2, 1) +
         ") rotate(-90)\" text-anchor=\"middle\">Height above ground (m)</text>\n";
  // Thresholds.
  const struct {
    double height;
    std::string label;
  } thresholds[] = {
      {set.flyByStartHeight, "fly-by height " + fixed(set.flyByStartHeight, 0) + " m"},
      {set.approachStartHeight, "approach height " + fixed(set.approachStartHeight, 0) + " m"}};
  // The labels end just inside the right edge, a little above their lines.
  for (const auto& th : thresholds) {
    svg += line(left, y(th.height), left + plotW, y(th.height),
                "stroke=\"#c00\" stroke-dasharray=\"6,4\"");
    svg += text(left + plotW - 4, y(th.height) - 4, th.label, "text-anchor=\"end\" fill=\"#c00\"");
  }
  std::string points;
  for (const TraceTick& t : trace.ticks) {
    // A height slightly below the ground is drawn on the axis instead of under it.
    points += fixed(x(t.time), 1) + "," + fixed(y(std::max(t.height(), 0.0)), 1) + " ";
  }
  svg += "<polyline fill=\"none\" stroke=\"#222\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
  for (const Placement& p : analysis.placements) {
    const TraceTick& t = trace.ticks[p.tick];
    // The dot marks the aircraft's height at the moment of the placement, not the camera's, so it
    // lies on the curve.
    svg += "<circle cx=\"" + fixed(x(t.time), 1) + "\" cy=\"" +
           fixed(y(std::max(t.height(), 0.0)), 1) + "\" r=\"4\" fill=\"" + viewColour(p.view) +
           "\" stroke=\"black\" stroke-width=\"0.5\"><title>" + viewName(p.view) +
           " camera placed at " + fixed(t.time, 1) + " s</title></circle>\n";
  }
  svg += "</svg>\n";
  return svg;
}

namespace {

std::string jumpText(const Jump& jump) { return "jump, " + fixed(jump.distance / 1000, 1) + " km"; }

}  // namespace

std::string timelineSvg(const Analysis& analysis) {
  const int width = 900, height = 120, left = 20, right = 20, top = 36, barH = 36;
  const double t0 = analysis.timeline.front().start;
  const double t1 = std::max(analysis.timeline.back().end, t0 + 1);
  const double plotW = width - left - right;
  auto x = [&](double t) { return left + (t - t0) / (t1 - t0) * plotW; };
  std::string svg = svgOpen(width, height, "Timeline of views");
  svg += text(left, 22, "The director's views over time", "font-size=\"16\" font-weight=\"bold\"");
  for (const Segment& s : analysis.timeline) {
    svg += rect(x(s.start), top, x(s.end) - x(s.start), barH,
                std::string("fill=\"") + viewColour(s.view) + "\" stroke=\"white\"");
    if (x(s.end) - x(s.start) > 50) {
      svg += text((x(s.start) + x(s.end)) / 2, top + barH / 2 + 5, viewName(s.view),
                  "text-anchor=\"middle\" fill=\"white\" font-weight=\"bold\"");
    }
  }
  for (const Jump& jump : analysis.jumps) {
    svg +=
        line(x(jump.time), top - 6, x(jump.time), top + barH, "stroke=\"#c00\" stroke-width=\"2\"");
    svg += text(x(jump.time), top - 9, jumpText(jump), "text-anchor=\"middle\" fill=\"#c00\"");
  }
  const double tStep = niceStep(t1 - t0, 10);
  for (double t = std::ceil(t0 / tStep) * tStep; t <= t1 + 1e-9; t += tStep) {
    svg += line(x(t), top + barH, x(t), top + barH + 5, "stroke=\"black\"");
    svg += text(x(t), top + barH + 18, fixed(t, 0), "text-anchor=\"middle\"");
  }
  svg += text(width - right, height - 6, "Time since start (s)", "text-anchor=\"end\"");
  svg += "</svg>\n";
  return svg;
}

std::string reportHtml(const Trace& trace, const Analysis& analysis, const CameraSetGeometry& set,
                       const ReportInputs& inputs) {
  double maxH = 0, maxSpeed = 0;
  for (const TraceTick& t : trace.ticks) {
    maxH = std::max(maxH, t.height());
    maxSpeed = std::max(maxSpeed, t.groundSpeed);
  }
  std::ostringstream h;
  h << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       "<title>Skyvane demo flight</title>\n<style>body{font-family:Helvetica,Arial,sans-serif;"
       "margin:2em;max-width:960px;color:#222}table{border-collapse:collapse;margin:0.5em 0}"
       "td,th{border:1px solid #ccc;padding:4px 10px;text-align:left}th{background:#f2f2f2}"
       ".ok{color:#1a7f37;font-weight:bold}.bad{color:#c00;font-weight:bold}"
       ".swatch{display:inline-block;width:12px;height:12px;margin-right:6px}"
       "img{max-width:100%;border:1px solid #ddd;margin:0.5em 0}</style></head><body>\n";
  h << "<h1>Skyvane demo flight</h1>\n<h2>Summary</h2>\n<p>";
  if (analysis.complete) {
    h << "<span class=\"ok\">Passed:</span> the director went through Airport, Fly-by, Approach, "
         "the touchdown hold and Airport again.";
  } else {
    h << "<span class=\"bad\">Failed:</span> the director did not go through Airport, Fly-by, "
         "Approach, the touchdown hold and Airport again.";
  }
  h << "</p>\n<p>Views seen: " << escape(analysis.sequence) << "</p>\n<ul>";
  h << "<li>Duration of the trace: " << fixed(trace.ticks.back().time - trace.ticks.front().time, 1)
    << " s" << (trace.ended ? "" : " (the flight did not reach its end)") << "</li>";
  h << "<li>Highest point: " << fixed(maxH, 0) << " m above ground; fastest: " << fixed(maxSpeed, 0)
    << " m/s (" << fixed(units::kilometresPerHour(maxSpeed), 0) << " km/h)</li>";
  h << "<li>Camera placements: " << analysis.placements.size() << "</li>";
  h << "<li>Camera set: airport " << fixed(set.airportDistance, 0) << " m / "
    << fixed(set.airportAngle, 0) << "&deg; / " << fixed(set.airportCameraHeight, 0)
    << " m high; fly-by from " << fixed(set.flyByStartHeight, 0) << " m, "
    << fixed(set.flyByDistance, 0) << " m / " << fixed(set.flyByAngle, 0) << "&deg; / "
    << fixed(set.flyByCameraHeight, 0) << " m; approach below " << fixed(set.approachStartHeight, 0)
    << " m; hold " << fixed(set.touchdownHoldTime, 0) << " s</li></ul>\n";

  h << "<h2>Timeline of views</h2>\n<img src=\"timeline.svg\" alt=\"Timeline of views\">\n";
  h << "<table><tr><th>View</th><th>From (s)</th><th>To (s)</th><th>Duration (s)</th>"
       "<th>Camera placements</th></tr>\n";
  std::size_t jumpsShown = 0;
  auto jumpRowsUntil = [&](double time) {
    for (; jumpsShown < analysis.jumps.size() && analysis.jumps[jumpsShown].time < time;
         ++jumpsShown) {
      const Jump& jump = analysis.jumps[jumpsShown];
      h << "<tr><td class=\"bad\">The aircraft jumped " << fixed(jump.distance / 1000, 1)
        << " km</td><td>" << fixed(jump.time, 1)
        << "</td><td colspan=\"3\">more than its ground speed explains: the view running "
           "started afresh</td></tr>\n";
    }
  };
  for (const Segment& s : analysis.timeline) {
    jumpRowsUntil(s.start);
    h << "<tr><td><span class=\"swatch\" style=\"background:" << viewColour(s.view) << "\"></span>"
      << viewName(s.view) << "</td><td>" << fixed(s.start, 1) << "</td><td>" << fixed(s.end, 1)
      << "</td><td>" << fixed(s.end - s.start, 1) << "</td><td>" << s.placements << "</td></tr>\n";
  }
  jumpRowsUntil(std::numeric_limits<double>::infinity());
  h << "</table>\n";
  h << "<h2>Track</h2>\n<img src=\"track.svg\" alt=\"Map of the track and the cameras\">\n";
  h << "<h2>Height profile</h2>\n<img src=\"profile.svg\" alt=\"Height above ground\">\n";

  auto table = [&h](const char* title, const char* keyHead, const char* valueHead,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
    h << "<h2>" << title << "</h2>\n";
    if (rows.empty()) {
      h << "<p>None given.</p>\n";
      return;
    }
    h << "<table><tr><th>" << keyHead << "</th><th>" << valueHead << "</th></tr>\n";
    for (const auto& [key, value] : rows) {
      h << "<tr><td>" << escape(key) << "</td><td>" << escape(value) << "</td></tr>\n";
    }
    h << "</table>\n";
  };
  table("Link figures", "Figure", "Value", inputs.linkFigures);
  table("Versions", "Binary", "Version", inputs.versions);
  h << "<h2>Screenshots</h2>\n";
  if (inputs.screenshots.empty() && inputs.missingScreenshots.empty()) h << "<p>None given.</p>\n";
  for (const std::string& missing : inputs.missingScreenshots) {
    h << "<p><strong>Not taken:</strong> " << escape(missing) << "</p>\n";
  }
  for (const std::string& shot : inputs.screenshots) {
    h << "<figure><img src=\"" << escape(shot) << "\" alt=\"" << escape(shot) << "\"><figcaption>"
      << escape(shot) << "</figcaption></figure>\n";
  }
  h << "</body></html>\n";
  return h.str();
}

// Overwrites earlier files of the same names. The error is set on failure alone, and files written
// before the failure stay in the folder.
bool writeReport(const std::string& folder, const Trace& trace, const Analysis& analysis,
                 const CameraSetGeometry& set, const ReportInputs& inputs, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An existing folder passes without an error, and missing parents are created too.
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create the folder " + folder;
    return false;
  }
  const fs::path out(folder);
  // The page is written after its drawings, and a failed drawing stops the chain, so a new page is
  // not put beside drawings that failed.
  if (!writeFile(out / "track.svg", trackSvg(trace, analysis)) ||
      !writeFile(out / "profile.svg", profileSvg(trace, analysis, set)) ||
      !writeFile(out / "timeline.svg", timelineSvg(analysis)) ||
      !writeFile(out / "report.html", reportHtml(trace, analysis, set, inputs))) {
    error = "cannot write the report into " + folder;
    return false;
  }
  return true;
}

}  // namespace flightreport
