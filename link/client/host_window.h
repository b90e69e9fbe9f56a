// How every client of the link recognises the host's main window: by the words of its title,
// "Microsoft", "Flight" and "Simulator". Plain, case-sensitive comparisons; the words may stand
// anywhere in the title, in any order.
#pragma once

#include <string_view>

namespace linkclient {

bool isHostMainTitle(std::string_view title);

}  // namespace linkclient
