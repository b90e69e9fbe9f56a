// The camera set editor of the main window: the field rules (key filters, the minus sign rule,
// corrections on leaving a field) and the four settings operations, over two seams: the
// window's controls and the settings file. No Windows here; the window glue forwards events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "director/camera_set_file.h"

namespace director {

constexpr int kNumberFieldCount = 13;  // Text1 to Text13
constexpr int kNameField = 14;         // Text14

// The leading decimal number of a field's text: leading spaces skipped, an optional minus sign,
// digits with an optional fraction; 0 when there is none. Rounded to the nearest integer with
// halves to the even neighbour; numbers beyond the 32-bit range saturate.
std::int32_t leadingNumber(std::string_view text);

struct FieldRule {
  bool acceptsMinus;
  std::optional<std::int32_t> lower;
  std::int32_t upper;
  const char* tooltip;  // nullptr for Text10, whose tooltip depends on the label language
};
// Rule of field Text1 to Text13 (1 to 13).
const FieldRule& fieldRule(int field);

enum class KeyAction { Accept, Discard, NextField };
// What a typed character does in a number field.
KeyAction filterFieldKey(int field, char character);
// The field that Enter moves to: Text1 ... Text13, then Text1 again.
int nextField(int field);
// A minus sign anywhere but first in a text of two or more characters.
bool breaksMinusRule(std::string_view text);
// The text a number field gets when it loses the focus, or nothing when it stays as it is.
std::optional<std::string> correctedFieldText(int field, std::string_view text);

constexpr char kEscape = 27;
constexpr char kEnter = 13;
constexpr char kBackspace = 8;

// The editor's controls as the settings operations see them. Setting a text or a check box
// here is not an edit: the editor itself decides when "Save" becomes available.
class EditorControls {
 public:
  virtual ~EditorControls() = default;
  virtual std::string fieldText(int field) = 0;  // Text1 to Text14
  virtual void setFieldText(int field, const std::string& text) = 0;
  virtual bool isChecked(int box) = 0;  // Check1 to Check3
  virtual void setChecked(int box, bool checked) = 0;
  virtual void setCheckEnabled(int box, bool enabled) = 0;
  virtual void setSaveEnabled(bool enabled) = 0;
  virtual std::string listEntry(int position) = 0;  // List1, positions 0 to 9
  virtual void setListEntry(int position, const std::string& text) = 0;
  virtual void showListSelection(int position) = 0;
};

class CameraSetEditor {
 public:
  CameraSetEditor(EditorControls& controls, SettingsStorage& storage)
      : controls_(controls), storage_(storage) {}

  void openSettings();
  void loadCameraSet();
  void storeCameraSet();
  void storeSelection();
  // A list entry chosen by the user (or by start-up): stores the old set, loads the new one.
  void selectEntry(int position);

  // Events of the window. onFieldKey is called for each typed character of Text1 to Text13
  // before it is applied; onFieldChanged after every change of Text1 to Text14.
  KeyAction onFieldKey(int field, char character);
  void onFieldChanged(int field);
  void onFieldLeft(int field);
  // Escape in Text14: the name goes back to the list's entry.
  void onNameEscape();
  void onCheckClicked(int box);
  // The "Save" button.
  void onSave();

  int currentSet() const { return currentSet_; }
  const ActiveValues& active() const { return active_; }
  // The views may turn the active start angles round while they run; the next load restores them.
  ActiveValues& active() { return active_; }

 private:
  void setText(int field, const std::string& text, bool countsAsEdit);

  EditorControls& controls_;
  SettingsStorage& storage_;
  Record buffer_{};  // the one record buffer of every read and write, as the file format keeps it
  int currentSet_ = 1;
  ActiveValues active_;
  std::string remembered_;  // text of a signed field before its last key
  bool quiet_ = false;      // the editor is setting a control itself
};

}  // namespace director
