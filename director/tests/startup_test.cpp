#include "director/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace director {
namespace {

class RecordingWindows final : public DirectorWindows {
 public:
  void setTimerEnabled(int timer, bool enabled) override {
    log.push_back((enabled ? "on " : "off ") + std::to_string(timer));
  }
  void setTimerInterval(int timer, std::uint32_t ms) override {
    log.push_back("interval " + std::to_string(timer) + " " + std::to_string(ms));
  }
  void closeBackdrop() override { log.push_back("close backdrop"); }
  void closeMainWindow() override { log.push_back("close main"); }
  void endProgram() override { log.push_back("end"); }
  std::vector<std::string> log;
};

TEST(Startup, Captions) {
  DirectorValues values;
  EXPECT_EQ(startupCaption(values, true), "Skyvane 1.6 b - Menu ");
  EXPECT_EQ(
      startupCaption(values, false),
      "Skyvane 1.6 b - Error (skyvane.exe run not in the FS-directory or fs9.exe not found) ");
}

TEST(Startup, LinkLossWithTheHostThereOnlyProbesAgain) {
  DirectorValues values;
  values.hostPresent = true;
  RecordingWindows windows;
  handleLinkLoss(values, windows);
  EXPECT_EQ(windows.log, (std::vector<std::string>{"off 1", "off 2", "off 3", "off 4", "on 5"}));
  EXPECT_FALSE(values.shutdownPending);
}

TEST(Startup, LinkLossWithTheHostGoneClosesAndEndsLater) {
  DirectorValues values;
  RecordingWindows windows;
  handleLinkLoss(values, windows);
  const std::vector<std::string> expected = {
      "off 1", "off 2", "off 3", "off 4", "on 5",  "close backdrop",  "close main", "off 1",
      "off 2", "off 3", "off 4", "off 5", "off 6", "interval 6 5000", "on 6"};
  EXPECT_EQ(windows.log, expected);
  EXPECT_TRUE(values.shutdownPending);
  windows.log.clear();
  EXPECT_TRUE(endIfShutdownPending(values, windows));
  EXPECT_EQ(windows.log, std::vector<std::string>{"end"});
}

TEST(Startup, Timer6WithoutShutdownBelongsToTheHostActivation) {
  DirectorValues values;
  RecordingWindows windows;
  EXPECT_FALSE(endIfShutdownPending(values, windows));
  EXPECT_TRUE(windows.log.empty());
}

}  // namespace
}  // namespace director

namespace director {
namespace {

TEST(Startup, FailureTextNamesTheCallAndTheCode) {
  EXPECT_EQ(failureText("GlobalAddAtomA", 8), "GlobalAddAtomA() fehlgeschlagen\rFehlercode: 8");
}

}  // namespace
}  // namespace director
