#include "tools/tesselnet/tests/fake_link.h"

#include <algorithm>
#include <new>

#include "link/tesselclient/tessel_client.h"

namespace tesselnet {

// The wait gives up the mutex, so setters and resume() can run meanwhile. Without a stall,
// stalledUntil_ is the clock's epoch and the predicate holds at once.
void FakeLink::waitWhileStalled(std::unique_lock<std::mutex>& lock) {
  resumed_.wait_until(lock, stalledUntil_,
                      [&] { return std::chrono::steady_clock::now() >= stalledUntil_; });
}

int FakeLink::call(std::span<const LinkRecord> records) {
  std::unique_lock lock(mutex_);
  std::vector<Record>& block = blocks_.emplace_back();
  for (const LinkRecord& record : records)
    block.push_back({record.write, record.offset, record.size});
  waitWhileStalled(lock);
  if (!host_) return TESSEL_ERR_SERVER_GONE;
  if (failure_ != TESSEL_OK) return failure_;
  for (const LinkRecord& record : records) {
    // As the server stops at a record it cannot carry out, after those before it.
    if (refusedOffset_ && record.offset == *refusedOffset_) return TESSEL_ERR_REFUSED;
    for (std::uint32_t i = 0; i < record.size; ++i) {
      if (record.write) {
        memory_[record.offset + i] = record.bytes[i];
        continue;
      }
      const auto found = memory_.find(record.offset + i);
      record.bytes[i] = found == memory_.end() ? 0 : found->second;
    }
    if (record.write) {
      writes_.push_back({record.offset, {record.bytes, record.bytes + record.size}});
    }
  }
  return TESSEL_OK;
}

bool FakeLink::hostPresent() {
  std::lock_guard lock(mutex_);
  return host_;
}

std::string FakeLink::resultText(int code) {
  if (std::lock_guard lock(mutex_); throwFromResultText_) throw std::bad_alloc();
  return code == TESSEL_OK ? "done" : "fake result " + std::to_string(code);
}

void FakeLink::setBytes(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); ++i) memory_[offset + i] = bytes[i];
}

void FakeLink::setInteger(std::uint32_t offset, std::uint32_t size, std::int64_t value) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    // Lowest byte first: 0x1234 in 2 bytes becomes 34 12. The unsigned cast gives negative values
    // their two's complement bytes; `size` must be at most 8 to keep the shift below 64.
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
  // setBytes takes the mutex, which is not recursive, so it must not be held here.
  setBytes(offset, bytes);
}

void FakeLink::setHost(bool present) {
  std::lock_guard lock(mutex_);
  host_ = present;
}

void FakeLink::stall(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  stalledUntil_ = std::chrono::steady_clock::now() + duration;
}

void FakeLink::resume() {
  std::lock_guard lock(mutex_);
  stalledUntil_ = {};
  resumed_.notify_all();
}

void FakeLink::failWith(int code) {
  std::lock_guard lock(mutex_);
  failure_ = code;
}

void FakeLink::throwFromResultText(bool on) {
  std::lock_guard lock(mutex_);
  throwFromResultText_ = on;
}

std::vector<WriteItem> FakeLink::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeLink::refuseOffset(std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  refusedOffset_ = offset;
}

int FakeLink::calls() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(blocks_.size());
}

std::vector<std::vector<FakeLink::Record>> FakeLink::blocks() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

}  // namespace tesselnet
