// Whether a host range may be read or written, decided from what the system says about its
// pages, never by touching them: a touch would consume a guard page (a thread stack's, say),
// and the thread that owns it would fault later, when its stack can no longer grow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hostmodule {

// A run of pages that the system describes alike, from `base` for `size` bytes.
struct PageRun {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  // Committed, not a guard page, not no-access, and the protection allows it.
  bool readable = false;
  bool writable = false;

  bool holds(std::uint64_t address) const { return address >= base && address - base < size; }
};

class PageQuery {
 public:
  virtual ~PageQuery() = default;
  // The run that holds `address`; false when the system says nothing about it.
  virtual bool runAt(std::uint64_t address, PageRun& run) = 0;
};

class MemoryProbe {
 public:
  explicit MemoryProbe(PageQuery& system) : system_(system) {}

  // True for an empty range anywhere but at 0, as for any range whose every page allows it.
  bool readable(std::uint32_t address, std::uint32_t size) {
    return accepts(address, size, &PageRun::readable);
  }
  bool writable(std::uint32_t address, std::uint32_t size) {
    return accepts(address, size, &PageRun::writable);
  }

  // While remembering, the runs the system described are kept and asked again only when none
  // holds an address: a block's records mostly fall in the same few runs. The host may change
  // its memory between blocks, and when it acts on an event: forget then.
  void startRemembering() {
    forget();
    remembering_ = true;
  }
  void stopRemembering() {
    forget();
    remembering_ = false;
  }
  void forget() {
    count_ = 0;
    latest_ = 0;
  }

 private:
  static constexpr std::size_t kRemembered = 8;

  bool accepts(std::uint32_t address, std::uint32_t size, bool PageRun::*allows) {
    if (address == 0) return false;
    if (size == 0) return true;
    const std::uint64_t end = std::uint64_t{address} + size;
    if (end > 0x100000000ull) return false;  // would wrap past the top of a 32-bit host
    for (std::uint64_t at = address; at < end;) {
      const PageRun* run = runAt(at);
      if (run == nullptr || !(run->*allows)) return false;
      at = run->base + run->size;
    }
    return true;
  }

  const PageRun* runAt(std::uint64_t address) {
    if (count_ != 0 && runs_[latest_].holds(address)) return &runs_[latest_];
    for (std::size_t i = 0; i < count_; ++i) {
      if (runs_[i].holds(address)) {
        latest_ = i;
        return &runs_[i];
      }
    }
    PageRun run;
    // A run that does not hold the address it was asked for is no answer.
    if (!system_.runAt(address, run) || !run.holds(address)) return nullptr;
    if (!remembering_) {
      asked_ = run;
      return &asked_;
    }
    std::size_t slot = count_;
    if (count_ < kRemembered) {
      ++count_;
    } else {
      slot = next_;
      next_ = (next_ + 1) % kRemembered;
    }
    runs_[slot] = run;
    latest_ = slot;
    return &runs_[slot];
  }

  PageQuery& system_;
  bool remembering_ = false;
  std::array<PageRun, kRemembered> runs_{};
  std::size_t count_ = 0;
  std::size_t latest_ = 0;  // where the last answer came from, asked first
  std::size_t next_ = 0;    // which remembered run a new one replaces once all are taken
  PageRun asked_{};         // the last answer while not remembering
};

}  // namespace hostmodule
