// The real path: a client in a process of its own creates the named block and its atom and
// sends the call message to Tessel.dll, loaded by the test program acting as the host.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/address32.h"
#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/server/tests/block_bytes.h"
#include "link/server/tests/tessel_host_fixture.h"

namespace tessel::testing {
namespace {

// An upper limit, not a delay: the wait is over as soon as the client ends.
constexpr DWORD kClientTimeoutMs = 60000;

// The handles this process holds, from the system's handle table (GetProcessHandleCount
// answers 0 under wine; the table is what both systems fill).
DWORD handleCount() {
  // Matches the layout the system writes, so the order and widths of the fields must stay,
  // including those not used here.
  struct Entry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT value;
    void* object;
    ULONG access;
  };
  // In the buffer entries runs on for count elements; the declared 1 only fixes where the first
  // one lies.
  struct Table {
    ULONG count;
    Entry entries[1];
  };
  using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  // 0 stands for a count that could not be taken, which is why the caller asserts a value above 0.
  if (query == nullptr) return 0;
  std::vector<std::uint8_t> buffer(1 << 20);
  ULONG length = 0;
  LONG status;
  // The size of the table is not known beforehand and changes while processes run, so the buffer
  // starts at 1 MiB and doubles until a query fits.
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &length)) == kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return 0;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  // The entries hold 16-bit process ids, so this process's id is cut to the same width before the
  // comparison.
  const auto self = static_cast<USHORT>(GetCurrentProcessId());
  DWORD count = 0;
  for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].processId == self ? 1 : 0;
  return count;
}

class CrossProcess : public TesselHost {
 protected:
  // The base part creates the log folder and removes the old log, and must run before the module
  // is loaded. The fatal assertion keeps the test body from running without a module.
  void SetUp() override {
    TesselHost::SetUp();
    module_ = load();
    ASSERT_NE(module_, nullptr);
  }

  // One session of the client with `block`; answers the message result and the block after.
  std::uint32_t session(Bytes& block) {
    const std::string in = "tessel_client_in.bin", out = "tessel_client_out.bin";
    // An answer left by an earlier session must not pass for this one if the client writes
    // nothing.
    DeleteFileA(out.c_str());
    EXPECT_TRUE(writeFileBytes(in, block.data(), block.size()));
    EXPECT_EQ(runWhilePumping("tessel_test_client.exe session " + in + " " + out, kClientTimeoutMs),
              0u);
    const std::string answer = fileBytes(out.c_str());
    // The answer is the message result in 4 bytes, then the whole block. The size is checked first
    // because the copy below reads that many bytes.
    if (answer.size() != 4 + block.size()) {
      ADD_FAILURE() << "the client wrote " << answer.size() << " bytes";
      return ~0u;
    }
    std::memcpy(block.data(), answer.data() + 4, block.size());
    return protocol::loadU32(reinterpret_cast<const std::uint8_t*>(answer.data()));
  }

  // Destroyed before host_, since the members of a derived class go before those of its base.
  std::unique_ptr<simhost::LoadedModule> module_;
};

