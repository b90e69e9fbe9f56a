// The link as tesselnet sees it: one block of reads or of writes, and whether the host runs.
// The Windows program implements it with the client library; the tests with a fake.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tesselnet {

struct ReadItem {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint8_t* destination = nullptr;
};

struct WriteItem {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

class Link {
 public:
  virtual ~Link() = default;
  // Each sends its items as one block and returns a TESSEL_ code.
  virtual int read(std::span<const ReadItem> items) = 0;
  virtual int write(std::span<const WriteItem> items) = 0;
  // The host's main window exists.
  virtual bool hostPresent() = 0;
  // The client library's text for a code.
  virtual std::string resultText(int code) = 0;
};

}  // namespace tesselnet
