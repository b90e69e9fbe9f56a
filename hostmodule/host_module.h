// The records and function tables through which the host and its modules meet.
// Every record is the host's 32-bit layout, in the 64-bit test build too: addresses are
// 32-bit fields (see common/address32.h), never pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/address32.h"

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

namespace hostmodule {

using HostAddress = std::uint32_t;
using ModuleRoutine = void (*)();

constexpr std::uint32_t kLinkageVersion = 0x0900;

// The class of the host's main window, which a module may attach to. Link clients recognise
// the window by its title instead, as the director always has.
constexpr char kHostMainWindowClass[] = "FS98MAIN";

// Exported by every module as `Linkage`.
struct Linkage {
  std::uint32_t moduleId;
  HostAddress init;    // routine without arguments
  HostAddress deinit;  // routine without arguments
  std::uint32_t flags;
  std::uint32_t priority;
  std::uint32_t version;
  std::uint32_t endMark;
};
static_assert(sizeof(Linkage) == 28);
static_assert(offsetof(Linkage, init) == 4 && offsetof(Linkage, deinit) == 8);
static_assert(offsetof(Linkage, version) == 20 && offsetof(Linkage, endMark) == 24);

inline Linkage makeLinkage(std::uint32_t moduleId, ModuleRoutine init, ModuleRoutine deinit) {
  return Linkage{moduleId,
                 address32::fromFunction(init),
                 address32::fromFunction(deinit),
                 0,
                 0,
                 kLinkageVersion,
                 0};
}

// Exported by every module as `ImportTable`: pairs ending with module number 0. The host
// fills the interface addresses before it calls the init routine.
struct ImportEntry {
  std::uint32_t moduleNumber;
  HostAddress interfaceAddress;
};
static_assert(sizeof(ImportEntry) == 8);

// Finds the interface the host filled in for `moduleNumber`; 0 when absent or not filled.
inline HostAddress importedInterface(const ImportEntry* table, std::uint32_t moduleNumber) {
  for (; table->moduleNumber != 0; ++table) {
    if (table->moduleNumber == moduleNumber) return table->interfaceAddress;
  }
  return 0;
}

// The host's token-variable record. The caller zeroes all but `id`; the host fills the rest.
struct TokenVar {
  std::uint32_t id;
  HostAddress storage;
  std::uint32_t type;
  std::uint8_t value[8];
  std::uint8_t previousValue[8];
};
static_assert(sizeof(TokenVar) == 28);
static_assert(offsetof(TokenVar, storage) == 4 && offsetof(TokenVar, type) == 8);
static_assert(offsetof(TokenVar, value) == 12 && offsetof(TokenVar, previousValue) == 20);

// Host module numbers used by our modules.
enum HostModuleNumber : std::uint32_t {
  kHostModule1 = 1,
  kHostModule2 = 2,
  kHostModule3 = 3,
  kHostModule10 = 10,
  kHostModule15 = 15,
};

// Slots of the host interfaces: tables of 32-bit function addresses, counted from 0.
namespace slot {
constexpr unsigned kQueryHostValues = 21;      // module 1
constexpr unsigned kQueryHostText = 76;        // module 1
constexpr unsigned kRegisterModule = 166;      // module 1
constexpr unsigned kReleaseModule = 167;       // module 1
constexpr unsigned kAddEventHandler = 270;     // module 1
constexpr unsigned kRemoveEventHandler = 271;  // module 1
constexpr unsigned kGetStepScale = 9;          // module 3
constexpr unsigned kPanView = 42;              // module 10
constexpr unsigned kTiltView = 43;             // module 10
constexpr unsigned kGetViewScale = 65;         // module 10
constexpr unsigned kSetViewScale = 66;         // module 10
constexpr unsigned kSendHostEvent = 36;        // module 15
constexpr unsigned kLookupTokenVar = 40;       // module 15
}  // namespace slot

// Signatures of the host functions, stdcall on the host's 32-bit side.
using EventHandler = void(HOST_CALL*)(std::uint32_t eventNumber, void* data);
using QueryHostValuesFn = void(HOST_CALL*)(std::uint32_t* first, std::uint32_t* second);
using QueryHostTextFn = void(HOST_CALL*)(char* area260);
using RegisterModuleFn = void(HOST_CALL*)(Linkage* linkage, std::uint32_t* handle);
using ReleaseModuleFn = void(HOST_CALL*)(std::uint32_t* handle);
using EventHandlerFn = void(HOST_CALL*)(std::uint32_t eventClass, EventHandler handler);
using GetStepScaleFn = std::uint16_t(HOST_CALL*)();
using ViewDirectionFn = void(HOST_CALL*)(HostAddress viewWindow, std::uint32_t degrees);
using GetViewScaleFn = std::uint16_t(HOST_CALL*)();
using SetViewScaleFn = void(HOST_CALL*)(std::uint16_t scale);
using SendHostEventFn = void(HOST_CALL*)(std::uint32_t eventNumber, std::uint32_t value);
using LookupTokenVarFn = void(HOST_CALL*)(TokenVar* tokenVar);

constexpr std::size_t kQueryHostTextSize = 260;

// Reads one slot of an interface table as a typed function.
template <typename Fn>
Fn interfaceFunction(HostAddress table, unsigned slotIndex) {
  const auto* slots = address32::to<const std::uint32_t>(table);
  return reinterpret_cast<Fn>(static_cast<std::uintptr_t>(slots[slotIndex]));
}

class HostModule1 {
 public:
  explicit HostModule1(HostAddress table) : table_(table) {}
  void queryHostValues(std::uint32_t* first, std::uint32_t* second) const {
    interfaceFunction<QueryHostValuesFn>(table_, slot::kQueryHostValues)(first, second);
  }
  void queryHostText(char* area260) const {
    interfaceFunction<QueryHostTextFn>(table_, slot::kQueryHostText)(area260);
  }
  void registerModule(Linkage* linkage, std::uint32_t* handle) const {
    interfaceFunction<RegisterModuleFn>(table_, slot::kRegisterModule)(linkage, handle);
  }
  void releaseModule(std::uint32_t* handle) const {
    interfaceFunction<ReleaseModuleFn>(table_, slot::kReleaseModule)(handle);
  }
  void addEventHandler(std::uint32_t eventClass, EventHandler handler) const {
    interfaceFunction<EventHandlerFn>(table_, slot::kAddEventHandler)(eventClass, handler);
  }
  void removeEventHandler(std::uint32_t eventClass, EventHandler handler) const {
    interfaceFunction<EventHandlerFn>(table_, slot::kRemoveEventHandler)(eventClass, handler);
  }

