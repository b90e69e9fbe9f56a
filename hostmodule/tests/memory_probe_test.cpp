/*
 * Checks MemoryProbe against scripted page lists, so the outcome does not depend on the memory of
 * the test process. ListedPages answers from a fixed list and counts the questions, which lets a
 * test tell a remembered answer from a fresh one. A table of ranges covers where a range starts
 * and ends against the runs. Separate tests cover forgetting, more runs than the probe can keep,
 * and an answer that misses the address.
 */
#include "hostmodule/memory_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostmodule::testing {
namespace {

// The system's answers as a list of runs; every question is counted.
class ListedPages : public PageQuery {
 public:
  explicit ListedPages(std::vector<PageRun> runs) : runs_(std::move(runs)) {}
  bool runAt(std::uint64_t address, PageRun& run) override {
    ++questions;
    for (const PageRun& listed : runs_) {
      if (address >= listed.base && address < listed.base + listed.size) {
        run = listed;
        return true;
      }
    }
    return false;
  }
  int questions = 0;

 private:
  std::vector<PageRun> runs_;
};

constexpr bool R = true, W = true, N = false;

// 0x10000: read-write, 0x12000: read-only, 0x13000: a guard or no-access page (neither
// readable nor writable), 0x14000: read-write again; nothing from 0x15000 on.
std::vector<PageRun> stackLike() {
  return {{0x10000, 0x2000, R, W},
          {0x12000, 0x1000, R, N},
          {0x13000, 0x1000, N, N},
          {0x14000, 0x1000, R, W}};
}

struct RangeCase {
  const char* name;
  std::uint32_t address;
  std::uint32_t size;
  bool readable;
  bool writable;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RangeCase; without it a failure prints the raw bytes.
void PrintTo(const RangeCase& range, std::ostream* out) { *out << range.name; }

class ProbeRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ProbeRanges, AcceptsOnlyWhatEveryPageAllows) {
  const RangeCase& c = GetParam();
  ListedPages pages(stackLike());
  MemoryProbe probe(pages);
  EXPECT_EQ(probe.readable(c.address, c.size), c.readable);
  EXPECT_EQ(probe.writable(c.address, c.size), c.writable);
}

// AcrossTwoRuns ends at 0x11FFC + 8 = 0x12004, four bytes into the read-only run, so it is
// readable but not writable. EmptyRange lies on the guard page and still passes, because size 0 is
// accepted before any page is looked up. WrapsPastTheTop would end at 0x100000004, above the
// 32-bit limit.
INSTANTIATE_TEST_SUITE_P(Ranges, ProbeRanges,
                         ::testing::Values(RangeCase{"InsideOneRun", 0x10010, 8, R, W},
                                           RangeCase{"AcrossTwoRuns", 0x11FFC, 8, R, N},
                                           RangeCase{"WholeReadWriteRun", 0x10000, 0x2000, R, W},
                                           RangeCase{"LastByteBeforeTheGuard", 0x12FFF, 1, R, N},
                                           RangeCase{"EndsInTheGuard", 0x12FF0, 0x20, N, N},
                                           RangeCase{"OnTheGuard", 0x13000, 4, N, N},
                                           RangeCase{"StartsInTheGuard", 0x13FFC, 8, N, N},
                                           RangeCase{"BeyondEveryRun", 0x15000, 4, N, N},
                                           RangeCase{"EndsBeyondEveryRun", 0x14FFC, 8, N, N},
                                           RangeCase{"EmptyRange", 0x13000, 0, R, W},
                                           RangeCase{"AddressZero", 0, 4, N, N},
                                           RangeCase{"WrapsPastTheTop", 0xFFFFFFFC, 8, N, N}),
                         [](const ::testing::TestParamInfo<RangeCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(MemoryProbe, RemembersWhatTheSystemSaidWhileABlockIsProcessed) {
  ListedPages pages(stackLike());
  MemoryProbe probe(pages);
  probe.startRemembering();
  // The last read-write probe ends at 0x10000 + 800 = 0x10320, so neither series leaves its run.
  // Alternating between the two makes the probe search beyond the run it used last.
  for (std::uint32_t i = 0; i < 100; ++i) {
    EXPECT_TRUE(probe.readable(0x10000 + 8 * i, 8));
    EXPECT_TRUE(probe.readable(0x12000 + 8 * i, 8));
  }
  // A refusal is remembered too: the first probe here asks the third question, the second asks
  // none.
  EXPECT_FALSE(probe.readable(0x13000, 4));
  EXPECT_FALSE(probe.readable(0x13004, 4));
  EXPECT_EQ(pages.questions, 3) << "one question for each run";

  probe.forget();
  EXPECT_TRUE(probe.readable(0x10000, 8));
  EXPECT_EQ(pages.questions, 4) << "asked again after forgetting";

  probe.stopRemembering();
  EXPECT_TRUE(probe.readable(0x10000, 8));
  EXPECT_TRUE(probe.readable(0x10000, 8));
  EXPECT_EQ(pages.questions, 6) << "outside a block every probe asks";
}

TEST(MemoryProbe, MoreRunsThanItRemembersStillAnswerRight) {
  std::vector<PageRun> runs;
  // Twenty runs visited in turn overflow the eight remembered ones, so each run has been replaced
  // before its next visit. Neighbours differ in readability, so an answer taken from the wrong
  // slot would show.
  for (std::uint32_t i = 0; i < 20; ++i)
    runs.push_back({0x100000 + 0x1000ull * i, 0x1000, i % 2 == 0, N});
  ListedPages pages(runs);
  MemoryProbe probe(pages);
  probe.startRemembering();
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t i = 0; i < 20; ++i) {
      EXPECT_EQ(probe.readable(0x100000 + 0x1000 * i + 0x10, 4), i % 2 == 0) << "run " << i;
    }
  }
}

// A system that answers with a run not holding the address asked for is not believed.
class MisplacedPages : public PageQuery {
 public:
  bool runAt(std::uint64_t, PageRun& run) override {
    run = {0x50000, 0x1000, R, W};
    return true;
  }
};

TEST(MemoryProbe, ARunThatDoesNotHoldTheAddressIsNoAnswer) {
  MisplacedPages pages;
  MemoryProbe probe(pages);
  // If the misplaced run were believed, the walk would go back to 0x51000, below the range, and
  // never reach its end.
  EXPECT_FALSE(probe.readable(0x60000, 4));
  EXPECT_TRUE(probe.readable(0x50000, 4));
}

}  // namespace
}  // namespace hostmodule::testing
