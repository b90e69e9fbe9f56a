// The real path: a client in a process of its own creates the named block and its atom and
// sends the call message to Tessel.dll, loaded by the test program acting as the host.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/server/tests/block_bytes.h"
#include "link/server/tests/tessel_host_fixture.h"

namespace tessel::testing {
namespace {

constexpr DWORD kClientTimeoutMs = 60000;

// The handles this process holds, from the system's handle table (GetProcessHandleCount
// answers 0 under wine; the table is what both systems fill).
DWORD handleCount() {
  struct Entry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT value;
    void* object;
    ULONG access;
  };
  struct Table {
    ULONG count;
    Entry entries[1];
  };
  using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  std::vector<std::uint8_t> buffer(1 << 20);
  ULONG length = 0;
  LONG status;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &length)) == kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return 0;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  const auto self = static_cast<USHORT>(GetCurrentProcessId());
  DWORD count = 0;
  for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].processId == self ? 1 : 0;
  return count;
}

class CrossProcess : public TesselHost {
 protected:
  void SetUp() override {
    TesselHost::SetUp();
    module_ = load();
    ASSERT_NE(module_, nullptr);
  }

  // One session of the client with `block`; answers the message result and the block after.
  std::uint32_t session(Bytes& block) {
    const std::string in = "tessel_client_in.bin", out = "tessel_client_out.bin";
    DeleteFileA(out.c_str());
    EXPECT_TRUE(writeFileBytes(in, block.data(), block.size()));
    EXPECT_EQ(runWhilePumping("tessel_test_client.exe session " + in + " " + out, kClientTimeoutMs),
              0u);
    const std::string answer = fileBytes(out.c_str());
    if (answer.size() != 4 + block.size()) {
      ADD_FAILURE() << "the client wrote " << answer.size() << " bytes";
      return ~0u;
    }
    std::memcpy(block.data(), answer.data() + 4, block.size());
    return protocol::loadU32(reinterpret_cast<const std::uint8_t*>(answer.data()));
  }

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
    std::memcpy(block.data() + at, before.data() + at, size);
  }
  EXPECT_EQ(block, before);

  std::vector<std::string> events;
  for (const auto& call : host_.callsNamed("sendHostEvent")) events.push_back(call.text());
  const std::vector<std::string> expected = {
      "sendHostEvent(65580, 0)",  // 7 differs from token 103's 3
      "sendHostEvent(66463, 1)", "sendHostEvent(66464, 1)", "sendHostEvent(66466, 0)",
      "sendHostEvent(66468, 0)", "sendHostEvent(66472, 0)", "sendHostEvent(66478, 0)",
      "sendHostEvent(66474, 0)", "sendHostEvent(66476, 1)",
  };
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(host_.callsNamed("lookupTokenVar").empty());
}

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
  EXPECT_EQ(protocol::loadU32(block.data() + unknownAt + 16), 0u) << "not carried out";
}

TEST_F(CrossProcess, TenThousandSessionsLeaveNoHandleAndNoAtom) {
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
  EXPECT_EQ(GlobalFindAtomA(protocol::blockName(clientId).c_str()), 0);
}

}  // namespace
}  // namespace tessel::testing
