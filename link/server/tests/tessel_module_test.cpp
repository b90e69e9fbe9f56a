// Tessel.dll loaded by the test program acting as the host: start and stop, the log file, the
// hidden window, Deaf starts, the direct call message and malformed blocks against the DLL.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/address32.h"
#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/server/tests/block_bytes.h"
#include "link/server/tests/tessel_host_fixture.h"
#include "simhost/module_imports_win.h"

namespace tessel::testing {
namespace {

// The file is read once while the module still runs and once after unload, so the start lines must
// reach the disk before the stop adds its own line behind them.
TEST_F(TesselHost, StartAndStopWriteTheLogLinesInOrder) {
  auto module = load();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(fileBytes(kLogFile), startLines());
  module->unload();
  EXPECT_EQ(fileBytes(kLogFile), startLines() + "Tessel deinit OK!\r\n");
}

TEST_F(TesselHost, LoadedHostLibrariesAreLoggedWithTheirHandles) {
  // Any module will do as "GLOBAL.DLL": only its handle is logged.
  ASSERT_TRUE(CopyFileA("simhost_probe.dll", "GLOBAL.DLL", FALSE));
  // The library has to be in the process before load(), because the module writes the handles it
  // finds among its start lines.
  const HMODULE global = LoadLibraryA("GLOBAL.DLL");
  ASSERT_NE(global, nullptr);
  auto module = load();
  ASSERT_NE(module, nullptr);
  char line[64];
  std::snprintf(line, sizeof line, "Global found at 0x%08x\r\n",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(global)));
  std::string expected = startLines();
  // The replaced stretch is as long as the new text, so the "Global" line in startLines() must
  // have the same length: 18 characters up to "0x", 8 hex digits and the line end, 28 in all. A
  // shorter or longer default line would leave remains or eat into the next line.
  expected.replace(expected.find("Global"), std::strlen(line), line);
  EXPECT_EQ(fileBytes(kLogFile), expected);
  module->unload();
  // The reference is given up before the delete, since Windows refuses to delete a DLL file that
  // is still loaded.
  FreeLibrary(global);
  DeleteFileA("GLOBAL.DLL");
}

// The whole file is compared in both rounds. If the second start appended, the first round's start
// and deinit lines would still stand before the new ones and the comparison would fail.
TEST_F(TesselHost, SecondStartEmptiesTheLogAndServesAgain) {
  for (int start = 0; start < 2; ++start) {
    auto module = load();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(fileBytes(kLogFile), startLines()) << "start " << start;
    EXPECT_NE(serverWindow(), nullptr) << "start " << start;
    module->unload();
    EXPECT_EQ(serverWindow(), nullptr) << "start " << start;
  }
}

// The style the module asks for; the system adds WS_CLIPSIBLINGS to every top-level window.
DWORD g_createdStyle = 0;
// A CBT hook sees the creation request before the window exists, so it records the style exactly
// as it was passed. The class may come as an atom instead of a string pointer; its high word is
// then zero and strcmp must not touch it. The value of CallNextHookEx is passed on because a
// nonzero answer would stop the window from being created.
LRESULT CALLBACK noteCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    if (HIWORD(reinterpret_cast<std::uintptr_t>(create->lpszClass)) != 0 &&
        std::strcmp(create->lpszClass, "TESSEL") == 0) {
      g_createdStyle = static_cast<DWORD>(create->style);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(TesselHost, ServerWindowIsAHiddenPopupWithoutParent) {
  // The hook covers the current thread alone, so it catches the window only if the module creates
  // it on the thread that calls load().
  const HHOOK hook = SetWindowsHookExA(WH_CBT, noteCreation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  auto module = load();
  // Unhooking comes before the checks, so a failed ASSERT cannot leave the hook in place for later
  // tests.
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(g_createdStyle, static_cast<DWORD>(WS_POPUP));
  ASSERT_NE(module, nullptr);
  host_.pumpPending();
  const HWND window = serverWindow();  // found by "Tessel": class names ignore case
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowA("TESSEL", "Tessel"), window);
  char text[64] = {};
  GetClassNameA(window, text, sizeof text);
  EXPECT_STREQ(text, "TESSEL");
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ(text, "Tessel");
  // The system's added WS_CLIPSIBLINGS is masked out here; the bare requested style was already
  // checked through the hook.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ~WS_CLIPSIBLINGS,
            static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE), 0);
  EXPECT_EQ(GetClassLongA(window, GCL_STYLE), static_cast<LONG>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  // A window belongs to the thread that created it, so calls sent from this thread run the window
  // procedure directly, without a message loop.
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
}

TEST_F(TesselHost, DeafWhenTheWindowClassCannotBeRegistered) {
  // The class already registered for the module's own instance makes its registration fail.
  const HMODULE library = LoadLibraryA(kModuleFile);
  ASSERT_NE(library, nullptr);
  // A window class is identified by its name together with its instance, so hInstance must be the
  // DLL's handle; the same name under the test program's instance would not collide.
  WNDCLASSA taken = {};
  taken.lpfnWndProc = DefWindowProcA;
  taken.hInstance = library;
  taken.lpszClassName = "TESSEL";
  ASSERT_NE(RegisterClassA(&taken), 0);
  auto module = load();
  ASSERT_NE(module, nullptr);
  // The missing "Create wnd OK!" line shows that the start stopped at the class, while load()
  // still succeeded.
  EXPECT_EQ(fileBytes(kLogFile), "Tessel init OK!\r\n");
  EXPECT_EQ(FindWindowA("TESSEL", "Tessel"), nullptr);
  module->unload();
  EXPECT_EQ(fileBytes(kLogFile), "Tessel init OK!\r\nTessel deinit OK!\r\n");
  // Windows does not remove a DLL's classes when the DLL is unloaded, so the class must go here or
  // later starts in this process could collide with it. The test's own library reference is
  // released afterwards, as the call needs the instance handle.
  UnregisterClassA("TESSEL", library);
  FreeLibrary(library);
}

// Zero is how RegisterWindowMessageA reports failure, since real registered messages start at
// 0xC000.
UINT WINAPI failingRegisterWindowMessage(LPCSTR) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

TEST_F(TesselHost, DeafWhenTheCallMessageCannotBeRegistered) {
  const HMODULE library = LoadLibraryA(kModuleFile);
  ASSERT_NE(library, nullptr);
  // The import is replaced before load(), so the start already meets the failing function. Only
  // the DLL's import is changed: the test's own call further down still gets the real message
  // number.
  ASSERT_TRUE(simhost::replaceImport(library, "RegisterWindowMessageA",
                                     reinterpret_cast<void*>(failingRegisterWindowMessage)));
  auto module = load();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(fileBytes(kLogFile), "Tessel init OK!\r\nCreate wnd OK!\r\n");
  const HWND window = serverWindow();
  ASSERT_NE(window, nullptr);

  // The window exists but never sees a call: the client's send falls to the default procedure.
  Bytes block(protocol::kBlockSize, 0);
  protocol::BlockWriter writer(block.data());
  const auto answer = writer.appendReadOffset(0x0000, 4, 0);
  writer.finish();
  const UINT callMessage = RegisterWindowMessageA("Tessel:Call");
  const std::string name = protocol::blockName(GetCurrentProcessId());
  // The block is shared the way a client does it: a named mapping backed by the page file, whose
  // name travels as a global atom in wParam.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      protocol::kBlockSize, name.c_str());
  auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  std::memcpy(view, block.data(), block.size());
  const ATOM atom = GlobalAddAtomA(name.c_str());
  EXPECT_EQ(SendMessageA(window, callMessage, atom, 0), 0);
  // WM_NULL is message 0, the very number the failed registration returned. A window procedure
  // that compared messages with that stored zero would take this for a call.
  EXPECT_EQ(SendMessageA(window, WM_NULL, atom, 0), 0);
  // A served read of offset 0x0000 answers 1, as the test without a log folder shows, so 0 proves
  // that nobody worked on the block.
  EXPECT_EQ(protocol::loadU32(view + *answer), 0u) << "the block is untouched";
  GlobalDeleteAtom(atom);
  UnmapViewOfFile(view);
  CloseHandle(mapping);

  module->unload();
  EXPECT_EQ(fileBytes(kLogFile), "Tessel init OK!\r\nCreate wnd OK!\r\nTessel deinit OK!\r\n");
  FreeLibrary(library);
}

TEST_F(TesselHost, WithoutAModulesFolderNoLogIsWrittenAndTheServerWorks) {
  // RemoveDirectoryA succeeds only on an empty folder, so it must run before load() can put the
  // log file there.
  RemoveDirectoryA(kLogFolder);
  auto module = load();
  ASSERT_NE(module, nullptr);
  ASSERT_NE(serverWindow(), nullptr);
  Bytes block(protocol::kBlockSize, 0);
  protocol::BlockWriter writer(block.data());
  const auto answer = writer.appendReadOffset(0x0000, 4, 0);
  writer.finish();
  EXPECT_EQ(SendMessageA(serverWindow(), protocol::kDirectCallMessage, 0,
                         reinterpret_cast<LPARAM>(block.data())),
            1);
  EXPECT_EQ(protocol::loadU32(block.data() + *answer), 1u);
  module->unload();
  // The folder must still be absent at the end: the module may not create it in order to log.
  EXPECT_EQ(GetFileAttributesA(kLogFolder), INVALID_FILE_ATTRIBUTES);
}

// Starts the module for each test and gives it a block in the host's own memory, whose address
// goes directly in lParam with no mapping or atom involved.
class DirectCall : public TesselHost {
 protected:
  void SetUp() override {
    TesselHost::SetUp();
    module_ = load();
    ASSERT_NE(module_, nullptr);
    window_ = serverWindow();
    ASSERT_NE(window_, nullptr);
    // A block that fills exactly its own committed region.
    block_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, protocol::kBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp failed, so the block may still be null.
    // MEM_RELEASE demands a size of 0 and frees the whole region.
    if (block_ != nullptr) VirtualFree(block_, 0, MEM_RELEASE);
    module_.reset();
  }
  LRESULT send(void* block) {
    return SendMessageA(window_, protocol::kDirectCallMessage, 0, reinterpret_cast<LPARAM>(block));
  }

