// One record of a whole-session exchange, as the director's views queue them.
#pragma once

#include <cstdint>

namespace linkclient {

struct LinkRecord {
  enum class Kind { Read, Write };
  Kind kind;
  std::uint32_t offset;
  std::uint32_t size;
  // Read: receives `size` bytes after an answered exchange. Write: the bytes sent.
  void* data;
};

}  // namespace linkclient
