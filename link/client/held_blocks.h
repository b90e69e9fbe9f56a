// Blocks whose call message got no answer in time. The server's thread may have received such a
// message and stalled before it read the atom (a hook, a host busy loading scenery); when it
// goes on, it resolves the atom's number to whatever name the number holds then. A held block
// keeps its atom and its mapping, so the number cannot pass to another block (the global atom
// table reuses free numbers, for every process) and the late message finds its own old block,
// which delivers nothing to anyone. It is released once that message can no longer come: a
// message sent later to the same window was answered (the window's thread handles one sent
// message at a time), or the window is gone. Held names are not given to new blocks meanwhile:
// their atoms exist.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace linkclient {

class LinkSystem;

class HeldBlocks {
 public:
  explicit HeldBlocks(LinkSystem& system) : system_(system) {}
  // Releases what can no longer be run. The atom of a block whose window still stands is left
  // in the table: a number given to another block would run that block, a lost atom runs
  // nothing (its mapping is closed here, so a late message finds no block by its name).
  ~HeldBlocks();
  HeldBlocks(const HeldBlocks&) = delete;
  HeldBlocks& operator=(const HeldBlocks&) = delete;

  // Takes over a block's atom and mapping after its message to `window` went unanswered.
  void hold(std::uintptr_t window, std::uint16_t atom, std::uintptr_t mapping);
  // Taken before a message is sent; answered() releases only what was held before it.
  std::uint64_t beforeSend();
  void answered(std::uintptr_t window, std::uint64_t sentAfter);
  void releaseWhereWindowGone();
  // The blocks held for `window`'s late messages.
  std::size_t heldFor(std::uintptr_t window);

 private:
  struct Held {
    std::uintptr_t window;
    std::uint16_t atom;
    std::uintptr_t mapping;
    std::uint64_t heldAs;  // the count of holds when this one was made
  };
  template <typename Done>
  void releaseWhere(Done done);

  LinkSystem& system_;
  std::mutex mutex_;
  std::vector<Held> held_;
  std::uint64_t holdsMade_ = 0;
};

}  // namespace linkclient
