#include "director/host_windows.h"

#include <gtest/gtest.h>

namespace director {
namespace {

TEST(HostWindowTitles, MainWindowWords) {
  EXPECT_TRUE(isHostMainTitle("Microsoft Flight Simulator 2004"));
  EXPECT_TRUE(isHostMainTitle("Simulator: Flight (Microsoft)"));
  EXPECT_FALSE(isHostMainTitle("microsoft flight simulator"));
  EXPECT_FALSE(isHostMainTitle("Microsoft Flight"));
  EXPECT_FALSE(isHostMainTitle(""));
}

TEST(HostWindowTitles, ViewWindowWords) {
  EXPECT_TRUE(isViewTitle("Cockpit - 001"));
  EXPECT_TRUE(isViewTitle("Spot 1900 - Outside"));
  EXPECT_FALSE(isViewTitle("Cockpit - 01"));
  EXPECT_FALSE(isViewTitle("Cockpit-001"));
  EXPECT_FALSE(isViewTitle(""));
}

}  // namespace
}  // namespace director
