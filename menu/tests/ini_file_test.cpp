/*
 * Pins down the ini grammar, number parsing and text helpers with tables and single calls. The ini
 * rows parse a text and read one key, with a fallback that no row has as a value, so an absent key
 * and an empty value stay apart. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "menu/ansi_text.h"
#include "menu/ini_file.h"

namespace quillbar {
namespace {

TEST(IniFile, Grammar) {
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    const char* expected;  // "<none>" is the fallback
  };
  const Case cases[] = {
      {"LF", "[A]\nk=1\nm=2\n", "A", "m", "2"},
      {"CR alone", "[A]\rk=1\rm=2", "A", "m", "2"},
      {"CRLF, no empty key", "[A]\r\nk=1\r\nm=2\r\n", "A", "m", "2"},
      {"CRLF keeps no CR in the value", "[A]\r\nk=1\r\n", "A", "k", "1"},
      {"mixed endings", "[A]\n\r\nk=1\r\rm=2\n", "A", "m", "2"},
      {"last line without end", "[A]\nk=end", "A", "k", "end"},
      {"comment line", "[A]\n;k=1\nk=2\n", "A", "k", "2"},
      {"comment only at the first character", "[A]\n ;k=1\n", "A", " ;k", "1"},
      {"entries before the first section", "k=1\n[A]\n", "A", "k", "<none>"},
      {"first of two sections", "[A]\nk=1\n[a]\nk=2\nm=3\n", "A", "m", "<none>"},
      {"first of two keys", "[A]\nk=1\nK=2\n", "A", "k", "1"},
      {"section name case", "[main]\nMenu0=x\n", "Main", "menu0", "x"},
      {"section name untrimmed", "[ A ]\nk=1\n", " A ", "k", "1"},
      {"no such section for a trimmed name", "[ A ]\nk=1\n", "A", "k", "<none>"},
      {"header must end the line", "[A]\n[B] \nk=1\n", "A", "k", "1"},
      {"key untrimmed", "[A]\nk =1\n", "A", "k", "<none>"},
      {"equals inside the value", "[A]\nk=a=b\n", "A", "k", "a=b"},
      {"leading spaces kept", "[A]\nk=  v \n", "A", "k", "  v "},
      {"empty value is no fallback", "[A]\nk=\n", "A", "k", ""},
      {"line without equals is no key", "[A]\nk\n", "A", "k", "<none>"},
      {"missing key", "[A]\nk=1\n", "A", "x", "<none>"},
      {"empty file", "", "A", "k", "<none>"},
      {"CP1252 letters fold",
       "[\xDC"
       "ber]\nk=1\n",
       "\xFC"
       "BER",
       "k", "1"},
  };
  for (const Case& c : cases) {
    // Parsed anew for each row, so no section or key carries over from the row before.
    const TIniFile ini(c.text);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.expected) << c.what;
  }
}

TEST(IniFile, NulInValueIsKept) {
  // The length is given because a plain literal would end at the NUL: four characters for the
  // header line and six for the entry make 10.
  const TIniFile ini(std::string("[A]\nk=a\0b\n", 10));
  EXPECT_EQ(ini.ReadString("A", "k", ""), std::string("a\0b", 3));
}

TEST(AnsiText, Numbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value; one more gives no value instead of wrapping to 0.
  // Blanks may lead but not follow.
  const Case cases[] = {
      {"50700", 50700},
      {"0x100", 256},
      {"0X1f", 31},
      {"$100", 256},
      {"$ffFF", 65535},
      {"  42", 42},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"12 ", std::nullopt},
      {"-5", std::nullopt},
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

TEST(AnsiText, ReplaceAllIgnoresCaseAndDoesNotRescan) {
  EXPECT_EQ(ReplaceAllText("<$a$>x<$A$>", "<$A$>", "P\\"), "P\\xP\\");
  // Three letters give six: inserted text is not searched again, which here would never end.
  EXPECT_EQ(ReplaceAllText("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAllText("<$A$", "<$A$>", "P"), "<$A$");
}

TEST(AnsiText, TrimAndUpperCase) {
  EXPECT_EQ(TrimBlanks(" \t\x01 a b\r\n "), "a b");
  // 0xA0, the no-break space of CP1252, is above the blank and stays.
  EXPECT_EQ(TrimBlanks("\xA0x\xA0"), "\xA0x\xA0");
  // Letters beyond ASCII keep their case here, unlike in the ini's section lookup.
  EXPECT_EQ(UpperCaseAscii("!about\xFC"), "!ABOUT\xFC");
}

}  // namespace
}  // namespace quillbar
