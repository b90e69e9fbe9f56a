#include "tools/tesselnet/tests/fake_link.h"

#include <new>

#include "link/tesselclient/tessel_client.h"

namespace tesselnet {

void FakeLink::waitWhileStalled(std::unique_lock<std::mutex>& lock) {
  resumed_.wait_until(lock, stalledUntil_,
                      [&] { return std::chrono::steady_clock::now() >= stalledUntil_; });
}

int FakeLink::read(std::span<const ReadItem> items) {
  std::unique_lock lock(mutex_);
  ++reads_;
  waitWhileStalled(lock);
  if (!host_) return TESSEL_ERR_SERVER_GONE;
  if (failure_ != TESSEL_OK) return failure_;
  for (const ReadItem& item : items) {
    for (std::uint32_t i = 0; i < item.size; ++i) {
      const auto found = memory_.find(item.offset + i);
      item.destination[i] = found == memory_.end() ? 0 : found->second;
    }
  }
  return TESSEL_OK;
}

int FakeLink::write(std::span<const WriteItem> items) {
  std::unique_lock lock(mutex_);
  waitWhileStalled(lock);
  if (!host_) return TESSEL_ERR_SERVER_GONE;
  if (failure_ != TESSEL_OK) return failure_;
  for (const WriteItem& item : items) {
    writes_.push_back(item);
    for (std::size_t i = 0; i < item.bytes.size(); ++i) memory_[item.offset + i] = item.bytes[i];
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
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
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

int FakeLink::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace tesselnet
