// glimra's own records: its registration with the host and its answer to the common version
// query of Windows libraries. Layouts are the 32-bit ones the host and Windows expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostmodule/host_module.h"

namespace mouseview {

constexpr std::uint32_t kModuleId = 0x238A;
constexpr std::uint16_t kHostMajorVersion = 9;

// Filled at start: the host version found, then what the host hands back on registration.
// glimra itself reads nothing of it but the handle.
struct ViewModuleRecord {
  std::uint16_t hostMajorVersion;
  std::uint16_t hostMinorVersion;
  std::uint32_t hostValues[2];                    // queryHostValues
  std::uint32_t registrationHandle;               // registerModule, releaseModule
  char hostText[hostmodule::kQueryHostTextSize];  // queryHostText
};
static_assert(sizeof(ViewModuleRecord) == 276);
static_assert(offsetof(ViewModuleRecord, hostMinorVersion) == 2);
static_assert(offsetof(ViewModuleRecord, hostValues) == 4);
static_assert(offsetof(ViewModuleRecord, registrationHandle) == 12);
static_assert(offsetof(ViewModuleRecord, hostText) == 16);

// The version glimra reports: 9.5.0.4276 on platform 1 (Windows).
namespace dllVersion {
constexpr std::uint32_t kMajor = 9;
constexpr std::uint32_t kMinor = 5;
constexpr std::uint32_t kBuild = 4276;
constexpr std::uint32_t kPlatform = 1;
constexpr std::uint64_t kPacked = 0x00090005000010B4ull;
// The two sizes of the caller's structure that are understood.
constexpr std::uint32_t kInfoSize = 20;   // size, major, minor, build, platform
constexpr std::uint32_t kInfo2Size = 32;  // the same, flags, 4 bytes of padding, packed version
constexpr std::size_t kFlagsOffset = 20;
constexpr std::size_t kPackedOffset = 24;
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057);  // E_INVALIDARG
}  // namespace dllVersion

// Fills the caller's structure by the size at its start; any other size, or no structure,
// is left untouched and answered with E_INVALIDARG.
std::int32_t dllGetVersion(void* info);

}  // namespace mouseview
