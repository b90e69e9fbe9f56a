// Host records and request blocks carry 32-bit addresses. The shipped build is 32-bit, where
// every pointer fits; the 64-bit test build keeps its host-visible memory below 4 GiB, and a
// pointer that does not fit there means a wrong build, so it stops loudly instead of truncating.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace address32 {

template <typename T>
inline std::uint32_t from(T* pointer) {
  const auto value = reinterpret_cast<std::uintptr_t>(pointer);
  if constexpr (sizeof(std::uintptr_t) > sizeof(std::uint32_t)) {
    if (value > 0xFFFFFFFFu) {
      std::fprintf(stderr, "address %p does not fit 32 bits\n", static_cast<const void*>(pointer));
      std::abort();
    }
  }
  return static_cast<std::uint32_t>(value);
}

template <typename Function>
inline std::uint32_t fromFunction(Function* function) {
  return from(reinterpret_cast<void*>(function));
}

template <typename T>
inline T* to(std::uint32_t address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

}  // namespace address32