TEST_F(CrossProcess, AnswersAreWrittenIntoTheClientsBlock) {
  host_.setDataAt<double>(0x3560, 50.0342);
  host_.setDataAt<std::uint32_t>(0x3574, 0x00C0FFEE);
  host_.setTokenDouble(2, 25600.0);
  host_.setTokenDouble(65, 70000.9);
  host_.setTokenText(47, "Piper Cub");
  host_.setTokenDouble(103, 3.0);

  Bytes block(protocol::kBlockSize, 0);
  protocol::BlockWriter writer(block.data());
  const auto latitude = writer.appendReadOffset(0x0560, 8, 0x00401000);
  const auto altitude = writer.appendReadOffset(0x0574, 4, 0x00401008);
  const auto ground = writer.appendReadOffset(0x0B4C, 2, 0);
  // Four bytes hold the whole 70000; the fraction of 70000.9 is dropped, not rounded.
  const auto truncated = writer.appendReadOffset(0x02C8, 4, 0);
  const auto text = writer.appendReadOffset(0x3000, 6, 0);
  const auto unknown = writer.appendReadOffset(0x0538, 8, 0);
  const double camera = 7.25;
  writer.appendWriteOffset(0x0D50, &camera, 8);
  const std::uint32_t seven = 7;
  writer.appendWriteOffset(0x07BC, &seven, 4);
  const std::uint8_t lights = 0xC1;
  writer.appendWriteOffset(0x3122, &lights, 1);
  const std::uint8_t scratch[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  writer.appendWriteOffset(0x04E0, scratch, 4);
  const auto scratchBack = writer.appendReadOffset(0x04E2, 2, 0);
  const auto token = writer.appendGetTokenVar(2);
  writer.finish();
  const Bytes before = block;
  host_.clearCalls();

  ASSERT_EQ(session(block), 1u);
  double latitudeRead = 0;
  std::memcpy(&latitudeRead, block.data() + *latitude, 8);
  EXPECT_EQ(latitudeRead, 50.0342);
  EXPECT_EQ(protocol::loadU32(block.data() + *latitude - 4), 0x00401000u);
  EXPECT_EQ(protocol::loadU32(block.data() + *altitude), 0x00C0FFEEu);
  EXPECT_EQ(protocol::loadU16(block.data() + *ground), 100);
  EXPECT_EQ(protocol::loadU32(block.data() + *truncated), 70000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + *text), 6), "Piper ");
  EXPECT_EQ(Bytes(block.begin() + *unknown, block.begin() + *unknown + 8), Bytes(8, 0));
  EXPECT_EQ(Bytes(block.begin() + *scratchBack, block.begin() + *scratchBack + 2),
            (Bytes{0xC3, 0xD4}));
  double tokenValue = 0;
  std::memcpy(&tokenValue, block.data() + *token, 8);
  EXPECT_EQ(tokenValue, 25600.0);
  EXPECT_EQ(host_.dataAt<double>(0x3D50), camera);
  // Every byte outside the answer areas is as the client wrote it.
  for (const auto& [at, size] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{*latitude, 8},
                                                            {*altitude, 4},
                                                            {*ground, 2},
                                                            {*truncated, 4},
                                                            {*text, 6},
                                                            {*scratchBack, 2},
                                                            {*token, 8}}) {
    // Puts the bytes from before the session back over the answers, so that one comparison covers
    // headers, destinations, written data and the unused rest. The area of the unknown offset is
    // not in the list, because it was zero before and must be zero afterwards.
    std::memcpy(block.data() + at, before.data() + at, size);
  }
  EXPECT_EQ(block, before);

  std::vector<std::string> events;
  for (const auto& call : host_.callsNamed("sendHostEvent")) events.push_back(call.text());
  // After the first event the second arguments read 1, 1, 0, 0, 0, 0, 0, 1, the bits of 0xC1 from
  // the highest down. The order is part of the comparison.
  const std::vector<std::string> expected = {
      "sendHostEvent(65580, 0)",  // 7 differs from token 103's 3
      "sendHostEvent(66463, 1)", "sendHostEvent(66464, 1)", "sendHostEvent(66466, 0)",
      "sendHostEvent(66468, 0)", "sendHostEvent(66472, 0)", "sendHostEvent(66478, 0)",
      "sendHostEvent(66474, 0)", "sendHostEvent(66476, 1)",
  };
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(host_.callsNamed("lookupTokenVar").empty());
}

// The area belongs to the module, which SetUp loads once for both sessions, while each session
// starts a new client process.
TEST_F(CrossProcess, ScratchAreaIsSharedByClients) {
  Bytes first(protocol::kBlockSize, 0);
  protocol::BlockWriter writer(first.data());
  const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  writer.appendWriteOffset(0x04E0, bytes, 4);
  writer.finish();
  ASSERT_EQ(session(first), 1u);

  Bytes second(protocol::kBlockSize, 0);  // the next client process, its own block
  protocol::BlockWriter reader(second.data());
  const auto answer = reader.appendReadOffset(0x04E2, 2, 0);
  reader.finish();
  ASSERT_EQ(session(second), 1u);
  EXPECT_EQ(Bytes(second.begin() + *answer, second.begin() + *answer + 2), (Bytes{0x33, 0x44}));
}

