/*
 * Checks that isViewTitle() accepts known view words and rejects a shortened number, missing
 * spaces or an empty title.
 */
#include "director/host_windows.h"

#include <gtest/gtest.h>

namespace director {
namespace {

TEST(HostWindowTitles, ViewWindowWords) {
  EXPECT_TRUE(isViewTitle("Cockpit - 001"));
  EXPECT_TRUE(isViewTitle("Spot 1900 - Outside"));
  EXPECT_FALSE(isViewTitle("Cockpit - 01"));
  EXPECT_FALSE(isViewTitle("Cockpit-001"));
  EXPECT_FALSE(isViewTitle(""));
}

}  // namespace
}  // namespace director
