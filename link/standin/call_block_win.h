// What every stand-in server window does on a call message: find the block the atom names.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

namespace linkstandin {

// Opens the block that a call message's atom names, as Tessel opens it, and returns what
// `carryOut` answers for it; 0 when the atom or its mapping is already gone.
LRESULT withCallBlock(WPARAM atom, const std::function<LRESULT(std::uint8_t* block)>& carryOut);

}  // namespace linkstandin
