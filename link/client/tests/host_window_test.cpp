/*
 * Pins the title check as a case-sensitive search for three words in any order; a title lacking
 * one, or an empty one, fails.
 */
#include "link/client/host_window.h"

#include <gtest/gtest.h>

namespace linkclient {
namespace {

TEST(HostMainWindowTitle, AllThreeWordsInTheirCaseAnywhere) {
  EXPECT_TRUE(isHostMainTitle("Microsoft Flight Simulator 2004"));
  EXPECT_TRUE(isHostMainTitle("Simulator: Flight (Microsoft)"));
  EXPECT_FALSE(isHostMainTitle("microsoft flight simulator"));
  EXPECT_FALSE(isHostMainTitle("Microsoft Flight"));
  EXPECT_FALSE(isHostMainTitle(""));
}

}  // namespace
}  // namespace linkclient
