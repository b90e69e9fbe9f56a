/*
 * Builds the host that modules see: memory at fixed addresses, tables of function addresses,
 * windows, token storage and a call log. loadModule writes the table addresses into a module's
 * imports; the module then calls through them into static functions, which find the Host through
 * one process-wide pointer and log before they act. Tables, view records and token storage all
 * come from one arena that only grows. Construction therefore runs memory, interfaces, windows,
 * because each step writes into what the one before it made. Modules have to be unloaded before
 * the Host goes, as their calls need both the pointer and the memory.
 */
#include "simhost/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace simhost {
namespace {

// Window procedures and host functions receive no object pointer, so they reach the Host here. Set
// early in the constructor and cleared as the destructor's last step.
Host* g_current = nullptr;

// Records the module tests read from host memory live here, beside the data block.
constexpr std::uint32_t kArenaBase = 0x20D00000;
// The data block ends at 0x20CF0000, below the arena's base, so the two regions do not overlap.
constexpr std::uint32_t kArenaSize = 0x100000;
// Each slot is a 4-byte address, so one table takes 2048 bytes; slots that buildInterfaces does
// not fill stay zero.
constexpr std::uint32_t kInterfaceSlots = 512;

// With an explicit address VirtualAlloc fails when the range is taken instead of choosing another.
// Both bases are multiples of 64 KiB, the allocation granularity, so the block starts exactly
// where asked.
void* reserveAt(std::uint32_t address, std::uint32_t size) {
  void* at =
      VirtualAlloc(address32::to<void>(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (at == nullptr) {
    std::fprintf(stderr, "simhost: cannot reserve host memory at 0x%08X (error %lu)\n",
                 static_cast<unsigned>(address), GetLastError());
    std::abort();
  }
  return at;
}

// Keys that reach the host's windows are logged, so that a test sees where a keystroke went.
void logKeyDown(UINT message, WPARAM key, const char* window) {
  if (message == WM_KEYDOWN && Host::current()) {
    Host::current()->log(std::string("keyDown.") + window, {static_cast<std::int64_t>(key)});
  }
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  logKeyDown(message, wParam, "main");
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  // This runs for a closed window and also for the DestroyWindow in ~Host, which is why that
  // destructor keeps the current pointer set until its end. The menu is still attached at this
  // point.
  if (message == WM_DESTROY && Host::current()) {
    // The bar as the pilot last saw it, modules' menus included, for tests and the demo.
    const HMENU bar = GetMenu(window);
    for (int i = 0; bar != nullptr && i < GetMenuItemCount(bar); ++i) {
      char title[128] = {};
      GetMenuStringA(bar, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
      Host::current()->log(std::string("menuBar[") + title + "]", {});
    }
    // Ends a GetMessage loop such as the one in WinMain, which unloads the modules only
    // afterwards; the menu titles above are thus logged before any deinit runs there.
    if (Host::current()->options().quitWhenClosed) PostQuitMessage(0);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK viewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  logKeyDown(message, wParam, "view");
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    // BeginPaint also validates the window; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    HBRUSH sky = CreateSolidBrush(RGB(120, 160, 210));
    FillRect(dc, &area, sky);
    DeleteObject(sky);
    char title[128];
    GetWindowTextA(window, title, sizeof title);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, title, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Command ids run on across the menus in table order: Flights has 40001 and 40002, World starts at
// 40003, and Help's single item is 40011. Inserting an item shifts every id after it. The popups
// belong to the bar, and the bar to the window it is attached to, so destroying the window frees
// them.
HMENU buildMenuBar() {
  struct Entry {
    const char* caption;
    std::vector<const char*> items;
  };
  const Entry entries[] = {
      {"&Flights", {"&Select Flight...", "&Save Flight..."}},
      {"&World", {"&Time and Season...", "&Weather..."}},
      {"&Aircraft", {"&Select Aircraft...", "&Fuel and Payload..."}},
      {"&Views", {"&View Mode", "&New View"}},
      {"&Options", {"&Settings", "&Pause Flight"}},
      {"&Help", {"&About..."}},
  };
  HMENU bar = CreateMenu();
  UINT id = 40001;
  for (const Entry& entry : entries) {
    HMENU popup = CreatePopupMenu();
    for (const char* item : entry.items) AppendMenuA(popup, MF_STRING, id++, item);
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), entry.caption);
  }
  return bar;
}

}  // namespace

std::string HostCall::text() const {
  std::ostringstream out;
  out << name << '(';
  for (std::size_t i = 0; i < args.size(); ++i) out << (i ? ", " : "") << args[i];
  out << ')';
  return out.str();
}

// The host functions behind the interface tables: stdcall like the host's, each logged.
struct HostFunctions {
  // Dereferences without a check, so a module may call host functions only while a Host is alive.
  static Host& host() { return *Host::current(); }

  static void HOST_CALL queryHostValues(std::uint32_t* first, std::uint32_t* second) {
    host().log("queryHostValues", {});
    if (first) *first = Host::kHostValue1;
    if (second) *second = Host::kHostValue2;
  }
  static void HOST_CALL queryHostText(char* area) {
    host().log("queryHostText", {});
    // Cuts the text to the size of the caller's area and always terminates it.
    if (area) std::snprintf(area, hostmodule::kQueryHostTextSize, "%s", Host::kHostText);
  }
  static void HOST_CALL registerModule(hostmodule::Linkage* linkage, std::uint32_t* handle) {
    host().log("registerModule", {linkage ? std::int64_t{linkage->moduleId} : -1});
    // Handles count up from 0x1001 and are not reused; releaseModule only logs the one it is
    // given.
    if (handle) *handle = host().nextRegistration_++;
  }
  static void HOST_CALL releaseModule(std::uint32_t* handle) {
    host().log("releaseModule", {handle ? std::int64_t{*handle} : -1});
  }
  static void HOST_CALL addEventHandler(std::uint32_t eventClass,
                                        hostmodule::EventHandler handler) {
    host().log("addEventHandler", {eventClass});
    // Duplicates are kept: a handler added twice is called twice per event and needs two removals.
    host().handlers_[eventClass].push_back(handler);
  }
  static void HOST_CALL removeEventHandler(std::uint32_t eventClass,
                                           hostmodule::EventHandler handler) {
    host().log("removeEventHandler", {eventClass});
    auto& list = host().handlers_[eventClass];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == handler) {
        list.erase(it);
        // Only the first match goes, and the loop has to stop here because erase invalidates the
        // iterator.
        break;
      }
    }
  }
  static std::uint16_t HOST_CALL getStepScale() {
    host().log("getStepScale", {});
    return host().stepScale_;
  }
  static void HOST_CALL panView(hostmodule::HostAddress viewWindow, std::uint32_t degrees) {
    // The request is only logged; no view state changes, so a test checks the log entry.
    host().log("panView", {viewWindow, degrees});
  }
  static void HOST_CALL tiltView(hostmodule::HostAddress viewWindow, std::uint32_t degrees) {
    host().log("tiltView", {viewWindow, degrees});
  }
  static std::uint16_t HOST_CALL getViewScale() {
    host().log("getViewScale", {});
    return host().viewScale_;
  }
  static void HOST_CALL setViewScale(std::uint16_t scale) {
    host().log("setViewScale", {scale});
    host().viewScale_ = scale;
  }
  static void HOST_CALL sendHostEvent(std::uint32_t eventNumber, std::uint32_t value) {
    host().log("sendHostEvent", {eventNumber, value});
    // The callback is optional, and calling an empty std::function would throw.
    if (host().onHostEvent) host().onHostEvent(eventNumber, value);
  }
  static void HOST_CALL lookupTokenVar(hostmodule::TokenVar* tokenVar) {
    host().log("lookupTokenVar", {tokenVar ? std::int64_t{tokenVar->id} : -1});
    if (tokenVar) host().lookupTokenVar(tokenVar);
  }
};

Host* Host::current() { return g_current; }

Host::Host(HostOptions options) : options_(std::move(options)) {
  if (g_current != nullptr) {
    std::fprintf(stderr, "simhost: only one host per process\n");
    std::abort();
  }
  // Set before the windows are made, since their procedures look the Host up while messages arrive
  // during creation.
  g_current = this;
  regions_.push_back(reserveAt(kHostDataBase, kHostDataSize));
  arenaNext_ = static_cast<std::uint8_t*>(reserveAt(kArenaBase, kArenaSize));
  arenaEnd_ = arenaNext_ + kArenaSize;
  regions_.push_back(arenaNext_);
  buildInterfaces();
  if (options_.createWindows) createWindows();
}

Host::~Host() {
  // The user may already have closed the window, leaving a stale handle, hence the IsWindow test.
  // Destroying the main window takes the view windows with it, and the classes can be unregistered
  // only once no window uses them.
  if (mainWindow_ != nullptr && IsWindow(mainWindow_)) DestroyWindow(mainWindow_);
  UnregisterClassA(kViewWindowClass, GetModuleHandleA(nullptr));
  UnregisterClassA(hostmodule::kHostMainWindowClass, GetModuleHandleA(nullptr));
  for (void* region : regions_) VirtualFree(region, 0, MEM_RELEASE);
  g_current = nullptr;
}

hostmodule::HostAddress Host::allocate(std::uint32_t size) {
  // Rounds up to a multiple of 16: 8 becomes 16, 20 becomes 32. Nothing is handed back before the
  // Host is destroyed, so repeated allocations add up towards the abort below.
  const std::uint32_t rounded = (size + 15u) & ~15u;
  if (arenaNext_ + rounded > arenaEnd_) {
    std::fprintf(stderr, "simhost: host record arena exhausted\n");
    std::abort();
  }
  std::uint8_t* at = arenaNext_;
  arenaNext_ += rounded;
  return address32::from(at);  // the arena is committed zero-filled
}

void Host::buildInterfaces() {
  // Allocates a table and publishes it in interfaces_, where loadModule finds it by module number.
  auto table = [this](std::uint32_t moduleNumber) {
    const hostmodule::HostAddress address = allocate(kInterfaceSlots * 4);
    interfaces_[moduleNumber] = address;
    return address32::to<std::uint32_t>(address);
  };
  auto fn = [](auto function) { return address32::fromFunction(function); };
  namespace slot = hostmodule::slot;
  std::uint32_t* module1 = table(1);
  module1[slot::kQueryHostValues] = fn(&HostFunctions::queryHostValues);
  module1[slot::kQueryHostText] = fn(&HostFunctions::queryHostText);
  module1[slot::kRegisterModule] = fn(&HostFunctions::registerModule);
  module1[slot::kReleaseModule] = fn(&HostFunctions::releaseModule);
  module1[slot::kAddEventHandler] = fn(&HostFunctions::addEventHandler);
  module1[slot::kRemoveEventHandler] = fn(&HostFunctions::removeEventHandler);
  std::uint32_t* module3 = table(3);
  module3[slot::kGetStepScale] = fn(&HostFunctions::getStepScale);
  std::uint32_t* module10 = table(10);
  module10[slot::kPanView] = fn(&HostFunctions::panView);
  module10[slot::kTiltView] = fn(&HostFunctions::tiltView);
  module10[slot::kGetViewScale] = fn(&HostFunctions::getViewScale);
  module10[slot::kSetViewScale] = fn(&HostFunctions::setViewScale);
  std::uint32_t* module15 = table(15);
  module15[slot::kSendHostEvent] = fn(&HostFunctions::sendHostEvent);
  module15[slot::kLookupTokenVar] = fn(&HostFunctions::lookupTokenVar);

  // Module 2 is data: the view records it leads to are made with the views.
  interfaces_[2] = allocate(hostmodule::module2::kInterfaceSize);
  // Made once but invisible to modules until setAuxViewPresent(true) stores its address in module
  // 2's data.
  auxViewRecord_ = allocate(hostmodule::auxViewRecord::kSize);
}

void Host::createWindows() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA mainClass = {};
  mainClass.lpfnWndProc = mainWindowProc;
  mainClass.hInstance = instance;
  mainClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  mainClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
  mainClass.lpszClassName = hostmodule::kHostMainWindowClass;
  RegisterClassA(&mainClass);
  // Copying keeps the instance, cursor and background; only the procedure and the name differ.
  WNDCLASSA viewClass = mainClass;
  viewClass.lpfnWndProc = viewWindowProc;
  viewClass.lpszClassName = kViewWindowClass;
  RegisterClassA(&viewClass);