  std::unique_ptr<simhost::LoadedModule> module_;
  HWND window_ = nullptr;
  std::uint8_t* block_ = nullptr;
};

TEST_F(DirectCall, WorksThroughABlockInTheHostProcess) {
  host_.setDataAt<std::uint32_t>(0x3574, 0x00012345);
  host_.setTokenDouble(2, 25600.0);
  host_.setTokenDouble(104, 1.0);
  host_.setDataAt<std::uint32_t>(0x6200, 0xCAFEF00D);
  protocol::BlockWriter writer(block_);
  const auto altitude = writer.appendReadOffset(0x0574, 4, 0);
  const auto ground = writer.appendReadOffset(0x0B4C, 2, 0);
  const std::uint32_t off = 0;
  // All four bytes are written, so the zero replaces the host's 1.0 in token 104 completely and
  // the off event 65817 is due.
  writer.appendWriteOffset(0x07C0, &off, 4);
  const auto token = writer.appendGetTokenVar(2);
  const std::uint32_t pattern = 0xCAFEF00D;
  writer.appendFindBytes(simhost::kHostDataBase + 0x6100, simhost::kHostDataBase + 0x6300, &pattern,
                         4);
  writer.finish();
  // Calls made during the setup are dropped, so the count below covers only what the block causes.
  host_.clearCalls();

  EXPECT_EQ(send(block_), 0);  // a search always answers 0
  EXPECT_EQ(protocol::loadU32(block_ + *altitude), 0x00012345u);
  // The expected 100 is 25600 / 256.
  EXPECT_EQ(protocol::loadU16(block_ + *ground), 100);
  double value = 0;
  std::memcpy(&value, block_ + *token, 8);
  EXPECT_EQ(value, 25600.0);
  const auto events = host_.callsNamed("sendHostEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text(), "sendHostEvent(65817, 0)");
  EXPECT_EQ(fileBytes(kLogFile),
            startLines() + "value found at " +
                std::to_string(static_cast<std::int32_t>(simhost::kHostDataBase + 0x6200)) +
                "\r\n");
}

// A host event may free memory: the probe forgets the pages it remembered whenever the server
// sends one. The block reads a page, writes an offset whose event decommits that page, and reads
// it again: the second read must find it gone and answer zeros, not fault the host.
TEST_F(DirectCall, AnEventThatFreesMemoryIsSeenByTheRecordsAfterIt) {
  constexpr std::uint32_t kPageAddress = 0x31000000;
  constexpr std::uint32_t kPageSize = 0x1000;
  // The address is fixed because the record carries it as a 32-bit number; VirtualAlloc returns
  // null if the range is already taken.
  auto* page = static_cast<std::uint8_t*>(VirtualAlloc(address32::to<void>(kPageAddress), kPageSize,
                                                       MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(page, nullptr);
  std::memset(page, 0x5A, kPageSize);
  host_.onHostEvent = [&](std::uint32_t event, std::uint32_t) {
    // Decommitting keeps the range reserved, so no other allocation can move in and make the
    // second read succeed. The release at the end of the test gives the range back.
    if (event == 65817) VirtualFree(page, kPageSize, MEM_DECOMMIT);
  };
  protocol::BlockWriter writer(block_);
  const auto before = writer.appendReadAddress(kPageAddress + 0x10, 4);
  const std::uint32_t off = 0;
  writer.appendWriteOffset(0x07C0, &off, 4);  // sends event 65817
  const auto after = writer.appendReadAddress(kPageAddress + 0x10, 4);
  writer.finish();

  EXPECT_EQ(send(block_), 1);
  // The handler holds a reference to the local `page`, so it is removed before the test returns.
  host_.onHostEvent = nullptr;
  EXPECT_EQ(protocol::loadU32(block_ + *before), 0x5A5A5A5Au);
  EXPECT_EQ(protocol::loadU32(block_ + *after), 0u);
  ASSERT_EQ(host_.callsNamed("sendHostEvent").size(), 1u) << "the event was not sent";
  VirtualFree(page, 0, MEM_RELEASE);
}

TEST_F(DirectCall, NullAddressAnswersZero) {
  // Neither a log line nor a fault may come from a null block address, only the answer 0.
  EXPECT_EQ(send(nullptr), 0);
  EXPECT_EQ(fileBytes(kLogFile), startLines());
}

// Hand-made bad blocks: each is laid at the start of a block and the rest of the block is
// padded so that the case lands against the block's end.
struct BadBlock {
  const char* what;
  Bytes tail;           // bytes that end exactly at the block's end
  Bytes tailAfter;      // the same bytes afterwards
  // Only null or not null matters: the text looked for is fixed in expectBadBlockAnswered.
  const char* logLine;  // a search hit the case must log, or null
};

std::vector<BadBlock> badBlocks() {
  const std::uint32_t base = simhost::kHostDataBase;
  // The size 0xFFFFFFF0 plus the 16 header bytes wraps to 0 in 32 bits, so a bounds check that
  // adds them up would accept it. The type above 7 is the one case whose tail changes: its word is
  // overwritten with 0. The last case is well formed up to the final byte and must still find its
  // bytes, which guards against a check that is one too strict.
  return {
      {"size past the end", words({1, 0x0000, 0xFFFFFFF0, 0}, 4),
       words({1, 0x0000, 0xFFFFFFF0, 0}, 4), nullptr},
      {"answer crossing the end", words({1, 0x0000, 100, 0}, 4), words({1, 0x0000, 100, 0}, 4),
       nullptr},
      {"header cut by the end", words({1, 0x0000}), words({1, 0x0000}), nullptr},
      {"type above 7 at the last bytes", words({0xFFFFFFFF}), words({0}), nullptr},
      {"FindBytes with length past the end", words({7, base, base + 0x100, 40000}, 8),
       words({7, base, base + 0x100, 40000}, 8), nullptr},
      {"FindBytes ending at the end", words({7, base + 0x6000, base + 0x6000, 4}, 4),
       words({7, base + 0x6000, base + 0x6000, 4}, 4), "value found at"},
  };
}

// Pads the block up to `tail` with one WriteOffset to the scratch area, whose data the server
// cuts to the area's 88 bytes.
void layBadBlock(std::uint8_t* block, const Bytes& tail) {
  const std::uint32_t padding = protocol::kBlockSize - static_cast<std::uint32_t>(tail.size());
  // Both the answers and the tail of the previous case are wiped, as the direct test uses one
  // block for every case.
  std::memset(block, 0, protocol::kBlockSize);
  protocol::storeU32(block, 2);
  protocol::storeU32(block + 4, 0x04E0);
  // The filler's header takes 12 bytes, so its data ends at 12 + (padding - 12) = padding, exactly
  // where the tail begins. The parser must step over the full stated size, even though fewer bytes
  // are stored, to arrive at the bad record.
  protocol::storeU32(block + 8, padding - 12);
  std::memcpy(block + padding, tail.data(), tail.size());
}

void expectBadBlockAnswered(const BadBlock& c, LRESULT result, const std::uint8_t* block,
                            const std::string& logAfter) {
  // Zero is expected in every case, including the successful search.
  EXPECT_EQ(result, 0) << c.what;
  const Bytes tail(block + protocol::kBlockSize - c.tailAfter.size(), block + protocol::kBlockSize);
  EXPECT_EQ(tail, c.tailAfter) << c.what;
  const bool logged = logAfter.find("value found at") != std::string::npos;
  EXPECT_EQ(logged, c.logLine != nullptr) << c.what;
}

TEST_F(DirectCall, MalformedBlocksAreAnsweredWithoutHarm) {
  // The last case searches host data at 0x6000, so its content is set beforehand.
  host_.setDataAt<std::uint32_t>(0x6000, 0);
  for (const BadBlock& c : badBlocks()) {
    // Without the old log, a hit from an earlier case cannot be taken for one of this case.
    DeleteFileA(kLogFile);
    layBadBlock(block_, c.tail);
    const LRESULT result = send(block_);
    expectBadBlockAnswered(c, result, block_, fileBytes(kLogFile));
  }
  // Still serving.
  protocol::BlockWriter writer(block_);
  const auto answer = writer.appendReadOffset(0x0000, 4, 0);
  writer.finish();
  // A good block after the bad ones shows that no case left the server in a state where it stops
  // answering.
  EXPECT_EQ(send(block_), 1);
  EXPECT_EQ(protocol::loadU32(block_ + *answer), 1u);
}

TEST_F(DirectCall, MalformedMappedBlocksAreAnsweredWithoutHarm) {
  // Registering the same string gives every program in the session the same number, so this
  // matches the module's own registration.
  const UINT callMessage = RegisterWindowMessageA("Tessel:Call");
  const std::string name = protocol::blockName(GetCurrentProcessId());
  for (const BadBlock& c : badBlocks()) {
    DeleteFileA(kLogFile);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        protocol::kBlockSize, name.c_str());
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    const ATOM atom = GlobalAddAtomA(name.c_str());
    layBadBlock(view, c.tail);
    // The view stays mapped during the call, so the server's changes to the shared pages can be
    // checked in it directly.
    const LRESULT result = SendMessageA(window_, callMessage, atom, 0);
    expectBadBlockAnswered(c, result, view, fileBytes(kLogFile));
    GlobalDeleteAtom(atom);
    UnmapViewOfFile(view);
    // With view and handle closed the name is free again, and the next round creates a new mapping
    // under it.
    CloseHandle(mapping);
  }
  // A block that cannot be opened: an atom without a mapping, and a number without an atom.
  const ATOM orphan = GlobalAddAtomA("Tessel:Call:0:1");
  // The atom yields a name, but no mapping of that name exists, so opening it fails.
  EXPECT_EQ(SendMessageA(window_, callMessage, orphan, 0), 0);
  GlobalDeleteAtom(orphan);
  // String atoms start at 0xC000, so 0xBFFF cannot stand for a name that GlobalAddAtomA stored.
  EXPECT_EQ(SendMessageA(window_, callMessage, 0xBFFF, 0), 0);
}

}  // namespace
}  // namespace tessel::testing
