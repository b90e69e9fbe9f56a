// Skyvane's two windows: the main window Form1, which is the camera set editor, and the black
// backdrop Schwarz. The window decodes messages and hands them to the editor and the director.
#pragma once

#include <windows.h>

#include <string>

#include "director/camera_set_editor.h"
#include "director/labels.h"

namespace director {

// What the main window reports to the director.
class MainWindowEvents {
 public:
  virtual ~MainWindowEvents() = default;
  virtual void onFlightSimulatorClicked() = 0;
  virtual void onNumpadClicked() = 0;
  // The window is being destroyed: the close steps run here.
  virtual void onMainWindowClosing() = 0;
};

class MainWindow final : public EditorControls {
 public:
  // Registers the two window classes; false when that fails.
  static bool registerClasses(HINSTANCE instance);

  // Creates Form1 with every control, hidden, with the labels of `language`.
  bool create(HINSTANCE instance, LabelLanguage language, MainWindowEvents& events);
  void attachEditor(CameraSetEditor& editor) { editor_ = &editor; }
  bool createBackdrop(HINSTANCE instance);
  void showBackdrop();
  void closeBackdrop();
  // Centred on the screen at its first showing.
  void showFirstTime();
  void close();

  HWND form() const { return form_; }
  HWND control(int id) const { return form_ ? GetDlgItem(form_, id) : nullptr; }
  bool exists() const { return form_ != nullptr; }
  void setCaption(const std::string& caption);
  void focusFlightSimulatorButton();
  void disableFlightSimulatorButton();
  bool numpadChecked() const;
  void setNumpadChecked(bool checked);
  // Enables or disables Check1 to Check3, Text1 to Text14 and List1 together.
  void setEditorEnabled(bool enabled);

  // EditorControls
  std::string fieldText(int field) override;
  void setFieldText(int field, const std::string& text) override;
  bool isChecked(int box) override;
  void setChecked(int box, bool checked) override;
  void setCheckEnabled(int box, bool enabled) override;
  void setSaveEnabled(bool enabled) override;
  std::string listEntry(int position) override;
  void setListEntry(int position, const std::string& text) override;
  void showListSelection(int position) override;

 private:
  static LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK backdropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK fieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleFieldMessage(HWND field, int number, UINT message, WPARAM wParam, LPARAM lParam);
  void createControls(HINSTANCE instance);
  HWND addControl(const char* className, const char* text, DWORD style, int x, int y, int width,
                  int height, int id, HFONT font, DWORD exStyle = 0);
  void addTooltip(HWND tooltip, int field, const char* text);
  void onCommand(int id, int notification);
  void onPaint();
  void onDrawItem(const DRAWITEMSTRUCT& item);
  void onSize(WPARAM kind);
  void onActivate(WPARAM state);

  HWND form_ = nullptr;
  HWND backdrop_ = nullptr;
  HFONT normalFont_ = nullptr;
  HFONT buttonFont_ = nullptr;
  HFONT titleFont_ = nullptr;
  HWND lastFocus_ = nullptr;
  LabelLanguage language_ = LabelLanguage::English;
  MainWindowEvents* events_ = nullptr;
  CameraSetEditor* editor_ = nullptr;
  bool editorEnabled_ = true;
};

}  // namespace director
