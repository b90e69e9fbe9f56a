// TesselClient's exports when memory runs out: the C API is compiled in, with this program's
// operator new, which can be told to fail. No exception may leave an export, and a call that
// fails leaves nothing half done: no session registered, no record half queued.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "link/protocol/byte_order.h"
#include "link/protocol/request_block.h"
#include "link/tesselclient/tessel_client.h"
#include "link/tesselclient/tests/test_support_win.h"

namespace {

// Counts down the allocations of the thread that armed it: at 1, the next one fails. Other
// threads (the test server's) allocate as usual.
thread_local long allocationsUntilFailure = 0;

}  // namespace

// The runtime's operator delete frees with free().
void* operator new(std::size_t size) {
  if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

namespace {

using tesselclient_test::blockAtomsOfThisProcess;
using tesselclient_test::TestServer;

// Within its scope, the `n`-th allocation of this thread fails.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) { allocationsUntilFailure = n; }
  ~FailingAllocation() { allocationsUntilFailure = 0; }
};

// Answers each read with its offset and notes the offsets of the reads it received.
class ReadServer {
 public:
  ReadServer()
      : server_([this](std::uint8_t* block) -> LRESULT {
          protocol::BlockWalker walker(block, protocol::kBlockSize);
          protocol::RecordView record;
          while (walker.next(record) == protocol::WalkStep::Record) {
            if (record.type != static_cast<std::uint32_t>(protocol::RequestType::ReadOffset)) {
              continue;
            }
            received.push_back(record.words[0]);
            protocol::storeU32(block + record.variablePosition, record.words[0]);
          }
          return protocol::kResultDone;
        }) {}
  // Filled on the server's thread while a client waits in its call.
  std::vector<std::uint32_t> received;

 private:
  TestServer server_;
};

TEST(TesselClientOutOfMemory, AnOpenThatFailsLeavesNoSession) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  ReadServer server;
  const int atomsBefore = blockAtomsOfThisProcess();
  int failed = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 1000) << "tessel_open never succeeded";
    TesselSession session = 77;
    int code;
    {
      FailingAllocation failing(n);
      code = tessel_open(&session);
    }
    if (code == TESSEL_OK) {
      EXPECT_EQ(tessel_close(session), TESSEL_OK);
      break;
    }
    ++failed;
    EXPECT_EQ(code, TESSEL_ERR_SYSTEM) << "allocation " << n;
    EXPECT_EQ(session, 0u) << "allocation " << n;
    EXPECT_EQ(blockAtomsOfThisProcess(), atomsBefore) << "a block outlived the failed open";
  }
  EXPECT_GT(failed, 0) << "opening allocates nothing: nothing was tried";
  EXPECT_EQ(blockAtomsOfThisProcess(), atomsBefore);
}

TEST(TesselClientOutOfMemory, ARecordThatCouldNotBeQueuedIsNotInTheBlock) {
  ASSERT_EQ(FindWindowA("Tessel", nullptr), nullptr) << "a Tessel window of another program";
  ReadServer server;
  TesselSession session = 0;
  ASSERT_EQ(tessel_open(&session), TESSEL_OK);
  constexpr std::uint32_t kFirstOffset = 0x1000;
  std::vector<std::int32_t> values(40, -1);
  std::vector<std::uint32_t> queued;
  int refused = 0;
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    int code;
    {
      FailingAllocation failing(1);
      code = tessel_queue_read(session, kFirstOffset + i, 4, &values[i]);
    }
    if (code != TESSEL_OK) {
      EXPECT_EQ(code, TESSEL_ERR_SYSTEM);
      ++refused;
      code = tessel_queue_read(session, kFirstOffset + i, 4, &values[i]);
    }
    ASSERT_EQ(code, TESSEL_OK) << "read " << i;
    queued.push_back(kFirstOffset + i);
  }
  EXPECT_GT(refused, 0) << "queueing allocates nothing: nothing was tried";
  ASSERT_EQ(tessel_process(session), TESSEL_OK);
  EXPECT_EQ(server.received, queued) << "the block holds a read that was refused";
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], static_cast<std::int32_t>(kFirstOffset + i)) << "read " << i;
  }
  EXPECT_EQ(tessel_close(session), TESSEL_OK);
}

}  // namespace
