/*
 * Answers a version query by filling a caller-owned structure with fixed numbers, in the 20-byte
 * or 32-byte layout that its first four bytes select.
 */
#include "mouseview/module_records.h"

#include <cstring>

namespace mouseview {

namespace {
template <typename T>
void put(void* info, std::size_t offset, T value) {
  // The value's type decides how many bytes are written, so the constants' types are part of the
  // layout.
  std::memcpy(static_cast<std::uint8_t*>(info) + offset, &value, sizeof value);
}
}  // namespace

std::int32_t dllGetVersion(void* info) {
  using namespace dllVersion;
  if (info == nullptr) return kInvalidArgument;
  std::uint32_t size;
  std::memcpy(&size, info, sizeof size);
  if (size != kInfoSize && size != kInfo2Size) return kInvalidArgument;
  put(info, 4, kMajor);
  put(info, 8, kMinor);
  put(info, 12, kBuild);
  put(info, 16, kPlatform);
  if (size == kInfo2Size) {
    put(info, kFlagsOffset, std::uint32_t{0});
    put(info, kPackedOffset, kPacked);
  }
  return kOk;
}

}  // namespace mouseview
