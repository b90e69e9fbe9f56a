/*
 * Exercises a simulated host from both sides: tests act on simhost::Host directly and, as a module
 * would, through the interface addresses it hands out. Except for the version check, which reads
 * the running program's own resource, each test builds its own Host on the stack, so windows, data
 * and the call log start fresh. Addresses are held as 32-bit numbers, and several tests read the
 * memory behind them rather than trust an accessor. The loader test also needs the probe library
 * beside the test program.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "simhost/host.h"

namespace {

using hostmodule::HostAddress;

// The buffer starts zeroed, so a failed call gives an empty string; a title longer than 255
// characters is cut.
std::string windowText(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST(SimHost, MainWindowLooksLikeTheHost) {
  simhost::Host host;
  HWND found = FindWindowA("FS98MAIN", nullptr);
  ASSERT_EQ(found, host.mainWindow());
  const std::string title = windowText(found);
  // The words are looked for one by one, so the title may hold other text between them.
  for (const char* word : {"Microsoft", "Flight", "Simulator"}) {
    EXPECT_NE(title.find(word), std::string::npos) << title;
  }
  EXPECT_EQ(GetMenu(found), host.menuBar());
  EXPECT_GE(GetMenuItemCount(host.menuBar()), 3);
  EXPECT_EQ(GetForegroundWindow(), found) << "the host must be in front under Xvfb";
}

TEST(SimHost, ViewWindowsAreChildrenWithViewTitles) {
  simhost::Host host;
  // Without this check a host with no views would skip the loop and pass.
  ASSERT_GE(host.viewCount(), 1u);
  for (std::size_t i = 0; i < host.viewCount(); ++i) {
    HWND view = host.viewWindow(i);
    EXPECT_EQ(GetParent(view), host.mainWindow());
    const std::string title = windowText(view);
    EXPECT_NE(title.find(" - "), std::string::npos) << title;
    EXPECT_NE(title.find("00"), std::string::npos) << title;
  }
}

TEST(SimHost, DataBlockLiesAtTheHostAddress) {
  simhost::Host host;
  EXPECT_EQ(address32::from(host.data()), 0x20CE0000u);
  host.setDataAt<std::uint32_t>(0x3574, 0xA1B2C3D4);
  // Reads the fixed address itself, so the test fails if the setter writes to some other copy.
  // volatile makes the compiler do the read.
  EXPECT_EQ(*reinterpret_cast<volatile std::uint32_t*>(0x20CE0000 + 0x3574), 0xA1B2C3D4u);
  // Low bytes come first in memory: 0xA1B2C3D4 lies as D4 C3 B2 A1, so the 16 bits two bytes
  // further on are B2 A1, or 0xA1B2.
  EXPECT_EQ(host.dataAt<std::uint16_t>(0x3576), 0xA1B2);
}

TEST(SimHost, LookupTokenVarFillsTheRecordFromStorage) {
  simhost::Host host;
  host.setTokenDouble(2, 25600.0);
  hostmodule::HostModule15 module15(host.interfaceAddress(15));

  hostmodule::TokenVar record = {};
  // Only the id goes in; storage, type and value are what the lookup has to fill.
  record.id = 2;
  module15.lookupTokenVar(&record);
  EXPECT_EQ(record.storage, host.tokenStorage(2));
  EXPECT_EQ(record.type, 8u);
  double value;
  std::memcpy(&value, record.value, 8);
  EXPECT_EQ(value, 25600.0);

  // Storage is the variable itself: what a module stores there, the next lookup reports.
  const double written = 127.0;
  // Writes past the Host's setters, straight to the address the lookup gave out.
  std::memcpy(address32::to<void>(record.storage), &written, 8);
  hostmodule::TokenVar again = {};
  again.id = 2;
  module15.lookupTokenVar(&again);
  std::memcpy(&value, again.value, 8);
  EXPECT_EQ(value, 127.0);
  // The second lookup must report 127 as the value and keep 25600, which the first one reported,
  // as the previous value.
  std::memcpy(&value, again.previousValue, 8);
  EXPECT_EQ(value, 25600.0);
  EXPECT_EQ(host.tokenDouble(2), 127.0);
}

TEST(SimHost, TextTokenHoldsTheAddressOfItsText) {
  simhost::Host host;
  host.setTokenText(0x1D, "EDDF");
  // For a text token the token's bytes are a 32-bit address, not the characters, hence the
  // narrowing before it is followed.
  const auto address = static_cast<std::uint32_t>(host.tokenBytes(0x1D));
  ASSERT_NE(address, 0u);
  EXPECT_STREQ(address32::to<const char>(address), "EDDF");
}

TEST(SimHost, EveryHostFunctionIsLoggedWithItsArguments) {
  simhost::Host host;
  hostmodule::HostModule1 module1(host.interfaceAddress(1));
  hostmodule::HostModule3 module3(host.interfaceAddress(3));
  hostmodule::HostModule10 module10(host.interfaceAddress(10));
  hostmodule::HostModule15 module15(host.interfaceAddress(15));
  host.setStepScale(65535);
  host.setViewScale(700);

  // The log prints arguments in decimal: 0x238A appears as 9098, and 0x1234 below as 4660.
  hostmodule::Linkage linkage = {0x238A, 0, 0, 0, 0, 0x900, 0};
  std::uint32_t handle = 0;
  module1.registerModule(&linkage, &handle);
  std::uint32_t first = 0, second = 0;
  module1.queryHostValues(&first, &second);
  char text[hostmodule::kQueryHostTextSize] = {};
  module1.queryHostText(text);
  EXPECT_EQ(module3.getStepScale(), 65535);
  module10.panView(0x1234, 90);
  module10.tiltView(0x1234, 270);
  EXPECT_EQ(module10.getViewScale(), 700);
  module10.setViewScale(32767);
  module15.sendHostEvent(66343, 5);
  module1.releaseModule(&handle);

  const char* expected[] = {
      "registerModule(9098)", "queryHostValues()",   "queryHostText()",
      "getStepScale()",       "panView(4660, 90)",   "tiltView(4660, 270)",
      "getViewScale()",       "setViewScale(32767)", "sendHostEvent(66343, 5)",
  };
  const auto calls = host.calls();
  // Nine fixed entries plus the release make ten. The two setters called on the host itself above
  // must leave no entry. A wrong count stops here, before the indexing below.
  ASSERT_EQ(calls.size(), std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(calls[i].text(), expected[i]);
  // The handle is only known at run time, so its entry is built here instead of standing in the
  // table.
  EXPECT_EQ(calls.back().text(), "releaseModule(" + std::to_string(handle) + ")");
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(first, simhost::Host::kHostValue1);
  EXPECT_EQ(second, simhost::Host::kHostValue2);
  EXPECT_STREQ(text, simhost::Host::kHostText);
  EXPECT_EQ(host.viewScale(), 32767);
}

// The handler is a plain function with nowhere to keep state, so what it saw goes into these two
// globals.
int g_eventsSeen = 0;
std::uint32_t g_lastEvent = 0;
void HOST_CALL countingHandler(std::uint32_t eventNumber, void*) {
  ++g_eventsSeen;
  g_lastEvent = eventNumber;
}

TEST(SimHost, EventHandlersAreCalledUntilRemoved) {
  simhost::Host host;
  hostmodule::HostModule1 module1(host.interfaceAddress(1));
  module1.addEventHandler(16, countingHandler);
  host.fireEvent(16, 352, nullptr);
  host.fireEvent(15, 999, nullptr);  // another class reaches nobody
  EXPECT_EQ(g_eventsSeen, 1);
  EXPECT_EQ(g_lastEvent, 352u);
  module1.removeEventHandler(16, countingHandler);
  host.fireEvent(16, 353, nullptr);
  EXPECT_EQ(g_eventsSeen, 1);
  EXPECT_EQ(host.handlerCount(16), 0u);
}

TEST(SimHost, ActiveViewAndAuxViewAreModule2Data) {
  simhost::Host host;
  const HostAddress module2 = host.module2Data();
  ASSERT_GE(host.viewCount(), 2u);
  host.setActiveView(1);
  const auto window =
      hostmodule::loadField<std::uint32_t>(module2, hostmodule::module2::kActiveViewWindow);
  // The field holds the address of a view window record, not a window handle; the next check
  // follows that record to the view record.
  EXPECT_EQ(window, host.viewWindowRecord(1));
  EXPECT_EQ(hostmodule::loadField<std::uint32_t>(window, hostmodule::viewWindowRecord::kViewRecord),
            host.viewRecord(1));
  // The view count is one past the last index, so no view is active and the field must read 0.
  host.setActiveView(host.viewCount());
  EXPECT_EQ(hostmodule::loadField<std::uint32_t>(module2, hostmodule::module2::kActiveViewWindow),
            0u);
  host.setAuxViewPresent(true);
  EXPECT_EQ(hostmodule::loadField<std::uint32_t>(module2, hostmodule::module2::kAuxView),
            host.auxViewRecord());
}

// Must match the struct of the same name in the probe module field for field, because the exported
// symbol is reached through a cast that checks nothing.
struct ProbeRecordData {
  std::uint32_t initCalls;
  std::uint32_t deinitCalls;
  std::uint32_t importsAtInit[5];
  std::uint32_t initCallsAtDeinit;
};

TEST(SimHost, LoaderFillsImportsThenCallsInitAndLaterDeinitOnce) {
  simhost::Host host;
  auto module = host.loadModule("simhost_probe.dll");
  ASSERT_NE(module, nullptr) << "simhost_probe.dll must lie beside the test program";
  auto* probe =
      reinterpret_cast<ProbeRecordData*>(GetProcAddress(module->library(), "ProbeRecord"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->initCalls, 1u);
  EXPECT_EQ(probe->deinitCalls, 0u);
  // Same order as the probe's ImportTable, since importsAtInit is filled by table position.
  const std::uint32_t numbers[] = {1, 2, 3, 10, 15};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(probe->importsAtInit[i], host.interfaceAddress(numbers[i]))
        << "module " << numbers[i];
    // The table starts with zero addresses, so a zero here means init ran before the imports were
    // filled in.
    EXPECT_NE(probe->importsAtInit[i], 0u);
  }
  EXPECT_EQ(module->linkage()->moduleId, 0x7E57u);
  EXPECT_EQ(module->linkage()->version, 0x0900u);

  // Keep the library loaded past unload() to read what deinit noted.
  HMODULE extra = LoadLibraryA("simhost_probe.dll");
  module->unload();
  // The second unload must do nothing: deinit stays at one call and the log at two entries.
  module->unload();
  EXPECT_EQ(probe->deinitCalls, 1u);
  EXPECT_EQ(probe->initCallsAtDeinit, 1u);
  // Comes after the last read of probe, which points into the library's memory.
  FreeLibrary(extra);

  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text(), "moduleInit(32343)");
  EXPECT_EQ(calls[1].text(), "moduleDeinit(32343)");
}

TEST(SimHost, LoaderRefusesAFileWithoutModuleRecords) {
  simhost::Host host;
  // Two different refusals: a file that does not exist, and a library that exists but carries no
  // module records.
  EXPECT_EQ(host.loadModule("no-such-module.dll"), nullptr);
  EXPECT_EQ(host.loadModule("kernel32.dll"), nullptr);
}

TEST(SimHost, HostProgramCarriesVersion91) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::string buffer(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, buffer.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // info points into buffer, so buffer has to outlive the checks below.
  ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\", reinterpret_cast<void**>(&info), &length));
  // The major number is in the high word and the minor in the low one, so 9.1 is 0x00090001.
  EXPECT_EQ(HIWORD(info->dwFileVersionMS), 9);
  EXPECT_EQ(LOWORD(info->dwFileVersionMS), 1);
}

}  // namespace
