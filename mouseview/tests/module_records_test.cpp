/*
 * Checks that dllGetVersion reads the first word of the caller's buffer as its size, fills a 20-
 * or 32-byte structure to match, and refuses everything else.
 */
#include "mouseview/module_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace mouseview {
namespace {

using Info = std::array<std::uint32_t, 8>;  // 32 bytes, the larger of the two structures

Info infoOfSize(std::uint32_t size) {
  // The filler exposes stray writes: at size 20 only the first five of the eight words may change.
  Info info;
  info.fill(0xA5A5A5A5);
  info[0] = size;
  return info;
}

TEST(DllGetVersion, FillsTheStructureItsSizeNames) {
  Info small = infoOfSize(20);
  EXPECT_EQ(dllGetVersion(small.data()), 0);
  EXPECT_EQ(small, (Info{20, 9, 5, 4276, 1, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5}));

  Info large = infoOfSize(32);
  EXPECT_EQ(dllGetVersion(large.data()), 0);
  // Flags 0, then 9.5.0.4276 as one 64-bit number: low half first.
  EXPECT_EQ(large, (Info{32, 9, 5, 4276, 1, 0, 0x000010B4, 0x00090005}));
}

TEST(DllGetVersion, AnyOtherSizeIsRefusedAndLeftUntouched) {
  for (std::uint32_t size : {0u, 16u, 19u, 21u, 24u, 28u, 36u, 0xFFFFFFFFu}) {
    Info info = infoOfSize(size);
    const Info before = info;
    EXPECT_EQ(dllGetVersion(info.data()), static_cast<std::int32_t>(0x80070057)) << size;
    EXPECT_EQ(info, before) << size;
  }
  // A null pointer gets the same E_INVALIDARG.
  EXPECT_EQ(dllGetVersion(nullptr), static_cast<std::int32_t>(0x80070057));
}

}  // namespace
}  // namespace mouseview
