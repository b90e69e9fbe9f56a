// This process's pages as the system describes them (VirtualQuery).
#pragma once

#include <windows.h>

#include "hostmodule/memory_probe.h"

namespace hostmodule {

// Turns one VirtualQuery answer into a PageRun, without touching the page itself.
class SystemPages : public PageQuery {
 public:
  bool runAt(std::uint64_t address, PageRun& run) override {
    // In a 32-bit build the cast below would cut off a larger address and describe some other
    // page.
    if (address > UINTPTR_MAX) return false;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &info,
                     sizeof info) != sizeof info) {
      return false;
    }
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    constexpr DWORD kWritable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // PAGE_GUARD is set on top of an ordinary protection such as PAGE_READWRITE, so the masks
    // alone would accept a guard page.
    const bool usable =
        info.State == MEM_COMMIT && (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
    // BaseAddress is the asked address rounded down to its page, so the run leaves out any like
    // pages below it.
    run.base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    run.size = info.RegionSize;
    run.readable = usable && (info.Protect & kReadable) != 0;
    run.writable = usable && (info.Protect & kWritable) != 0;
    return true;
  }
};

}  // namespace hostmodule
