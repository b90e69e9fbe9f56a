/*
 * Keeps the held blocks in one list under a mutex and frees them by a condition. A running count
 * orders holds against sends: hold() numbers its block one above the count so far, and answered()
 * frees only numbers up to the count taken before the send. With a count of 2 taken, a block held
 * as 3 while the message was out stays.
 */
#include "link/client/held_blocks.h"

#include <algorithm>

#include "link/client/link_session.h"

namespace linkclient {

HeldBlocks::~HeldBlocks() {
  for (const Held& block : held_) {
    if (!system_.windowExists(block.window)) system_.deleteAtom(block.atom);
    system_.closeMapping(block.mapping);
  }
}

void HeldBlocks::hold(std::uintptr_t window, std::uint16_t atom, std::uintptr_t mapping) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.push_back({window, atom, mapping, ++holdsMade_});
}

std::uint64_t HeldBlocks::beforeSend() {
  std::lock_guard<std::mutex> lock(mutex_);
  return holdsMade_;
}

template <typename Done>
void HeldBlocks::releaseWhere(Done done) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Blocks to keep move to the front and the rest form the tail to free. Their order may change,
  // which is harmless because heldAs carries the order of holds.
  const auto released =
      std::partition(held_.begin(), held_.end(), [&](const Held& block) { return !done(block); });
  for (auto block = released; block != held_.end(); ++block) {
    system_.deleteAtom(block->atom);
    system_.closeMapping(block->mapping);
  }
  held_.erase(released, held_.end());
}

void HeldBlocks::answered(std::uintptr_t window, std::uint64_t sentAfter) {
  releaseWhere(
      [&](const Held& block) { return block.window == window && block.heldAs <= sentAfter; });
}

void HeldBlocks::releaseWhereWindowGone() {
  releaseWhere([&](const Held& block) { return !system_.windowExists(block.window); });
}

std::size_t HeldBlocks::heldFor(std::uintptr_t window) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      held_.begin(), held_.end(), [&](const Held& block) { return block.window == window; }));
}

}  // namespace linkclient