TEST_F(CrossProcess, UnknownTypeEndsTheBlockWithZero) {
  Bytes block(protocol::kBlockSize, 0);
  protocol::BlockWriter writer(block.data());
  const auto done = writer.appendReadOffset(0x0000, 4, 0);
  const std::uint32_t unknownAt = writer.used();
  writer.appendReadOffset(0x0000, 4, 0);
  writer.finish();
  protocol::storeU32(block.data() + unknownAt, 8);
  EXPECT_EQ(session(block), 0u);
  EXPECT_EQ(protocol::loadU32(block.data() + *done), 1u);
  EXPECT_EQ(protocol::loadU32(block.data() + unknownAt), 0u);
  // A read has a 16-byte header, so this is the answer area of the record whose type was
  // overwritten.
  EXPECT_EQ(protocol::loadU32(block.data() + unknownAt + 16), 0u) << "not carried out";
}

TEST_F(CrossProcess, TenThousandSessionsLeaveNoHandleAndNoAtom) {
  // A zeroed block begins with the end mark and is answered with 1. This session comes before the
  // first count, so that handles opened once on first use belong to the baseline.
  Bytes warmUp(protocol::kBlockSize, 0);
  ASSERT_EQ(session(warmUp), 1u);
  const DWORD handlesBefore = handleCount();
  ASSERT_GT(handlesBefore, 0u) << "the system must count the host's handles";

  const std::string out = "tessel_soak_out.bin";
  DeleteFileA(out.c_str());
  DWORD clientId = 0;
  EXPECT_EQ(
      runWhilePumping("tessel_test_client.exe soak 10000 " + out, 10 * kClientTimeoutMs, &clientId),
      0u);
  const std::string answered = fileBytes(out.c_str());
  ASSERT_EQ(answered.size(), 4u);
  EXPECT_EQ(protocol::loadU32(reinterpret_cast<const std::uint8_t*>(answered.data())), 10000u);

  EXPECT_EQ(handleCount(), handlesBefore);
  // The atom's name is made from the client's process id, which is why the id is fetched above.
  // GlobalFindAtomA answers 0 when no such atom exists.
  EXPECT_EQ(GlobalFindAtomA(protocol::blockName(clientId).c_str()), 0);
}

// Reads of host pages that must not be touched: each answer area starts as kUntouched, so an
// answer that stayed so was skipped, and the pages are asked about again afterwards.
class UntouchablePages : public CrossProcess {
 protected:
  static constexpr std::uint8_t kUntouched = 0xEE;
  static constexpr std::uint32_t kPage = 0x1000;

  struct Read {
    std::uint32_t address;
    std::uint32_t size;
    std::uint32_t answer = 0;
  };

  // One block: every read in `reads`, then a search from `first` to `last` for `pattern`.
  // Answers the reads' bytes and the search's finds in the log.
  std::vector<Bytes> readAndSearch(std::vector<Read>& reads, std::uint32_t first,
                                   std::uint32_t last, const std::string& pattern) {
    Bytes block(protocol::kBlockSize, 0);
    protocol::BlockWriter writer(block.data());
    for (Read& read : reads) {
      read.answer = *writer.appendReadAddress(read.address, read.size);
      std::memset(block.data() + read.answer, kUntouched, read.size);
    }
    // Must be the last record: a search ends the walk, and reads behind it would not be carried
    // out.
    writer.appendFindBytes(first, last, pattern.data(), static_cast<std::uint32_t>(pattern.size()));
    writer.finish();
    // Drops the start-up lines and earlier finds, so that callers can compare the whole file with
    // the finds of this search.
    DeleteFileA(kLogFile);
    EXPECT_EQ(session(block), 0u) << "a search ends the block with 0";
    std::vector<Bytes> answers;
    for (const Read& read : reads) {
      answers.emplace_back(block.begin() + read.answer, block.begin() + read.answer + read.size);
    }
    return answers;
  }

  static Bytes untouched(std::uint32_t size) { return Bytes(size, kUntouched); }
  static Bytes bytesAt(std::uint32_t address, std::uint32_t size) {
    const auto* at = address32::to<const std::uint8_t>(address);
    return Bytes(at, at + size);
  }
  // VirtualQuery reports on a page without touching it, so asking does not use up a guard.
  static DWORD protectionAt(std::uint32_t address) {
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(address32::to<const void>(address), &info, sizeof info);
    return info.Protect;
  }
  // The module prints addresses as signed decimals: 0x31000100 gives 822083840. The log is
  // compared as raw bytes, hence the CR LF.
  static std::string foundAt(std::uint32_t address) {
    return "value found at " + std::to_string(static_cast<std::int32_t>(address)) + "\r\n";
  }
};

