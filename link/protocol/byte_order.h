// Little-endian fields at any byte position of a block; records are packed without alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `at`
// matters. The widening comes before the shift: a top byte of 0x80 shifted by 24 as an int would
// run into the sign bit.
inline std::uint32_t loadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::uint16_t loadU16(const std::uint8_t* at) {
  // Bytes 0x74, 0x05 give 0x0574.
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline void storeU32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

inline void storeU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace protocol