  menuBar_ = buildMenuBar();
  mainWindow_ = CreateWindowExA(0, hostmodule::kHostMainWindowClass, options_.title,
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1024, 768, nullptr,
                                menuBar_, instance, nullptr);
  // The views share 1000 pixels side by side: two titles give 500 each, three give 333. The
  // minimum of 1 avoids dividing by zero when there are no titles.
  const int viewWidth =
      1000 / static_cast<int>(std::max<std::size_t>(1, options_.viewTitles.size()));
  int x = 0;
  for (const std::string& title : options_.viewTitles) {
    View view;
    view.window = CreateWindowExA(0, kViewWindowClass, title.c_str(), WS_CHILD | WS_VISIBLE, x, 0,
                                  viewWidth, 700, mainWindow_, nullptr, instance, nullptr);
    x += viewWidth;
    view.windowRecord = allocate(hostmodule::viewWindowRecord::kSize);
    view.record = allocate(hostmodule::viewRecord::kSize);
    // A module follows addresses from module 2's data to the window record and from there to the
    // view record, so this link has to be stored for each view.
    hostmodule::storeField<std::uint32_t>(view.windowRecord,
                                          hostmodule::viewWindowRecord::kViewRecord, view.record);
    hostmodule::storeField<std::int32_t>(view.record, hostmodule::viewRecord::kViewKind, 1);
    views_.push_back(view);
  }
  // Has to follow the loop, because it looks the record up in views_; with no views it stores 0.
  setActiveView(0);
  setAuxViewPresent(false);
  ShowWindow(mainWindow_, SW_SHOW);
  UpdateWindow(mainWindow_);
  bringToFront();
}

