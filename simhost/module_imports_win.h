// What a loaded module calls from the system, replaced in its import table: the stand-in's way
// to make a system call fail for one module, as a host short of resources would.
#pragma once

#include <windows.h>

namespace simhost {

// Points the module's import of `function` at `replacement`; false when it imports no such
// function by name.
bool replaceImport(HMODULE module, const char* function, void* replacement);

}  // namespace simhost
