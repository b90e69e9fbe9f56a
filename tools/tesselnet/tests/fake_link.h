// A link for the tests: a memory of bytes by offset, a record of every write, and a host and
// server that a test makes go and come back. Safe to drive from the test while the server's
// thread calls it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "tools/tesselnet/link.h"

namespace tesselnet {

class FakeLink final : public Link {
 public:
  int read(std::span<const ReadItem> items) override;
  int write(std::span<const WriteItem> items) override;
  bool hostPresent() override;
  std::string resultText(int code) override;

  void setBytes(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
  // Little-endian, `size` bytes.
  void setInteger(std::uint32_t offset, std::uint32_t size, std::int64_t value);
  // The host quits (calls answer "server gone") or comes back.
  void setHost(bool present);
  std::vector<WriteItem> writes() const;
  int reads() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::uint8_t> memory_;
  std::vector<WriteItem> writes_;
  bool host_ = true;
  int reads_ = 0;
};

}  // namespace tesselnet