bool Host::bringToFront() {
  if (mainWindow_ == nullptr) return false;
  ShowWindow(mainWindow_, SW_RESTORE);
  SetForegroundWindow(mainWindow_);
  pumpPending();
  // Windows may refuse SetForegroundWindow, so the result comes from what is really in front after
  // the activation messages were dispatched.
  return GetForegroundWindow() == mainWindow_;
}

hostmodule::HostAddress Host::viewWindowRecord(std::size_t index) const {
  return views_.at(index).windowRecord;
}

hostmodule::HostAddress Host::viewRecord(std::size_t index) const {
  return views_.at(index).record;
}

void Host::setActiveView(std::size_t index) {
  const hostmodule::HostAddress record = index < views_.size() ? views_[index].windowRecord : 0;
  hostmodule::storeField<std::uint32_t>(module2Data(), hostmodule::module2::kActiveViewWindow,
                                        record);
}

void Host::setAuxViewPresent(bool present) {
  hostmodule::storeField<std::uint32_t>(module2Data(), hostmodule::module2::kAuxView,
                                        present ? auxViewRecord_ : 0);
}

hostmodule::HostAddress Host::interfaceAddress(std::uint32_t moduleNumber) const {
  const auto found = interfaces_.find(moduleNumber);
  // An unknown module number gives 0, which loadModule then writes into the import entry as it is.
  return found == interfaces_.end() ? 0 : found->second;
}

