/*
 * Turns the atom of a call message into a mapped view of the block it names, and lends that view
 * to a callback for one call.
 */
#include "link/standin/call_block_win.h"

namespace linkstandin {

LRESULT withCallBlock(WPARAM atom, const std::function<LRESULT(std::uint8_t* block)>& carryOut) {
  char name[64] = {};
  if (GlobalGetAtomNameA(static_cast<ATOM>(atom & 0xFFFF), name, sizeof name) == 0) return 0;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (mapping == nullptr) return 0;
  // Size 0 maps the whole block; the pointer dies when carryOut returns.
  auto* block = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  const LRESULT result = block != nullptr ? carryOut(block) : 0;
  if (block != nullptr) UnmapViewOfFile(block);
  CloseHandle(mapping);
  return result;
}

}  // namespace linkstandin
