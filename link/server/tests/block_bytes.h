// Hand-made block bytes for tests: records written word by word, cut where a test wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessel::testing {

using Bytes = std::vector<std::uint8_t>;

// The 32-bit little-endian words, then `zeros` zero bytes.
inline Bytes words(std::initializer_list<std::uint32_t> values, std::size_t zeros = 0) {
  Bytes bytes;
  for (const std::uint32_t value : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  bytes.insert(bytes.end(), zeros, 0);
  return bytes;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace tessel::testing
