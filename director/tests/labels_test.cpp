/*
 * Checks how the label language is chosen and which texts follow from it. The language comes from
 * the words of a lesson file: certain German verbs select German, anything else English. The label
 * tests then compare texts byte for byte, including their spaces.
 */
#include "director/labels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace director {
namespace {

TEST(Labels, LanguageFromTheLessonText) {
  struct Case {
    const char* text;
    LabelLanguage language;
  };
  // Upper and lower case do not matter, and a match inside a longer word is enough, as in
  // "fliegende". A word broken by a space does not match.
  const Case cases[] = {
      {"", LabelLanguage::English},
      {"Lesson 1\r\nTake off and climb.\r\n", LabelLanguage::English},
      {"Lektion 1\r\nJetzt das Steuerhorn leicht zIeHen.\r\n", LabelLanguage::German},
      {"Die fliegende Maschine\r", LabelLanguage::German},
      {"first line\rFLIEGEN\r", LabelLanguage::German},
      {"FLIEG EN ZIEH EN", LabelLanguage::English},
  };
  for (const Case& c : cases) EXPECT_EQ(languageOfLessonText(c.text), c.language) << c.text;
}

TEST(Labels, MissingLessonFileGivesEnglish) {
  EXPECT_EQ(decideLabelLanguage("no such folder/lesson 1.msg"), LabelLanguage::English);
  const std::string path = testing::TempDir() + "lesson_test.msg";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read. Binary mode keeps the \r\n as written.
  std::ofstream(path, std::ios::binary) << "Lektion\r\nziehen Sie\r\n";
  EXPECT_EQ(decideLabelLanguage(path), LabelLanguage::German);
  std::remove(path.c_str());
}

TEST(Labels, TextsAreAnsiBytesWithTheirSpaces) {
  const LabelTexts& en = labelTexts(LabelLanguage::English);
  const LabelTexts& de = labelTexts(LabelLanguage::German);
  EXPECT_STREQ(en.fieldLabel[2], "height of the camera over ground  [m]");
  EXPECT_STREQ(en.fieldLabel[6], "height of the camera to the airplane  [m]");
  EXPECT_STREQ(en.text10Tooltip, "0 - [-]10.000 m (negative sign =  left in the fly direction)");
  EXPECT_STREQ(en.check[2], "  Camera fixed, mouse-controlled (all views)");
  EXPECT_STREQ(de.check[2], "  Kamera fest, mausgesteuert (alle Ansichten) ");
  // "Höhe für den Übergang zur Ansicht Flug [m]": one byte per umlaut.
  const std::string label4 = de.fieldLabel[3];
  // In UTF-8 the three umlauts would take two bytes each, making 45.
  EXPECT_EQ(label4.size(), 42u);
  EXPECT_EQ(static_cast<unsigned char>(label4[1]), 0xF6);
  EXPECT_EQ(static_cast<unsigned char>(label4[6]), 0xFC);
  EXPECT_EQ(static_cast<unsigned char>(label4[13]), 0xDC);
  EXPECT_STREQ(de.frame1, "Ansicht Flughafen");
  EXPECT_STREQ(de.frame2, "Ansicht Landeanflug");
  EXPECT_STREQ(de.frame3, "Ansicht Flug");
  EXPECT_STREQ(en.frame3, "Fly-by view");
}

}  // namespace
}  // namespace director
