/*
 * Accepts a title only when it contains each of the listed words.
 */
#include "link/client/host_window.h"

namespace linkclient {

bool isHostMainTitle(std::string_view title) {
  for (std::string_view word : {"Microsoft", "Flight", "Simulator"}) {
    if (title.find(word) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace linkclient
