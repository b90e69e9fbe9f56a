// A link for the tests: a memory of bytes by offset, a record of every write, a host and
// server that a test makes go and come back, and a host that stalls. Safe to drive from the
// test while the server's thread calls it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tools/tesselnet/link.h"

namespace tesselnet {

class FakeLink final : public Link {
 public:
  int call(std::span<const LinkRecord> records) override;
  bool hostPresent() override;
  std::string resultText(int code) override;

  void setBytes(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
  // Little-endian, `size` bytes.
  void setInteger(std::uint32_t offset, std::uint32_t size, std::int64_t value);
  // The host quits (calls answer "server gone") or comes back.
  void setHost(bool present);
  // Every call made from now on hangs until `duration` has passed or resume() (no time-out
  // ends it), then is answered.
  void stall(std::chrono::milliseconds duration);
  void resume();
  // Every call from now on answers `code` and carries out nothing; TESSEL_OK ends that.
  void failWith(int code);
  // Every block that holds a record at `offset` is refused there: the records before it are
  // carried out, it and those after it not.
  void refuseOffset(std::uint32_t offset);
  // The text of every result throws, as a library out of memory would.
  void throwFromResultText(bool on);
  std::vector<WriteItem> writes() const;
  // Calls begun, a stalled one too.
  int calls() const;
  // The records of every call begun, without their bytes.
  struct Record {
    bool write;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<std::vector<Record>> blocks() const;

 private:
  void waitWhileStalled(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable resumed_;
  std::chrono::steady_clock::time_point stalledUntil_;
  std::map<std::uint32_t, std::uint8_t> memory_;
  std::vector<WriteItem> writes_;
  bool host_ = true;
  int failure_ = 0;
  bool throwFromResultText_ = false;
  std::vector<std::vector<Record>> blocks_;
  std::optional<std::uint32_t> refusedOffset_;
};

}  // namespace tesselnet