Host::Token& Host::token(std::uint32_t id) {
  Token& entry = tokens_[id];
  // Storage is allocated on first use and then kept, so an address handed to a module stays valid
  // while the value changes. A storage of 0 marks a token not yet set up.
  if (entry.storage == 0) entry.storage = allocate(8);
  return entry;
}

void Host::setTokenBytes(std::uint32_t id, const void* bytes8, std::uint32_t type) {
  // Reads exactly 8 bytes from the caller and leaves `previous` alone; only a lookup moves that
  // on.
  Token& entry = token(id);
  entry.type = type;
  std::memcpy(address32::to<void>(entry.storage), bytes8, 8);
}

void Host::setTokenDouble(std::uint32_t id, double value) { setTokenBytes(id, &value, 8); }

void Host::setTokenInt(std::uint32_t id, std::int64_t value) { setTokenBytes(id, &value, 1); }

void Host::setTokenText(std::uint32_t id, const std::string& text) {
  // Every call takes a fresh copy, so an address read earlier still points at the old text. The
  // cost is arena space: five characters plus the terminator use 16 bytes.
  const hostmodule::HostAddress copy = allocate(static_cast<std::uint32_t>(text.size() + 1));
  std::memcpy(address32::to<void>(copy), text.c_str(), text.size() + 1);
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, &copy, 4);
  setTokenBytes(id, bytes, 4);
}

std::uint64_t Host::tokenBytes(std::uint32_t id) const {
  const auto found = tokens_.find(id);
  // An unknown token reads as 0 and is not created, unlike in tokenStorage.
  if (found == tokens_.end()) return 0;
  return hostmodule::loadField<std::uint64_t>(found->second.storage, 0);
}

double Host::tokenDouble(std::uint32_t id) const {
  const std::uint64_t bytes = tokenBytes(id);
  double value;
  // Reinterprets the bits without looking at the type, so a token set with setTokenInt does not
  // read back as its number.
  std::memcpy(&value, &bytes, 8);
  return value;
}

hostmodule::HostAddress Host::tokenStorage(std::uint32_t id) { return token(id).storage; }

