// The label language of the editor, chosen from the host's lesson file, and the label texts in
// both languages as ANSI (code page 1252) bytes.
#pragma once

#include <string>
#include <string_view>

namespace director {

enum class LabelLanguage { English, German };

constexpr char kLessonFile[] = "\\Messages\\student\\lesson 1.msg";

// German when the text, in upper case, holds "FLIEGEN" or "ZIEHEN" anywhere.
LabelLanguage languageOfLessonText(std::string_view text);
// The language for a lesson file; English when the file cannot be read.
LabelLanguage decideLabelLanguage(const std::string& lessonPath);

// Label1 to Label4, Label6 to Label12, Label14, Label15: the labels of Text1 to Text13.
constexpr int kFieldLabelCount = 13;

struct LabelTexts {
  const char* fieldLabel[kFieldLabelCount];
  const char* frame1;  // airport view
  const char* frame2;  // approach view
  const char* frame3;  // fly-by view
  const char* check[3];
  const char* text10Tooltip;
};

const LabelTexts& labelTexts(LabelLanguage language);

}  // namespace director
