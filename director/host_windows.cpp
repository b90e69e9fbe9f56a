#include "director/host_windows.h"

namespace director {

namespace {

bool holds(std::string_view title, std::string_view word) {
  return title.find(word) != std::string_view::npos;
}

}  // namespace

bool isHostMainTitle(std::string_view title) {
  return holds(title, "Microsoft") && holds(title, "Flight") && holds(title, "Simulator");
}

bool isViewTitle(std::string_view title) { return holds(title, " - ") && holds(title, "00"); }

}  // namespace director
