/*
 * Pins the exact text the startup helpers return, trailing spaces and the lone carriage return
 * included, so a change of wording, spacing or line break fails here.
 */
#include "director/startup.h"

#include <gtest/gtest.h>

namespace director {
namespace {

TEST(Startup, Captions) {
  DirectorValues values;
  EXPECT_EQ(startupCaption(values, true), "Skyvane 1.6 b - Menu ");
  EXPECT_EQ(
      startupCaption(values, false),
      "Skyvane 1.6 b - Error (skyvane.exe run not in the FS-directory or fs9.exe not found) ");
}

TEST(Startup, FailureTextNamesTheCallAndTheCode) {
  EXPECT_EQ(failureText("GlobalAddAtomA", 8), "GlobalAddAtomA() fehlgeschlagen\rFehlercode: 8");
}

}  // namespace
}  // namespace director
