/*
 * Builds the main window and its black backdrop from plain Win32 controls and turns their messages
 * into calls on the editor and on MainWindowEvents. registerClasses has to run before create and
 * createBackdrop, which use its two window classes. formProc finds the object through the window's
 * user data and hands over to handle, while fieldProc sees the messages of the edit fields first
 * and passes on what it does not consume. Control ids are a base constant plus a number counted
 * from 1, and that number is what the editor receives. Notifications are dropped until editor_ is
 * set.
 */
#include "director/main_window_win.h"

#include <commctrl.h>

#include "director/control_ids.h"
#include "director/illustrations_win.h"
#include "director/startup.h"

namespace director {

namespace {

// The system's own EDIT procedure. The edit fields share one window class, so a single variable
// serves them all. It must be set before a subclassed field gets its next message.
WNDPROC originalFieldProc = nullptr;

// Positions in client pixels.
constexpr int kFieldX = 344;
constexpr int kFieldWidth = 41;
constexpr int kFieldHeight = 19;
constexpr int kLabelX = 400;
constexpr int kLabelWidth = 258;
// Indexed by field number minus 1. The jumps after the fourth and eighth entries are the gaps
// between the frames: fields 1 to 4, 5 to 8 and 9 to 13.
constexpr int kFieldY[kNumberFieldCount] = {40,  72,  104, 136, 248, 280, 312,
                                            344, 464, 496, 528, 560, 592};
// Right and bottom are exclusive, so the first picture is 305 - 16 = 289 wide and 209 - 16 = 193
// high.
constexpr RECT kPictureRects[3] = {{16, 16, 305, 209}, {16, 224, 305, 417}, {16, 432, 305, 633}};
constexpr RECT kKeypadRect = {722, 141, 853, 282};
constexpr RECT kInfoRect = {688, 16, 905, 125};

// A negative height asks for the character height without internal leading. The caller owns the
// font; the main window deletes its three in WM_DESTROY.
HFONT makeFont(int height, int weight) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                     "MS Sans Serif");
}

// Returns 0 for an id that is no edit field, so callers can test the result as a condition. The
// name field counts as a field here.
int fieldNumber(int id) {
  const int number = id - kTextId;
  return number >= 1 && number <= kNameField ? number : 0;
}

}  // namespace

// Fails when either class cannot be registered, which includes a second call in the same process,
// as the names are then taken.
bool MainWindow::registerClasses(HINSTANCE instance) {
  WNDCLASSEXA form = {};
  form.cbSize = sizeof form;
  form.lpfnWndProc = formProc;
  form.hInstance = instance;
  form.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  form.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form.lpszClassName = kMainWindowClass;
  WNDCLASSEXA backdrop = form;
  backdrop.lpfnWndProc = backdropProc;
  backdrop.hIcon = nullptr;
  backdrop.hbrBackground = GetSysColorBrush(COLOR_MENUTEXT);  // system colour 7
  backdrop.lpszClassName = kBackdropClass;
  return RegisterClassExA(&form) != 0 && RegisterClassExA(&backdrop) != 0;
}

// The language and the event receiver are stored first, because createControls reads the one and
// WM_DESTROY uses the other. The receiver is kept by address and must outlive the window.
bool MainWindow::create(HINSTANCE instance, LabelLanguage language, MainWindowEvents& events) {
  language_ = language;
  events_ = &events;
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // Only the height is converted from client to outer size; kMainWindowWidth is passed on as an
  // outer width already. The 100 is a filler whose result is not read.
  RECT outer = {0, 0, 100, kClientHeight};
  AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
  form_ =
      CreateWindowExA(0, kMainWindowClass, kVersionText, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      kMainWindowWidth, outer.bottom - outer.top, nullptr, nullptr, instance, this);
  if (form_ == nullptr) return false;
  createControls(instance);
  return true;
}

