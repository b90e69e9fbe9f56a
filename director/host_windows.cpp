/*
 * Tells view titles from others by two fixed pieces of text.
 */
#include "director/host_windows.h"

namespace director {

namespace {

bool holds(std::string_view title, std::string_view word) {
  return title.find(word) != std::string_view::npos;
}

}  // namespace

// Both must occur: "00 - x" passes, "00" alone does not.
bool isViewTitle(std::string_view title) { return holds(title, " - ") && holds(title, "00"); }

}  // namespace director