void Host::lookupTokenVar(hostmodule::TokenVar* tokenVar) {
  Token& entry = token(tokenVar->id);
  tokenVar->storage = entry.storage;
  tokenVar->type = entry.type;
  std::memcpy(tokenVar->value, address32::to<void>(entry.storage), 8);
  // The previous value is the one from the last lookup, not the last set. Set 5 and look up: value
  // 5, previous 0. Set 7, then 9, and look up: value 9, previous 5. This copy must come before the
  // next line overwrites it. All callers share the one `previous` per token.
  std::memcpy(tokenVar->previousValue, entry.previous, 8);
  std::memcpy(entry.previous, tokenVar->value, 8);
}

void Host::fireEvent(std::uint32_t eventClass, std::uint32_t eventNumber, void* data) {
  // Iterates over a copy, so a handler may add or remove handlers while it runs. One removed
  // during the event is still called this time, and one added waits for the next.
  const std::vector<hostmodule::EventHandler> handlers = handlers_[eventClass];
  for (hostmodule::EventHandler handler : handlers) handler(eventNumber, data);
}

std::size_t Host::handlerCount(std::uint32_t eventClass) const {
  const auto found = handlers_.find(eventClass);
  return found == handlers_.end() ? 0 : found->second.size();
}

void Host::log(const std::string& name, std::vector<std::int64_t> args) {
  std::lock_guard<std::mutex> lock(logMutex_);
  calls_.push_back(HostCall{name, std::move(args)});
  if (!options_.logPath.empty()) {
    // Opening and closing the file for each line puts every entry on disk even if the process
    // later dies. If it cannot be opened, the entry still stands in memory.
    if (FILE* file = std::fopen(options_.logPath.c_str(), "a")) {
      std::fprintf(file, "%lu %s\n", GetTickCount(), calls_.back().text().c_str());
      std::fclose(file);
    }
  }
}

std::vector<HostCall> Host::calls() const {
  std::lock_guard<std::mutex> lock(logMutex_);
  return calls_;
}

std::vector<HostCall> Host::callsNamed(const std::string& name) const {
  std::vector<HostCall> found;
  // Works on the snapshot that calls() returns, so the mutex is not held here; it is not recursive
  // and must not be locked twice by one thread.
  for (const HostCall& call : calls()) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

std::vector<std::string> Host::callTexts() const {
  std::vector<std::string> texts;
  for (const HostCall& call : calls()) texts.push_back(call.text());
  return texts;
}

void Host::clearCalls() {
  std::lock_guard<std::mutex> lock(logMutex_);
  // Empties only the list in memory; lines already in the log file stay.
  calls_.clear();
}

std::unique_ptr<LoadedModule> Host::loadModule(const std::string& path) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    log("loadModuleFailed", {static_cast<std::int64_t>(GetLastError())});
    return nullptr;
  }
  auto* linkage = reinterpret_cast<hostmodule::Linkage*>(GetProcAddress(library, "Linkage"));
  auto* imports =
      reinterpret_cast<hostmodule::ImportEntry*>(GetProcAddress(library, "ImportTable"));
  if (linkage == nullptr || imports == nullptr) {
    // Code 0 marks a library that loaded but lacks one of the two exports; a failed load logs the
    // Windows error instead.
    log("loadModuleFailed", {0});
    FreeLibrary(library);
    return nullptr;
  }
  // An entry with module number 0 ends the table. The addresses must be in place before init runs,
  // because init may already call the host through them.
  for (hostmodule::ImportEntry* entry = imports; entry->moduleNumber != 0; ++entry) {
    entry->interfaceAddress = interfaceAddress(entry->moduleNumber);
  }
  log("moduleInit", {linkage->moduleId});
  if (linkage->init != 0) address32::to<void()>(linkage->init)();
  return std::make_unique<LoadedModule>(library, linkage, imports);
}

void LoadedModule::unload() {
  if (library_ == nullptr) return;
  // Logged before deinit, so the host calls deinit makes follow this entry.
  if (Host* host = Host::current()) host->log("moduleDeinit", {linkage_->moduleId});
  if (linkage_->deinit != 0) address32::to<void()>(linkage_->deinit)();
  // The linkage lies inside the library, so it is read before this line; linkage() and imports()
  // must not be followed afterwards. Clearing library_ makes the destructor's later call do
  // nothing.
  FreeLibrary(library_);
  library_ = nullptr;
}

void Host::pumpPending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

bool Host::pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    pumpPending();
    if (done()) return true;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. As `done` is tested first, a timeout of 0 still pumps and checks once.
    if (GetTickCount() - start >= timeoutMs) return false;
    // Sleeps until input arrives but at most 10 ms, so a condition met without any message is
    // noticed too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace simhost