HWND MainWindow::addControl(const char* className, const char* text, DWORD style, int x, int y,
                            int width, int height, int id, HFONT font, DWORD exStyle) {
  // For a child window the menu parameter carries the control id, which later comes back in
  // WM_COMMAND and WM_DRAWITEM.
  HWND control =
      CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                      form_, reinterpret_cast<HMENU>(INT_PTR{id}), nullptr, nullptr);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void MainWindow::addTooltip(HWND tooltip, int field, const char* text) {
  TOOLINFOA tool = {};
  // The size without the last member of newer headers, which version 5 of the common controls
  // would reject.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  // The tool is named by its window handle, and the tooltip subclasses that window to watch the
  // mouse, so no messages need relaying.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = form_;
  tool.uId = reinterpret_cast<UINT_PTR>(control(kTextId + field));
  tool.lpszText = const_cast<char*>(text);
  SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// Needs form_ and language_. The fonts come first because addControl hands them to the controls.
// Dialog-style tabbing follows the order of creation, so moving a block here also moves its place
// in the tab order.
void MainWindow::createControls(HINSTANCE instance) {
  // Pixels are points * 96 / 72: 8 point gives 10.67, rounded to 11, and 9.75 point gives 13.
  normalFont_ = makeFont(-11, FW_NORMAL);  // 8 point at 96 dpi
  buttonFont_ = makeFont(-13, FW_BOLD);    // 9.75 point
  titleFont_ = makeFont(-19, FW_BOLD);
  const LabelTexts& labels = labelTexts(language_);

  // Frames first, so that the fields inside lie above them.
  addControl("BUTTON", labels.frame1, BS_GROUPBOX, 320, 16, 345, 201, kFrameId + 1, normalFont_);
  // Frame 3 stands in the middle and frame 2 at the bottom, so the frame numbers do not follow the
  // screen from top to bottom.
  addControl("BUTTON", labels.frame3, BS_GROUPBOX, 320, 232, 345, 177, kFrameId + 3, normalFont_);
  addControl("BUTTON", labels.frame2, BS_GROUPBOX, 320, 432, 345, 199, kFrameId + 2, normalFont_);
  for (int i = 0; i < 3; ++i) {
    const RECT& r = kPictureRects[i];
    addControl("STATIC", "", SS_OWNERDRAW, r.left, r.top, r.right - r.left, r.bottom - r.top,
               kPictureId + 1 + i, normalFont_);
  }

  for (int field = 1; field <= kNumberFieldCount; ++field) {
    const int y = kFieldY[field - 1];
    HWND edit = addControl("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kFieldX, y, kFieldWidth,
                           kFieldHeight, kTextId + field, normalFont_, WS_EX_CLIENTEDGE);
    // Each pass stores the same procedure again. From here on the field's messages go through
    // fieldProc, which forwards them while no editor is attached.
    originalFieldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fieldProc)));
    addControl("STATIC", labels.fieldLabel[field - 1], SS_LEFT | SS_NOPREFIX, kLabelX, y + 2,
               kLabelWidth, 17, kLabelId + field, normalFont_);
  }
  addControl("BUTTON", labels.check[0], BS_AUTOCHECKBOX | WS_TABSTOP, 360, 168, 297, 17,
             kCheckId + 1, normalFont_);
  // Boxes 1 and 3 share the airport frame and box 2 sits in the fly-by frame, hence the order 1,
  // 3, 2.
  addControl("BUTTON", labels.check[2], BS_AUTOCHECKBOX | WS_TABSTOP, 360, 186, 297, 17,
             kCheckId + 3, normalFont_);
  addControl("BUTTON", labels.check[1], BS_AUTOCHECKBOX | WS_TABSTOP, 360, 376, 297, 17,
             kCheckId + 2, normalFont_);

  addControl("BUTTON", "  Numpad", BS_AUTOCHECKBOX | WS_TABSTOP, kKeypadRect.left + 10,
             kKeypadRect.top + 8, 111, 17, kNumpadId, normalFont_);
  addControl("LISTBOX", "", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, 688, 328,
             217, 134, kListId, normalFont_, WS_EX_CLIENTEDGE);
  HWND name = addControl("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, 688, 480, 217, kFieldHeight,
                         kTextId + kNameField, normalFont_, WS_EX_CLIENTEDGE);
  // Limits what the user types or pastes; text set by setFieldText is not cut by it.
  SendMessageA(name, EM_LIMITTEXT, kNameLength, 0);
  SetWindowLongPtrA(name, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fieldProc));
  HWND save = addControl("BUTTON", "Save", BS_PUSHBUTTON | WS_TABSTOP, 728, 528, 153, 33, kSaveId,
                         buttonFont_);
  EnableWindow(save, FALSE);
  addControl("BUTTON", "Flight Simulator", BS_PUSHBUTTON | WS_TABSTOP, 728, 584, 153, 33,
             kSimButtonId, buttonFont_);

  // Owned by the form and therefore destroyed with it, so the handle is not kept. The common
  // controls must have registered this class beforehand.
  HWND tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form_,
                                 nullptr, instance, nullptr);
  for (int field = 1; field <= kNumberFieldCount; ++field) {
    const char* text = fieldRule(field).tooltip;
    // A rule without a tooltip of its own takes the text that depends on the language.
    addTooltip(tooltip, field, text != nullptr ? text : labels.text10Tooltip);
  }
}