 private:
  HostAddress table_;
};

class HostModule3 {
 public:
  explicit HostModule3(HostAddress table) : table_(table) {}
  std::uint16_t getStepScale() const {
    return interfaceFunction<GetStepScaleFn>(table_, slot::kGetStepScale)();
  }

 private:
  HostAddress table_;
};

class HostModule10 {
 public:
  explicit HostModule10(HostAddress table) : table_(table) {}
  void panView(HostAddress viewWindow, std::uint32_t degrees) const {
    interfaceFunction<ViewDirectionFn>(table_, slot::kPanView)(viewWindow, degrees);
  }
  void tiltView(HostAddress viewWindow, std::uint32_t degrees) const {
    interfaceFunction<ViewDirectionFn>(table_, slot::kTiltView)(viewWindow, degrees);
  }
  std::uint16_t getViewScale() const {
    return interfaceFunction<GetViewScaleFn>(table_, slot::kGetViewScale)();
  }
  void setViewScale(std::uint16_t scale) const {
    interfaceFunction<SetViewScaleFn>(table_, slot::kSetViewScale)(scale);
  }

 private:
  HostAddress table_;
};

class HostModule15 {
 public:
  explicit HostModule15(HostAddress table) : table_(table) {}
  void sendHostEvent(std::uint32_t eventNumber, std::uint32_t value) const {
    interfaceFunction<SendHostEventFn>(table_, slot::kSendHostEvent)(eventNumber, value);
  }
  void lookupTokenVar(TokenVar* tokenVar) const {
    interfaceFunction<LookupTokenVarFn>(table_, slot::kLookupTokenVar)(tokenVar);
  }

 private:
  HostAddress table_;
};

// Module 2's interface is data: byte offsets of the fields our modules use, and of the view
// records it leads to. The host owns these records; modules read them through the offsets.
namespace module2 {
constexpr std::size_t kScaleChanged = 648;       // byte
constexpr std::size_t kActiveViewWindow = 4492;  // address, may be 0
constexpr std::size_t kAuxView = 4496;           // address, may be 0
constexpr std::size_t kInterfaceSize = 4500;
}  // namespace module2

// Reads and writes one field of a host record by its byte offset.
template <typename T>
T loadField(HostAddress record, std::size_t offset) {
  T value;
  std::memcpy(&value, address32::to<const std::uint8_t>(record) + offset, sizeof value);
  return value;
}

template <typename T>
void storeField(HostAddress record, std::size_t offset, T value) {
  std::memcpy(address32::to<std::uint8_t>(record) + offset, &value, sizeof value);
}

namespace viewWindowRecord {
constexpr std::size_t kViewRecord = 24;  // address, may be 0
constexpr std::size_t kSize = 28;
}  // namespace viewWindowRecord

namespace viewRecord {
constexpr std::size_t kViewKind = 32;    // 32-bit integer
constexpr std::size_t kViewDepth = 64;   // 32-bit unsigned, 24.8 fixed point
constexpr std::size_t kViewPitch = 160;  // 16-bit unsigned
constexpr std::size_t kAdjustX = 302;    // 16-bit signed
constexpr std::size_t kAdjustY = 304;
constexpr std::size_t kAdjustZ = 306;
constexpr std::size_t kSize = 308;
}  // namespace viewRecord

namespace auxViewRecord {
constexpr std::size_t kAuxKind = 32;   // 32-bit integer
constexpr std::size_t kAuxLevel = 54;  // 16-bit signed
constexpr std::size_t kSize = 56;
}  // namespace auxViewRecord

}  // namespace hostmodule