struct ForbiddenPage {
  const char* name;
  DWORD protection;
};
void PrintTo(const ForbiddenPage& page, std::ostream* out) { *out << page.name; }

class PagesTheTestMade : public UntouchablePages,
                         public ::testing::WithParamInterface<ForbiddenPage> {};

// Three pages at a fixed low address: readable, the forbidden one, readable; the same text
// stands in each, so the search shows which pages it compared.
TEST_P(PagesTheTestMade, AreSkippedAndLeftAsTheyWere) {
  constexpr std::uint32_t kFirst = 0x31000000;
  // Null when the range is already in use, since a requested address is not moved elsewhere.
  auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(address32::to<void>(kFirst), 3 * kPage,
                                                        MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  const std::string pattern = "Tessel!";
  for (int page = 0; page < 3; ++page) {
    // The pages get 0x11, 0x22 and 0x33, so an answer shows which page it came from. This has to
    // happen before VirtualProtect, because a later write would fault or trip the guard.
    std::memset(pages + page * kPage, 0x11 * (page + 1), kPage);
    std::memcpy(pages + page * kPage + 0x100, pattern.data(), pattern.size());
  }
  const std::uint32_t forbidden = kFirst + kPage, after = kFirst + 2 * kPage;
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + kPage, kPage, GetParam().protection, &old));

  // Takes each page alone, the last four bytes of the forbidden one, and ranges that cross its
  // border from either side. The read at forbidden - 4 has four readable bytes and four forbidden
  // ones, and none of the eight may be answered.
  std::vector<Read> reads = {{kFirst, 8},        {forbidden, 8}, {forbidden + kPage - 4, 4},
                             {forbidden - 4, 8}, {after, 8},     {after - 2, 4}};
  const auto answers = readAndSearch(reads, kFirst, after + kPage - 1, pattern);

  EXPECT_EQ(answers[0], Bytes(8, 0x11));
  EXPECT_EQ(answers[1], untouched(8));
  EXPECT_EQ(answers[2], untouched(4));
  EXPECT_EQ(answers[3], untouched(8)) << "a range that starts readable and ends forbidden";
  EXPECT_EQ(answers[4], Bytes(8, 0x33));
  EXPECT_EQ(answers[5], untouched(4)) << "a range that starts forbidden";
  EXPECT_EQ(fileBytes(kLogFile), foundAt(kFirst + 0x100) + foundAt(after + 0x100));
  // The system clears PAGE_GUARD when a guard page is touched, so the unchanged value shows that
  // neither the reads nor the search did so.
  EXPECT_EQ(protectionAt(forbidden), GetParam().protection) << "the page is as the test made it";

  ASSERT_TRUE(VirtualProtect(pages + kPage, kPage, PAGE_READWRITE, &old));
  EXPECT_EQ(pages[kPage], 0x22) << "nothing was written to it";
  VirtualFree(pages, 0, MEM_RELEASE);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tessel, PagesTheTestMade,
                         ::testing::Values(ForbiddenPage{"GuardPage", PAGE_READWRITE | PAGE_GUARD},
                                           ForbiddenPage{"NoAccessPage", PAGE_NOACCESS}),
                         [](const auto& param) { return std::string(param.param.name); });