// Covers the primary screen at its size at this moment and stays hidden until showBackdrop. It has
// no owner window, so destroying the form does not remove it; closeBackdrop does.
bool MainWindow::createBackdrop(HINSTANCE instance) {
  backdrop_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kBackdropClass, "Schwarz",
                              WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, this);
  return backdrop_ != nullptr;
}

void MainWindow::showBackdrop() {
  if (backdrop_ == nullptr) return;
  ShowWindow(backdrop_, SW_SHOWNOACTIVATE);
  // Behind the main window, whatever was in front before.
  if (form_ != nullptr) {
    SetWindowPos(backdrop_, form_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void MainWindow::closeBackdrop() {
  if (backdrop_ == nullptr) return;
  // The member is cleared before the window goes, so a call that arrives during destruction, or a
  // second close, finds no backdrop.
  HWND backdrop = backdrop_;
  backdrop_ = nullptr;
  DestroyWindow(backdrop);
}

void MainWindow::showFirstTime() {
  RECT r;
  GetWindowRect(form_, &r);
  // Centred on the primary screen: a window 900 wide on a screen 1920 wide starts at (1920 - 900)
  // / 2 = 510.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(form_, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
  ShowWindow(form_, SW_SHOWNORMAL);
  SetForegroundWindow(form_);
  UpdateWindow(form_);
}

void MainWindow::close() {
  // Destroying runs the WM_DESTROY branch of handle, which clears form_, so a second call does
  // nothing.
  if (form_ != nullptr) DestroyWindow(form_);
}

void MainWindow::setCaption(const std::string& caption) { SetWindowTextA(form_, caption.c_str()); }

void MainWindow::focusFlightSimulatorButton() {
  SetFocus(control(kSimButtonId));
  // Remembered as well, so that the next activation in onActivate puts the focus on this button
  // and not on an older control.
  lastFocus_ = control(kSimButtonId);
}

void MainWindow::disableFlightSimulatorButton() { EnableWindow(control(kSimButtonId), FALSE); }

bool MainWindow::numpadChecked() const {
  return SendMessageA(control(kNumpadId), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::setNumpadChecked(bool checked) {
  SendMessageA(control(kNumpadId), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::setEditorEnabled(bool enabled) {
  // Kept for setCheckEnabled, which consults it when a set is loaded later. The Save and Flight
  // Simulator buttons are not touched here.
  editorEnabled_ = enabled;
  // Check1 stays disabled while Check3 fixes the camera, as a loaded set leaves it.
  EnableWindow(control(kCheckId + 1), enabled && !isChecked(3));
  EnableWindow(control(kCheckId + 2), enabled);
  EnableWindow(control(kCheckId + 3), enabled);
  for (int field = 1; field <= kNameField; ++field) EnableWindow(control(kTextId + field), enabled);
  EnableWindow(control(kListId), enabled);
}

std::string MainWindow::fieldText(int field) {
  HWND edit = control(kTextId + field);
  // One extra character makes room for the terminating null, and the resize then cuts to the count
  // really copied: "250" needs a buffer of 4 and ends with length 3.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(edit)) + 1, '\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextA(edit, text.data(), static_cast<int>(text.size()))));
  return text;
}

void MainWindow::setFieldText(int field, const std::string& text) {
  // A single-line edit field sends EN_CHANGE for this too, so with an editor attached
  // onFieldChanged runs before the call returns.
  SetWindowTextA(control(kTextId + field), text.c_str());
}

bool MainWindow::isChecked(int box) {
  return SendMessageA(control(kCheckId + box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::setChecked(int box, bool checked) {
  // Sends no BN_CLICKED, so the editor's onCheckClicked does not run for a change made by the
  // program.
  SendMessageA(control(kCheckId + box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A request refused because the editor is disabled is not remembered; setEditorEnabled(true) works
// out the state afresh, box 1 from box 3.
void MainWindow::setCheckEnabled(int box, bool enabled) {
  // A set loaded while the keypad mode holds the editor must not wake one of its boxes.
  EnableWindow(control(kCheckId + box), enabled && editorEnabled_);
}

void MainWindow::setSaveEnabled(bool enabled) { EnableWindow(control(kSaveId), enabled); }

std::string MainWindow::listEntry(int position) {
  HWND list = control(kListId);
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(position), 0);
  // A position outside the list gives an empty string, which callers cannot tell from an empty
  // entry.
  if (length == LB_ERR) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(position),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A list box cannot change an entry's text in place, so the entry is deleted and inserted again at
// the same position. A position equal to the count appends instead.
void MainWindow::setListEntry(int position, const std::string& text) {
  HWND list = control(kListId);
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (position < count) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(position), 0);
  SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(position),
               reinterpret_cast<LPARAM>(text.c_str()));
  // Deleting the selected entry clears the selection, so the index read beforehand is set again.
  // It still fits, because the entries keep their positions.
  if (selected != LB_ERR) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void MainWindow::showListSelection(int position) {
  // The list box sends no LBN_SELCHANGE for this message, so selectEntry is not called back. A
  // position of -1 clears the selection.
  SendMessageA(control(kListId), LB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

LRESULT CALLBACK MainWindow::formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // CreateWindowExA has not returned yet, so form_ is set here for the messages that arrive during
  // creation.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->form_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Covers messages before WM_NCCREATE, when there is no object yet, and those after WM_DESTROY,
  // when form_ is already null.
  if (self == nullptr || self->form_ != window) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_PAINT: onPaint(); return 0;
    case WM_DRAWITEM: onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_SIZE: onSize(wParam); return 0;
    case WM_ACTIVATE: onActivate(wParam); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Labels and check boxes on the window's own face colour.
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Disabled edit fields ask through WM_CTLCOLORSTATIC as well, so they take the face colour
      // too. The brush returned belongs to the system and must not be deleted.
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DESTROY: {
      // Called while the form and its controls still exist, so the receiver can still read them.
      if (events_ != nullptr) events_->onMainWindowClosing();
      // The local copy is needed for the default handling below, because form_ is cleared to send
      // later messages past this object.
      HWND form = form_;
      form_ = nullptr;
      DeleteObject(normalFont_);
      DeleteObject(buttonFont_);
      DeleteObject(titleFont_);
      return DefWindowProcA(form, message, wParam, lParam);
    }
    default: return DefWindowProcA(form_, message, wParam, lParam);
  }
}

void MainWindow::onCommand(int id, int notification) {
  if (editor_ == nullptr || events_ == nullptr) return;
  if (const int field = fieldNumber(id)) {
    // EN_CHANGE comes with each change of the text, EN_KILLFOCUS once when the field is left.
    if (notification == EN_CHANGE) editor_->onFieldChanged(field);
    if (notification == EN_KILLFOCUS) editor_->onFieldLeft(field);
    return;
  }
  if (notification == LBN_SELCHANGE && id == kListId) {
    const LRESULT selected = SendMessageA(control(kListId), LB_GETCURSEL, 0, 0);
    if (selected != LB_ERR) editor_->selectEntry(static_cast<int>(selected));
    return;
  }
  if (notification != BN_CLICKED) return;
  switch (id) {
    case kCheckId + 1:
    case kCheckId + 2:
    // The boxes toggle themselves before they notify, so isChecked already gives the new state
    // here.
    case kCheckId + 3: editor_->onCheckClicked(id - kCheckId); break;
    case kNumpadId: events_->onNumpadClicked(); break;
    case kSaveId: editor_->onSave(); break;
    case kSimButtonId: events_->onFlightSimulatorClicked(); break;
    default: break;
  }
}

void MainWindow::onPaint() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as drawn; without it Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(form_, &paint);
  drawInfoBlock(dc, kInfoRect, titleFont_, normalFont_);
  drawKeypadPicture(dc, kKeypadRect, normalFont_);
  EndPaint(form_, &paint);
}

void MainWindow::onDrawItem(const DRAWITEMSTRUCT& item) {
  // The id is made signed before the subtraction, so a smaller id gives a negative number and
  // fails the range test. Pictures count from top to bottom, so picture 2 belongs beside frame 3.
  const int picture = static_cast<int>(item.CtlID) - kPictureId;
  if (picture >= 1 && picture <= 3) {
    drawViewIllustration(item.hDC, item.rcItem, picture, language_, normalFont_);
  }
}

// Ties the backdrop to the main window: it disappears on minimising and comes back behind the
// window on restoring.
void MainWindow::onSize(WPARAM kind) {
  if (backdrop_ == nullptr) return;
  if (kind == SIZE_MINIMIZED) {
    ShowWindow(backdrop_, SW_HIDE);
  } else {
    showBackdrop();
  }
}

void MainWindow::onActivate(WPARAM state) {
  // A plain window does not keep its focused control over a switch to another program.
  if (LOWORD(state) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Only a control of this window is remembered; otherwise the earlier choice stays.
    if (focus != nullptr && IsChild(form_, focus)) lastFocus_ = focus;
  } else if (lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)) {
    // Skipped when the control was destroyed or disabled in the meantime, since a disabled window
    // cannot take keyboard input.
    SetFocus(lastFocus_);
  }
}

LRESULT CALLBACK MainWindow::backdropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A click on the backdrop must not lift it over the main window or the host.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Being static, it reaches the object through the parent's user data and the field number through
// the control id.
LRESULT CALLBACK MainWindow::fieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(GetParent(field), GWLP_USERDATA));
  const int number = fieldNumber(GetDlgCtrlID(field));
  if (self == nullptr || self->editor_ == nullptr || number == 0) {
    return CallWindowProcA(originalFieldProc, field, message, wParam, lParam);
  }
  return self->handleFieldMessage(field, number, message, wParam, lParam);
}

LRESULT MainWindow::handleFieldMessage(HWND field, int number, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  if (message == WM_GETDLGCODE) {
    LRESULT code = CallWindowProcA(originalFieldProc, field, message, wParam, lParam);
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    if (key != nullptr && key->message == WM_KEYDOWN &&
        (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE)) {
      // Asks the dialog handling to leave Enter and Escape to the field. Otherwise IsDialogMessage
      // would turn them into button commands and the WM_CHAR branch below would not see them.
      code |= DLGC_WANTMESSAGE;
    }
    return code;
  }
  if (message == WM_CHAR) {
    const char character = static_cast<char>(wParam);
    if (number == kNameField) {
      // In the name field only Escape is special; other characters go straight to the edit
      // control.
      if (character != kEscape) {
        return CallWindowProcA(originalFieldProc, field, message, wParam, lParam);
      }
      editor_->onNameEscape();
      HWND sim = control(kSimButtonId);
      // With the button disabled the focus stays in the name field. The key is consumed either
      // way.
      if (IsWindowEnabled(sim)) SetFocus(sim);
      return 0;
    }
    switch (editor_->onFieldKey(number, character)) {
      case KeyAction::Accept: break;
      case KeyAction::Discard: return 0;
      // Moving the focus makes the old field send EN_KILLFOCUS, so onFieldLeft runs for it before
      // this returns.
      case KeyAction::NextField: SetFocus(control(kTextId + nextField(number))); return 0;
    }
  }
  return CallWindowProcA(originalFieldProc, field, message, wParam, lParam);
}

}  // namespace director
