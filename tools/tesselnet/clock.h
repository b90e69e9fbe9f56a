// tesselnet's one clock, which every time it keeps, paces by or shows is read from.
#pragma once

#include <chrono>
#include <cstdint>

namespace tesselnet {

// Milliseconds of the steady clock since tesselnet first read it.
inline std::uint64_t nowMs() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

}  // namespace tesselnet