// A thread of the host waiting with its stack's guard page in place, as every host thread does.
class WaitingThread {
 public:
  WaitingThread() {
    // The flag makes the size a reservation; without it, that much stack would be committed at the
    // start.
    thread_ = CreateThread(nullptr, kStackReserve, &WaitingThread::run, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    WaitForSingleObject(found_, 10000);
  }
  // go_ comes first, as the thread waits for it without a limit. The handles are closed after the
  // wait for the thread, which uses both events. Setting go_ again after recurseDeepAndEnd()
  // changes nothing, because the event stays set.
  ~WaitingThread() {
    SetEvent(go_);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(found_);
    CloseHandle(go_);
  }
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;

  // The guard page of the thread's stack; 0 when none was found below 4 GiB.
  std::uint32_t guardPage() const { return guard_; }
  // Lets the thread use its stack down to the page above the guard and end; true when it came
  // back from there.
  bool recurseDeepAndEnd() {
    SetEvent(go_);
    if (WaitForSingleObject(thread_, 20000) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeThread(thread_, &code);
    return code == kCameBack;
  }

 private:
  static constexpr SIZE_T kStackReserve = 1 << 20;
  static constexpr DWORD kCameBack = 77;

  static DWORD WINAPI run(LPVOID self) { return static_cast<WaitingThread*>(self)->work(); }

  DWORD work() {
    int onTheStack = 0;
    MEMORY_BASIC_INFORMATION stack = {};
    VirtualQuery(&onTheStack, &stack, sizeof stack);
    const auto base = reinterpret_cast<std::uintptr_t>(stack.AllocationBase);
    // Goes upwards from the lowest address of the stack's reservation, one region at a time. It
    // stops at the first guard page, or with guard_ still 0 when the query fails or the next
    // region belongs to another allocation.
    for (std::uintptr_t at = base;;) {
      MEMORY_BASIC_INFORMATION run = {};
      if (VirtualQuery(reinterpret_cast<const void*>(at), &run, sizeof run) != sizeof run ||
          reinterpret_cast<std::uintptr_t>(run.AllocationBase) != base) {
        break;
      }
      // Requests carry 32-bit addresses, so a guard page above 4 GiB could not be asked for.
      if ((run.Protect & PAGE_GUARD) != 0 && at <= 0xFFFFFFFFu) {
        guard_ = static_cast<std::uint32_t>(at);
        break;
      }
      at += run.RegionSize;
    }
    // Set whether or not a guard page was found, and only after guard_ has its final value, so the
    // constructor can return and guardPage() can be read.
    SetEvent(found_);
    WaitForSingleObject(go_, INFINITE);
    if (guard_ == 0) return 0;
    // With the guard page at 0x10000 the floor is 0x12000, and the recursion stops at the first
    // frame that begins at or below 0x13000.
    return descend(guard_ + 2 * 0x1000) ? kCameBack : 0;
  }

  // Frames of 4 KiB until the stack reaches `floor`; on a system whose stacks grow through their
  // guard page, that needs the guard still armed.
  static bool descend(std::uintptr_t floor) {
    volatile std::uint8_t frame[4096];
    frame[0] = 1;
    if (reinterpret_cast<std::uintptr_t>(&frame[0]) <= floor + sizeof frame) return frame[0] == 1;
    // Reading the frame after the call keeps it in use until the deeper ones return, so the call
    // cannot become a jump that reuses the same stack.
    return descend(floor) && frame[0] == 1;
  }

  HANDLE thread_ = nullptr;
  // Manual-reset and not set at first. Both events exist before the constructor's body starts the
  // thread, because member initialisers run first.
  HANDLE found_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint32_t guard_ = 0;
};

TEST_F(UntouchablePages, AThreadStacksGuardPageStaysArmed) {
  WaitingThread thread;
  const std::uint32_t guard = thread.guardPage();
  ASSERT_NE(guard, 0u) << "the thread's stack must have a guard page below 4 GiB";
  const std::uint32_t above = guard + kPage;
  const std::string pattern = "stack!";
  // The page above the guard is committed stack that the waiting thread does not use.
  std::memcpy(address32::to<void>(above + 0x40), pattern.data(), pattern.size());

  std::vector<Read> reads = {{guard, 8}, {guard + kPage - 4, 4}, {above - 4, 8}, {above, 16}};
  // Starts one page below the guard and runs to the end of the page above it, so the search has to
  // get past the guard page to reach the text.
  const auto answers = readAndSearch(reads, guard - kPage, above + kPage - 1, pattern);

  EXPECT_EQ(answers[0], untouched(8));
  EXPECT_EQ(answers[1], untouched(4));
  EXPECT_EQ(answers[2], untouched(8));
  // The test did not set these 16 bytes, so the expected value is read from the stack itself,
  // which the waiting thread leaves unchanged.
  EXPECT_EQ(answers[3], bytesAt(above, 16));
  EXPECT_EQ(fileBytes(kLogFile), foundAt(above + 0x40));
  EXPECT_NE(protectionAt(guard) & PAGE_GUARD, 0u) << "the guard page is still armed";
  // Comes last because it lets the thread run to its end, and the checks above need its stack as
  // it was.
  EXPECT_TRUE(thread.recurseDeepAndEnd()) << "the thread used its stack down to the guard";
}

}  // namespace
}  // namespace tessel::testing
