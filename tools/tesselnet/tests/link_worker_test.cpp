// The link worker against the fake link: what waits goes in as few calls as fit, each request
// gets its own answers, order holds across writes, a refused block is never sent again, and a
// withdrawn request costs the others nothing.
#include "tools/tesselnet/link_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "link/protocol/request_block.h"
#include "link/tesselclient/tessel_client.h"
#include "tools/tesselnet/tests/fake_link.h"

namespace tesselnet {
namespace {

using namespace std::chrono_literals;

// The worker with its results run on the test's thread as they come; a first call hangs the
// link, so that everything a test queues next waits together.
class HeldWorker {
 public:
  explicit HeldWorker(bool coalesce = true)
      : worker_(
            link_, [this](std::function<void()> done) { post(std::move(done)); },
            [](const LinkResult&, const CallTimes&) {}, coalesce) {}
  ~HeldWorker() {
    link_.resume();
    worker_.stop();
  }

  FakeLink& link() { return link_; }
  LinkWorker& worker() { return worker_; }

  // Hangs the link on a call of its own, which returns once `release` is called.
  void hold() {
    link_.stall(60s);
    submitRead(0x0100, 1);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (link_.calls() == 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(link_.calls(), 1);
  }
  void release() { link_.resume(); }

  // Queues a read; its result lands in results() under the returned ticket.
  LinkWorker::Ticket submitRead(std::uint32_t offset, std::uint32_t size) {
    auto work = std::make_shared<LinkWork>();
    work->reads.add(offset, size);
    return submit(work);
  }
  LinkWorker::Ticket submitWrite(std::uint32_t offset, std::vector<std::uint8_t> bytes) {
    auto work = std::make_shared<LinkWork>();
    work->writes.push_back({offset, std::move(bytes)});
    return submit(work);
  }

  struct Result {
    int code = -1;
    std::vector<std::uint8_t> bytes;
  };
  // Waits until `count` results have come (the holding call's among them).
  std::map<LinkWorker::Ticket, Result> results(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(arrived_.wait_for(lock, 10s, [&] { return results_.size() >= count; }))
        << results_.size() << " results of " << count;
    return results_;
  }

 private:
  LinkWorker::Ticket submit(std::shared_ptr<LinkWork> work) {
    std::lock_guard lock(mutex_);
    const LinkWorker::Ticket ticket = worker_.submit(
        work, [this, work, ticket = nextTicket_](const LinkResult& result, const CallTimes&,
                                                 std::chrono::steady_clock::time_point) {
          const auto bytes = work->reads.bytes();
          results_[ticket] = {result.code, {bytes.begin(), bytes.end()}};
        });
    EXPECT_EQ(ticket, nextTicket_);
    return nextTicket_++;
  }
  // The io thread's queue, run at once.
  void post(std::function<void()> done) {
    std::lock_guard lock(mutex_);
    done();
    arrived_.notify_all();
  }

  FakeLink link_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<LinkWorker::Ticket, Result> results_;
  LinkWorker::Ticket nextTicket_ = 1;
  LinkWorker worker_;
};

std::vector<std::uint8_t> bytesOf(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

TEST(LinkWorker, WhatWaitsGoesInOneCallAndEachRequestGetsItsOwnValues) {
  HeldWorker held;
  constexpr int kClients = 16;
  std::map<LinkWorker::Ticket, std::uint32_t> offsets;
  for (int i = 0; i < kClients; ++i) {
    const std::uint32_t offset = 0x2000 + 4 * static_cast<std::uint32_t>(i);
    held.link().setBytes(offset, bytesOf(1000 + static_cast<std::uint32_t>(i)));
  }
  held.hold();
  for (int i = 0; i < kClients; ++i) {
    const std::uint32_t offset = 0x2000 + 4 * static_cast<std::uint32_t>(i);
    offsets[held.submitRead(offset, 4)] = offset;
  }
  held.release();
  const auto results = held.results(kClients + 1);
  for (const auto& [ticket, offset] : offsets) {
    EXPECT_EQ(results.at(ticket).code, TESSEL_OK);
    EXPECT_EQ(results.at(ticket).bytes, bytesOf(1000 + (offset - 0x2000) / 4))
        << "the read at " << offset << " got another request's value";
  }
  const auto blocks = held.link().blocks();
  ASSERT_EQ(blocks.size(), 2u) << "the waiting reads were not gathered into one call";
  ASSERT_EQ(blocks[1].size(), static_cast<std::size_t>(kClients));
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(blocks[1][static_cast<std::size_t>(i)].offset, 0x2000u + 4 * i) << "out of order";
  }
}

TEST(LinkWorker, AWriteBetweenTwoReadsIsSeenByTheSecondAndNotTheFirst) {
  HeldWorker held;
  held.link().setBytes(0x0574, bytesOf(100));
  held.hold();
  const auto before = held.submitRead(0x0574, 4);
  const auto write = held.submitWrite(0x0574, bytesOf(200));
  const auto after = held.submitRead(0x0574, 4);
  held.release();
  const auto results = held.results(4);
  EXPECT_EQ(results.at(before).bytes, bytesOf(100));
  EXPECT_EQ(results.at(write).code, TESSEL_OK);
  EXPECT_EQ(results.at(after).bytes, bytesOf(200));
  const auto blocks = held.link().blocks();
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks[1].size(), 3u);
  EXPECT_FALSE(blocks[1][0].write);
  EXPECT_TRUE(blocks[1][1].write);
  EXPECT_FALSE(blocks[1][2].write);
}

TEST(LinkWorker, AFullBlockSpillsIntoTheNextCallInOrder) {
  HeldWorker held;
  // Two of these fit one block; the third does not.
  constexpr std::uint32_t kLarge = protocol::kFillLimit / 3;
  held.hold();
  const auto first = held.submitRead(0x10000, kLarge);
  const auto second = held.submitRead(0x20000, kLarge);
  const auto third = held.submitRead(0x30000, kLarge);
  const auto small = held.submitRead(0x0574, 4);
  held.release();
  const auto results = held.results(5);
  for (const auto ticket : {first, second, third, small}) EXPECT_EQ(results.at(ticket).code, 0);
  const auto blocks = held.link().blocks();
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_EQ(blocks[1].size(), 2u);
  EXPECT_EQ(blocks[1][1].offset, 0x20000u);
  // The small read fits beside the first two, but does not overtake the third.
  ASSERT_EQ(blocks[2].size(), 2u);
  EXPECT_EQ(blocks[2][0].offset, 0x30000u);
  EXPECT_EQ(blocks[2][1].offset, 0x0574u);
}

TEST(LinkWorker, ARefusedBlockFailsEveryRequestInItAndNothingIsSentAgain) {
  HeldWorker held;
  held.link().refuseOffset(0x7777);
  held.hold();
  const auto first = held.submitWrite(0x0578, bytesOf(5));
  const auto refused = held.submitRead(0x7777, 4);
  const auto second = held.submitWrite(0x057C, bytesOf(6));
  held.release();
  const auto results = held.results(4);
  for (const auto ticket : {first, refused, second}) {
    EXPECT_EQ(results.at(ticket).code, TESSEL_ERR_REFUSED) << "request " << ticket;
  }
  // The server carried out the write before the record it stopped at, and only once.
  const auto writes = held.link().writes();
  ASSERT_EQ(writes.size(), 1u) << "a write of the refused block was sent again";
  EXPECT_EQ(writes[0].offset, 0x0578u);
  EXPECT_EQ(held.link().blocks().size(), 2u);
}

TEST(LinkWorker, AWithdrawnRequestIsLeftOutOfTheNextBlock) {
  HeldWorker held;
  held.hold();
  const auto kept = held.submitRead(0x0574, 4);
  const auto gone = held.submitRead(0x0580, 4);
  const auto alsoKept = held.submitRead(0x0588, 4);
  EXPECT_TRUE(held.worker().withdraw(gone));
  held.release();
  const auto results = held.results(3);
  EXPECT_TRUE(results.contains(kept));
  EXPECT_TRUE(results.contains(alsoKept));
  EXPECT_FALSE(results.contains(gone)) << "a withdrawn request was answered";
  const auto blocks = held.link().blocks();
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks[1].size(), 2u);
  EXPECT_EQ(blocks[1][1].offset, 0x0588u);
}

TEST(LinkWorker, OneCallPerRequestWhenAskedTo) {
  HeldWorker held(false);
  held.hold();
  for (std::uint32_t offset : {0x0574u, 0x0580u, 0x0588u}) held.submitRead(offset, 4);
  held.release();
  held.results(4);
  const auto blocks = held.link().blocks();
  ASSERT_EQ(blocks.size(), 4u);
  for (const auto& block : blocks) EXPECT_EQ(block.size(), 1u);
}

// What an answer takes to make is made on the worker, from the call's result, before that
// result is posted; one that throws leaves its result to come all the same.
TEST(LinkWorker, AnswersAreMadeOnTheWorkerBeforeTheirResultsArePosted) {
  FakeLink link;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::function<void()>> posted;
  LinkWorker worker(
      link,
      [&](std::function<void()> done) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(done));
        arrived.notify_all();
      },
      [](const LinkResult&, const CallTimes&) {});
  link.setBytes(0x2000, bytesOf(1234));
  const auto readWork = [] {
    auto work = std::make_shared<LinkWork>();
    work->reads.add(0x2000, 4);
    return work;
  };
  const auto work = readWork();
  std::thread::id preparedOn;
  std::vector<std::uint8_t> prepared;
  std::vector<bool> preparedFirst;
  worker.submit(
      work,
      [&](const LinkResult&, const CallTimes&, std::chrono::steady_clock::time_point) {
        preparedFirst.push_back(!prepared.empty());
      },
      [&](const LinkResult& result) {
        preparedOn = std::this_thread::get_id();
        if (result.code == TESSEL_OK)
          prepared.assign(work->reads.bytes().begin(), work->reads.bytes().end());
      });
  int afterAThrow = 0;
  worker.submit(
      readWork(),
      [&](const LinkResult&, const CallTimes&, std::chrono::steady_clock::time_point) {
        ++afterAThrow;
      },
      [](const LinkResult&) { throw std::runtime_error("no memory for the answer"); });
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (preparedFirst.empty() || afterAThrow == 0) {
    std::vector<std::function<void()>> due;
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(arrived.wait_until(lock, end, [&] { return !posted.empty(); }));
      due.swap(posted);
    }
    for (const auto& done : due) done();
  }
  worker.stop();
  EXPECT_NE(preparedOn, std::this_thread::get_id()) << "made where the results are posted";
  EXPECT_EQ(prepared, bytesOf(1234));
  EXPECT_EQ(preparedFirst, std::vector<bool>{true});
  EXPECT_EQ(afterAThrow, 1);
}

}  // namespace
}  // namespace tesselnet
