/*
 * Lets the user mark an area on a translucent overlay and hands it to the host for recording or a
 * screenshot. Create comes first; ShowModal then prepares the window and runs its own message loop
 * until CloseOverlay ends it. Drawing, typed fields and presets move the frame panel through
 * SetFrame, and Synchronise reads the panel's real place back into FSelection, the fields and the
 * toolbar. Two flags, settingFields_ and PresetApplying, keep these write-backs from being taken
 * for user input. Panel and toolbar are child windows whose messages return to this form through
 * handlers.
 */
#include "selection/area_select_form_win.hpp"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "base/diagnostics_win.hpp"
#include "base/log.hpp"
#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"
#include "selection/zoom_form_win.hpp"

namespace krv {
namespace {

constexpr COLORREF kFrameGrey = RGB(128, 128, 128);
constexpr COLORREF kToolbarGrey = RGB(96, 96, 96);
// The position in this array is the field number used by SetField, FieldValue and FieldChanged: 0
// to 3 for X, Y, W and H.
constexpr int kSpinIds[4] = {101, 102, 103, 104};
constexpr int kComboId = 110, kSelectId = 111, kCancelId = 112, kCaptureId = 113;
const char* const kFieldNames[4] = {"spin_X", "spin_Y", "spin_W", "spin_H"};
const char* const kFieldLabels[4] = {"X:", "Y:", "W:", "H:"};

// Answering a hit test with a border code makes the system run the resizing itself, although the
// panel has no sizing border. HTCLIENT instead lets the press arrive as an ordinary
// WM_LBUTTONDOWN.
LRESULT FrameHitToCode(FrameHit h) {
  switch (h) {
    case FrameHit::Caption: return HTCAPTION;
    case FrameHit::Left: return HTLEFT;
    case FrameHit::Right: return HTRIGHT;
    case FrameHit::Top: return HTTOP;
    case FrameHit::Bottom: return HTBOTTOM;
    case FrameHit::TopLeft: return HTTOPLEFT;
    case FrameHit::TopRight: return HTTOPRIGHT;
    case FrameHit::BottomLeft: return HTBOTTOMLEFT;
    case FrameHit::BottomRight: return HTBOTTOMRIGHT;
    case FrameHit::Client: break;
  }
  return HTCLIENT;
}

// Four arrows around a small square, black on white.
void DrawMoveSymbol(HDC dc, int cx, int cy, int size) {
  const int h = size / 2;
  RECT box{cx - h, cy - h, cx - h + size, cy - h + size};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  UniqueGdiObject pen(CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
  SelectObjectScope sp(dc, pen.get());
  // Arm length and arrowhead size: a symbol of 24 pixels gives a = 10 and t = 3. The floor of 2
  // keeps the heads recognisable at small sizes.
  const int a = size * 5 / 12, t = std::max(2, size / 8);
  MoveToEx(dc, cx - a, cy, nullptr);
  // LineTo leaves out its end point, hence the extra pixel that makes both arms equally long.
  LineTo(dc, cx + a + 1, cy);
  MoveToEx(dc, cx, cy - a, nullptr);
  LineTo(dc, cx, cy + a + 1);
  // The sign mirrors the arrowheads, so one pass draws right and bottom and the other left and
  // top.
  for (int s : {-1, 1}) {
    const POINT horiz[3] = {{cx + s * (a - t), cy - t}, {cx + s * a, cy}, {cx + s * (a - t), cy + t}};
    ::Polyline(dc, horiz, 3);
    const POINT vert[3] = {{cx - t, cy + s * (a - t)}, {cx, cy + s * a}, {cx + t, cy + s * (a - t)}};
    ::Polyline(dc, vert, 3);
  }
  RECT centre{cx - t, cy - t, cx + t + 1, cy + t + 1};
  FrameRect(dc, &centre, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// Screen rectangle of a window; empty while the window does not exist yet. The frame panel
// sends its first size and move messages while it is being created, before its handle is kept.
Rect ScreenBounds(HWND h) {
  RECT r{};
  if (!h || !GetWindowRect(h, &r)) return {};
  return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// ---------------------------------------------------------------------------------------

bool ChildPanel::Create(const wchar_t* className, HWND parent, DWORD style, HCURSOR cursor, Handler handler) {
  // Stored before the window is created, because Windows sends the first messages during creation.
  handler_ = std::move(handler);
  return CreateForm(className, L"", style, 0, 0, 0, 10, 10, parent, nullptr, cursor,
                    static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
}

bool ChildPanel::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // Without a handler the message counts as not handled.
  return handler_ && handler_(hwnd_, msg, wp, lp, result);
}

// ---------------------------------------------------------------------------------------

TFormAreaSelect::TFormAreaSelect(AppState& state, SelectionHost& host) : state_(state), host_(host) {}

TFormAreaSelect::~TFormAreaSelect() {
  // The magnifier was built with a reference to this form, so it goes while the form is still
  // whole.
  magnifier_.reset();
  if (toolbarFont_) DeleteObject(toolbarFont_);
}

bool TFormAreaSelect::Create() {
  const HWND owner = reinterpret_cast<HWND>(host_.MainWindowHandle());
  if (!CreateForm(kAreaSelectClass, Widen(kProgramTitle), WS_POPUP | WS_CLIPCHILDREN,
                  WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                  GetSystemMetrics(SM_CYSCREEN), owner, nullptr, LoadCursorW(nullptr, IDC_ARROW),
                  static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))))
    return false;
  // A layered window does not appear until its attributes have been set once.
  SetOpacity(100);
  drawCursor_ = LoadCursorW(nullptr, IDC_SIZENWSE);

  panel_.Create(L"TKRVSizeablePanel", hwnd_, WS_CHILD | WS_CLIPSIBLINGS, LoadCursorW(nullptr, IDC_SIZEALL),
                [this](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) { return PanelMessage(h, m, w, l, r); });
  // Until this assignment the panel's early size and move messages find no stored handle;
  // FrameBounds answers them with an empty rectangle.
  PanelSizeable = AddControl("PanelSizeable", panel_.Handle());
  CreateToolbar();
  return true;
}

void TFormAreaSelect::CreateToolbar() {
  toolbar_.Create(L"TKRVToolbar", hwnd_, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, nullptr,
                  [this](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) { return ToolbarMessage(h, m, w, l, r); });
  FlatPanel1 = AddControl("FlatPanel1", toolbar_.Handle());
  const HINSTANCE inst = GetModuleHandleW(nullptr);
  for (int i = 0; i < 4; ++i) {
    labels_[i] = CreateWindowExW(0, L"STATIC", Widen(kFieldLabels[i]).c_str(), WS_CHILD | WS_VISIBLE | SS_RIGHT, 0, 0,
                                 10, 10, FlatPanel1, nullptr, inst, nullptr);
    AddControl(std::string("Label") + std::to_string(i + 1), labels_[i]);
    spins_[i] = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"100", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 0,
                                0, 10, 10, FlatPanel1, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSpinIds[i])), inst,
                                nullptr);
    AddControl(kFieldNames[i], spins_[i]);
    // The arrows write their number into the edit box, which raises EN_CHANGE and so reaches
    // FieldChanged just like typing. UDS_NOTHOUSANDS matters because FieldValue stops at the first
    // character that is not a digit: "1,280" would read as 1.
    updowns_[i] = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                  WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                                  0, 0, 10, 10, FlatPanel1, nullptr, inst, nullptr);
    SendMessageW(updowns_[i], UDM_SETBUDDY, reinterpret_cast<WPARAM>(spins_[i]), 0);
  }
  // Comes before the first SetField, which clamps to these limits.
  SetFieldLimits(limits_);
  // Setting the text raises EN_CHANGE; the flag keeps FieldChanged from moving the frame in
  // response.
  settingFields_ = true;
  for (int i = 0; i < 4; ++i) SetField(i, 100);
  settingFields_ = false;
  FlatComboBox1 = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                  0, 0, 10, 200, FlatPanel1, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboId)),
                                  inst, nullptr);
  for (const auto& name : PresetNames())
    SendMessageW(FlatComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
  SendMessageW(FlatComboBox1, CB_SETCURSEL, kCustomSizeIndex, 0);
  AddControl("FlatComboBox1", FlatComboBox1);
  auto button = [&](const char* name, const char* caption, int id) {
    HWND b = CreateWindowExW(0, L"BUTTON", Widen(caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0,
                             0, 10, 10, FlatPanel1, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
    return AddControl(name, b);
  };
  FlatButton1 = button("FlatButton1", "Select", kSelectId);
  FlatButton3 = button("FlatButton3", "Capture", kCaptureId);
  FlatButton2 = button("FlatButton2", "Cancel", kCancelId);
  // "Select" and "Capture" occupy the same place in the toolbar; ShowModal decides which of them
  // shows.
  ShowWindow(FlatButton3, SW_HIDE);

  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, inst, nullptr);
  ApplyFonts();
}

void TFormAreaSelect::ApplyFonts() {
  if (toolbarFont_) DeleteObject(toolbarFont_);
  // A negative height asks for the character height without the internal leading. It depends on
  // the scale, as the layout does, so both are renewed together here.
  toolbarFont_ = CreateFontW(-Scale(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  for (HWND h : {labels_[0], labels_[1], labels_[2], labels_[3], spins_[0], spins_[1], spins_[2], spins_[3],
                 FlatComboBox1, FlatButton1, FlatButton2, FlatButton3})
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(toolbarFont_), TRUE);
  LayoutToolbar();
}

void TFormAreaSelect::LayoutToolbar() {
  // At 96 ppi the row adds up to 4 for the margin, 4 x 84 for the fields, 116 for the list and 2 x
  // 74 for the buttons: a bar 604 wide and 30 high, with its controls 4 pixels from the top.
  const int pad = Scale(4), h = Scale(22), labelW = Scale(16), spinW = Scale(62), comboW = Scale(112),
            buttonW = Scale(70), barH = Scale(30), top = (barH - h) / 2;
  int x = pad;
  for (int i = 0; i < 4; ++i) {
    MoveWindow(labels_[i], x, top + Scale(3), labelW, h - Scale(3), TRUE);
    x += labelW + Scale(2);
    MoveWindow(spins_[i], x, top, spinW, h, TRUE);
    // Attaching the buddy again makes the arrows line up with the edit box that has just moved.
    SendMessageW(updowns_[i], UDM_SETBUDDY, reinterpret_cast<WPARAM>(spins_[i]), 0);
    x += spinW + pad;
  }
  // The height given to a drop-down list includes its opened part, not just the visible line.
  MoveWindow(FlatComboBox1, x, top, comboW, Scale(200), TRUE);
  x += comboW + pad;
  MoveWindow(FlatButton1, x, top, buttonW, h, TRUE);
  // Same place as FlatButton1, so x advances once for the two.
  MoveWindow(FlatButton3, x, top, buttonW, h, TRUE);
  x += buttonW + pad;
  MoveWindow(FlatButton2, x, top, buttonW, h, TRUE);
  x += buttonW + pad;
  SetWindowPos(FlatPanel1, nullptr, 0, 0, x, barH, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormAreaSelect::SetOpacity(BYTE alpha) {
  alpha_ = alpha;
  // Pixels painted in kOverlayKey, the inside of the frame, let the screen show through in full;
  // the alpha value dims the rest of the overlay.
  SetLayeredWindowAttributes(hwnd_, kOverlayKey, alpha, LWA_COLORKEY | LWA_ALPHA);
}

Rect TFormAreaSelect::OverlayBounds() const { return ScreenBounds(hwnd_); }

Rect TFormAreaSelect::ToolbarOnScreen() const {
  // An empty rectangle while hidden means that MagnifierHidden finds no pointer over the toolbar.
  if (!IsWindowVisible(FlatPanel1)) return {};
  return ScreenBounds(FlatPanel1);
}

// ---------------------------------------------------------------------------------------
// Showing and closing

void TFormAreaSelect::ShowModal(bool forScreenshot) {
  // Kept for FormKeyPress, which chooses between the two actions when Enter is pressed.
  forScreenshot_ = forScreenshot;
  ShowWindow(FlatButton1, forScreenshot ? SW_HIDE : SW_SHOW);
  ShowWindow(FlatButton3, forScreenshot ? SW_SHOW : SW_HIDE);
  OverlayDragActive = false;
  // Must be cleared before the loop below, or the value left by the last closing would end it at
  // once.
  closeRequested_ = false;
  FormShow();
  const HWND owner = reinterpret_cast<HWND>(host_.MainWindowHandle());
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  // A disabled owner takes no input, which is what makes the overlay modal.
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  // The overlay is an activity until it closes; an exit closes it.
  ActivityScope choosing = state_.Activities.Enter(
      forScreenshot ? Activity::AreaForScreenshot : Activity::AreaForRecording, [this] { CloseOverlay(); });
  MSG msg{};
  bool quit = false;
  while (!closeRequested_ && IsWindowVisible(hwnd_)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessage returns 0 for WM_QUIT and -1 for an error. Both end the loop, but only the first
    // is passed on afterwards.
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    // Key preview: the overlay sees Esc and Enter before any of its controls.
    if (msg.message == WM_KEYDOWN && (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd)) && FormKeyPress(msg.wParam))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Reached with the window still visible when the loop broke off without a closing, as after
  // WM_QUIT.
  if (IsWindowVisible(hwnd_)) CloseOverlay();
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  // This loop has taken WM_QUIT out of the queue; posting it again lets the outer message loop end
  // too.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

void TFormAreaSelect::CloseOverlay() {
  // Reached from Esc, the buttons, WM_CLOSE and the exit callback. The flag ends the loop in
  // ShowModal, which returns only after the current message has been handled. A repeated call
  // finds the magnifier gone and the window hidden.
  closeRequested_ = true;
  FormClose();
  const HWND owner = reinterpret_cast<HWND>(host_.MainWindowHandle());
  // The owner is enabled before the overlay hides; while it is disabled Windows could not activate
  // it and would turn to another program's window.
  if (owner) EnableWindow(owner, TRUE);
  if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
}

void TFormAreaSelect::FormShow() {
  WriteLog("Inf - FormAreaSelect.FormShow Enter");
  // Translated at each showing, so a language chosen since the last one takes effect.
  Form::SetText(FlatButton1, host_.Translate("Select"));
  Form::SetText(FlatButton2, host_.Translate("Cancel"));
  Form::SetText(FlatButton3, host_.Translate("Capture"));
  const struct {
    HWND button;
    std::string hint;
  } hints[] = {{FlatButton1, host_.Translate("Use this area selection for recording")},
               {FlatButton3, host_.Translate("Use this area selection for the screenshot")},
               {FlatButton2, host_.Translate("Cancel area selection")}};
  for (const auto& h : hints) {
    const std::wstring text = Widen(h.hint);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId the button's handle, and TTF_SUBCLASS lets the tooltip watch the
    // button's mouse messages by itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = FlatPanel1;
    ti.uId = reinterpret_cast<UINT_PTR>(h.button);
    ti.lpszText = const_cast<wchar_t*>(text.c_str());
    // Removing the tool first replaces the hint of an earlier showing instead of registering the
    // button twice. On the first showing there is nothing to remove.
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // A display removed since the menu was built leaves the index stale: the primary display
  // then serves for both the place and the field limits.
  const auto displays = EnumerateDisplays();
  if (const DisplayInfo* d = OverlayDisplay(displays, state_.SelectedDisplay)) {
    SetWindowPos(hwnd_, nullptr, d->Left(), d->Top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    displayWidth_ = d->Width();
    // The raised limits are stored, so they carry over: after a display 2560 wide the limit stays
    // 2580 even when the overlay next opens on a narrower one.
    SetFieldLimits(RaiseFieldLimits(limits_, d->Width(), d->Height()));
  }
  // The value in memory serves when there is no store or when reading it throws.
  bool showMagnifier = state_.Settings.ShowMagnifier;
  try {
    if (state_.Store) showMagnifier = state_.Store->ReadBoolean("Settings\\ShowMagnifier", true);
  } catch (...) {
  }
  if (showMagnifier) {
    try {
      magnifier_ = std::make_unique<TFormZoom>(*this);
      // The exception leads a failed Create into the same handler as a failed construction: the
      // reason is logged and the overlay opens without a magnifier.
      if (!magnifier_->Create(hwnd_)) throw std::runtime_error("the window could not be created");
    } catch (const std::exception& e) {
      magnifier_.reset();
      WriteLog(std::string("Err - AreaSelect showMagnifier failed: ") + e.what());
    }
  }
  WriteLog("Inf - FormAreaSelect.FormShow Exit");
}

void TFormAreaSelect::DestroyMagnifier() {
  // An error while the magnifier goes away must not stop the closing that called this.
  try {
    magnifier_.reset();
  } catch (...) {
  }
}

void TFormAreaSelect::FormClose() { DestroyMagnifier(); }

bool TFormAreaSelect::FormKeyPress(WPARAM key) {
  // Returning true makes ShowModal drop the key, so the focused control does not see it. Enter
  // therefore takes the selection even while the Cancel button has the focus.
  if (key == VK_ESCAPE) {
    CloseOverlay();
    return true;
  }
  if (key == VK_RETURN) {
    // Enter without a selection is swallowed, and the overlay stays open.
    if (FSelection.Width() == 0 || FSelection.Height() == 0) return true;
    if (forScreenshot_)
      FlatButton3Click();
    else
      FlatButton1Click();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Actions

void TFormAreaSelect::FlatButton1Click() {
  // A refused command leaves the overlay open with its selection, so the user can try again or
  // cancel.
  if (!state_.Activities.Allows(Command::RecordSelectedArea)) return;
  // The frame is in overlay coordinates; adding the overlay's corner gives screen coordinates.
  // With the overlay at 1920 and the frame at 100, position_left is 2020.
  const Rect o = OverlayBounds(), f = FrameBounds();
  TCaptureSelection sel;
  sel.capture_mode = cmVideo;
  sel.selection_type = stArea;
  sel.selection_handle = 0;
  sel.position_top = o.top + f.top;
  sel.position_left = o.left + f.left;
  sel.width = f.Width();
  sel.height = f.Height();
  WriteLog(AreaSelectionLogLine(false, sel.position_left, sel.position_top, sel.width, sel.height));
  // Out of the way before the recording frame shows.
  CloseOverlay();
  // Runs inside ShowModal's message loop, so ShowModal returns only after the host has come back
  // from this call.
  host_.RecordSelection(sel);
}

void TFormAreaSelect::FlatButton3Click() {
  if (!state_.Activities.Allows(Command::SnapSelectedArea)) return;
  // Removed before the screen is copied, so that the magnifier does not end up in the picture.
  DestroyMagnifier();
  const Rect o = OverlayBounds(), f = FrameBounds();
  TCaptureSelection sel;
  sel.capture_mode = cmSnapshot;
  sel.selection_type = stArea;
  sel.selection_handle = 0;
  // FSelection uses the same overlay coordinates as the frame, so the same offset applies. The
  // screenshot gets the area both as edges and as position with size.
  sel.selection_rectangle = {FSelection.left + o.left, FSelection.top + o.top, FSelection.right + o.left,
                             FSelection.bottom + o.top};
  sel.position_top = o.top + f.top;
  sel.position_left = o.left + f.left;
  sel.width = f.Width();
  sel.height = f.Height();
  WriteLog(AreaSelectionLogLine(true, sel.position_left, sel.position_top, sel.width, sel.height));
  host_.DoSnapshot(sel);
  // The screenshot closes the overlay; make sure the modal loop ends even if it did not.
  if (!closeRequested_) CloseOverlay();
}

void TFormAreaSelect::FlatButton2Click() {
  CloseOverlay();
}

// ---------------------------------------------------------------------------------------
// Drawing a new frame

void TFormAreaSelect::PaintBox1MouseDown(Point p) {
  // The old frame disappears until the first mouse move shows the new one.
  ShowWindow(PanelSizeable, SW_HIDE);
  FSelection.left = p.x;
  FSelection.top = p.y;
  anchor_ = p;
  // Set before SetFrame, so that the panel's WM_SIZE leaves synchronising to SetFrame and the work
  // is not done twice.
  FSelecting = true;
  SetFrame(Rect::FromBounds(p.x, p.y, Scale(40), Scale(40)));
  // While this is false PaintBox1Paint draws just the background, without prompt or markers.
  paintBoxVisible_ = false;
  InvalidateRect(hwnd_, nullptr, FALSE);
  // Capture keeps the move and release messages coming here while the pointer is over the panel or
  // the toolbar, or outside the window.
  SetCapture(hwnd_);
  // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is set directly.
  SetCursor(drawCursor_);
  SetOpacity(120);
}

void TFormAreaSelect::PaintBox1MouseMove(Point p) {
  // Moves count only between press and release.
  if (!FSelecting) return;
  SetFrame(DraggedFrame(anchor_, p));
  // A pointer 20 pixels to the right of the anchor is still too small and keeps the magnifier
  // hidden; it returns once both distances reach 32.
  OverlayDragActive = DragTooSmall(anchor_, p);
  if (!IsWindowVisible(PanelSizeable)) ShowWindow(PanelSizeable, SW_SHOWNA);
}

void TFormAreaSelect::PaintBox1MouseUp(Point p) {
  // A second call for the same drag ends here. WM_CAPTURECHANGED calls this method too.
  if (!FSelecting) return;
  OverlayDragActive = false;
  paintBoxVisible_ = true;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; with the flag still set,
  // its handler would finish the drag a second time.
  FSelecting = false;
  if (GetCapture() == hwnd_) ReleaseCapture();
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  // A simple click is enough for a usable frame, since ReleasedFrame replaces sides that are too
  // short. FSelecting is already false, so the panel's size message synchronises as well.
  SetFrame(ReleasedFrame(anchor_, p, Dpi()));
  InvalidateRect(hwnd_, nullptr, FALSE);
  ShowWindow(PanelSizeable, SW_SHOWNA);
  SetOpacity(200);
}

void TFormAreaSelect::PaintBox1Paint(HDC dc) {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  UniqueGdiObject back(CreateSolidBrush(kOverlayColor));
  FillRect(dc, &rc, static_cast<HBRUSH>(back.get()));
  // While a frame is moved or drawn, the plain background is all there is.
  if (OverlayDragActive || !paintBoxVisible_) return;
  // Nothing has been selected yet, so the prompt takes the place of the markers.
  if (FSelection.Width() == 0 || FSelection.Height() == 0) {
    // Prompt: 24 points on narrow displays, else 42 (scaled) pixels.
    const int height = rc.right < 500 ? -MulDiv(24, GetDeviceCaps(dc, LOGPIXELSY), 72) : -Scale(42);
    UniqueGdiObject font(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Verdana"));
    SelectObjectScope sf(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const std::wstring prompt = Widen(host_.Translate("Select the area on the screen you want to capture"));
    DrawTextW(dc, prompt.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    return;
  }
  UniqueGdiObject pen(CreatePen(PS_SOLID, MarkerPenWidth(Dpi()), RGB(255, 0, 0)));
  // Declared after the pen and so destroyed before it: the pen is deselected by the time it is
  // deleted.
  SelectObjectScope sp(dc, pen.get());
  for (const auto& line : MarkerLines(FSelection, Dpi())) {
    std::vector<POINT> pts;
    for (const auto& p : line.points) pts.push_back({p.x, p.y});
    ::Polyline(dc, pts.data(), static_cast<int>(pts.size()));
  }
}

// ---------------------------------------------------------------------------------------
// The frame

Rect TFormAreaSelect::FrameBounds() const {
  RECT r{};
  if (!PanelSizeable || !GetWindowRect(PanelSizeable, &r)) return {};
  // Two points, since a RECT is converted as its top-left and bottom-right corners.
  MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

void TFormAreaSelect::SetFrame(const Rect& r) {
  // The panel's resize and move messages synchronise.
  SetWindowPos(PanelSizeable, nullptr, r.left, r.top, std::max(kFrameMinSize, r.Width()),
               std::max(kFrameMinSize, r.Height()), SWP_NOZORDER | SWP_NOACTIVATE);
  // The explicit call covers what the messages leave out: a move without a change of size sends no
  // WM_SIZE, and during drawing the WM_SIZE handler skips the synchronising.
  Synchronise();
}

void TFormAreaSelect::Synchronise() {
  // Reads the panel itself rather than a requested rectangle, so a size that was raised to the
  // minimum shows up as it really is.
  const Rect f = FrameBounds();
  FSelection = f;
  // SetField raises EN_CHANGE; without the flag FieldChanged would call SetFrame, which leads back
  // here.
  settingFields_ = true;
  // SetField clamps what is displayed, not the frame: a left edge at -10 shows as 0, while
  // FSelection keeps -10.
  SetField(0, f.left);
  SetField(1, f.top);
  SetField(2, f.Width());
  SetField(3, f.Height());
  settingFields_ = false;
  InvalidateRect(hwnd_, nullptr, FALSE);
  RECT bar;
  GetWindowRect(FlatPanel1, &bar);
  const Point at = ToolbarPosition(f, bar.bottom - bar.top, Dpi());
  // Put on top because the toolbar lies on the frame when there is no room above. The call also
  // shows it again after PanelSizeableMouseDown hid it.
  SetWindowPos(FlatPanel1, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RedrawWindow(FlatPanel1, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  // A size changed by hand is no longer a preset. While a preset is being applied, the entry just
  // chosen must stay.
  if (!PresetApplying) SendMessageW(FlatComboBox1, CB_SETCURSEL, kCustomSizeIndex, 0);
}

void TFormAreaSelect::PanelSizeableMouseDown() {
  // The system's move loop takes the mouse capture for itself, so it must be free.
  ReleaseCapture();
  OverlayDragActive = true;
  InvalidateRect(hwnd_, nullptr, FALSE);
  // Paints at once, so the markers are gone before the move loop starts; OverlayDragActive makes
  // the paint stop after the background.
  UpdateWindow(hwnd_);
  ShowWindow(FlatPanel1, SW_HIDE);
  // Hands the drag to the system as if a title bar had been pressed. The call returns when the
  // move is over, so the lines below deal with the final position.
  SendMessageW(PanelSizeable, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  OverlayDragActive = false;
  RECT client;
  GetClientRect(hwnd_, &client);
  // A frame 300 wide dropped at left = 1800 on an overlay 1920 wide goes back to 1620.
  const Rect f = ClampMovedFrame(FrameBounds(), client.right, client.bottom);
  SetWindowPos(PanelSizeable, nullptr, f.left, f.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Also brings the hidden toolbar back, at its new place.
  Synchronise();
}

void TFormAreaSelect::PanelSizeablePaint(HDC dc) {
  RECT rc;
  GetClientRect(PanelSizeable, &rc);
  UniqueGdiObject key(CreateSolidBrush(kOverlayKey));
  // The key colour makes the inside transparent, so this fill comes first and the ring and the
  // symbol are drawn over it.
  FillRect(dc, &rc, static_cast<HBRUSH>(key.get()));
  // A one-pixel line plus the panel border: a grey ring 2 pixels wide at 96 ppi.
  const int ring = 1 + (Dpi() == 96 ? 1 : Scale(2));
  UniqueGdiObject grey(CreateSolidBrush(kFrameGrey));
  // FrameRect draws a border one pixel wide, so the ring is built from nested ones: two at 96 ppi,
  // five at 192 ppi.
  for (int i = 0; i < ring; ++i) {
    RECT r{rc.left + i, rc.top + i, rc.right - i, rc.bottom - i};
    FrameRect(dc, &r, static_cast<HBRUSH>(grey.get()));
  }
  DrawMoveSymbol(dc, rc.right / 2, rc.bottom / 2, Scale(24));
}

bool TFormAreaSelect::PanelMessage(HWND h, UINT msg, WPARAM, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_NCHITTEST: {
      // The message carries screen coordinates, which are negative on displays left of or above
      // the primary one; these macros keep the sign.
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(h, &p);
      RECT rc;
      GetClientRect(h, &rc);
      *result = FrameHitToCode(FrameHitTest({p.x, p.y}, rc.right, rc.bottom, Dpi(), FrameHit::Client));
      return true;
    }
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // The same floor as in SetFrame, here for resizing done by the system.
      mm->ptMinTrackSize = {kFrameMinSize, kFrameMinSize};
      return true;
    }
    // Comes from the inside of the panel; presses on the border bands were answered with sizing
    // codes and go to the system's resizing.
    case WM_LBUTTONDOWN:
      PanelSizeableMouseDown();
      return true;
    case WM_SIZE:
      // The whole ring moves with the size, not just the newly exposed part.
      InvalidateRect(h, nullptr, FALSE);
      // PanelSizeableResize; a drag in progress synchronises through SetFrame.
      if (!FSelecting) Synchronise();
      return false;
    case WM_MOVE: {
      const Rect f = FrameBounds();
      // Just the background with its markers is redrawn, and only after a real change of place.
      // The fields follow at the end of the move.
      if (f.left != PanelSizeable_Left || f.top != PanelSizeable_Top) {
        InvalidateRect(hwnd_, nullptr, FALSE);
        PanelSizeable_Left = f.left;
        PanelSizeable_Top = f.top;
      }
      return false;
    }
    // The system's move or resize loop has ended; fields, markers and toolbar take over the final
    // rectangle.
    case WM_EXITSIZEMOVE:
      Synchronise();
      return false;
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PanelSizeablePaint(dc);
      EndPaint(h, &ps);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Toolbar

void TFormAreaSelect::SetFieldLimits(const FieldLimits& l) {
  // limits_ and the arrows' ranges are set together, so typing and clicking the arrows end at the
  // same maximum.
  limits_ = l;
  const int32_t maxima[4] = {l.xMax, l.yMax, l.wMax, l.hMax};
  for (int i = 0; i < 4; ++i) SendMessageW(updowns_[i], UDM_SETRANGE32, 0, maxima[i]);
}

void TFormAreaSelect::SetField(int field, int32_t value) {
  const int32_t maxima[4] = {limits_.xMax, limits_.yMax, limits_.wMax, limits_.hMax};
  // Raises EN_CHANGE, so callers set settingFields_ around this call.
  SetWindowTextW(spins_[field], std::to_wstring(ClampField(value, maxima[field])).c_str());
}

int32_t TFormAreaSelect::FieldValue(int field) const {
  const std::string text = Form::GetText(spins_[field]);
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Calculated in 64 bits and capped at 1073741824, so a long row of digits cannot overflow. An
    // empty field reads as 0.
    v = std::min<int64_t>(int64_t{v} * 10 + (c - '0'), 1 << 30);
  }
  return v;
}

void TFormAreaSelect::FieldChanged(int field) {
  // The text was set by the program, not by the user.
  if (settingFields_) return;
  const int32_t maxima[4] = {limits_.xMax, limits_.yMax, limits_.wMax, limits_.hMax};
  int32_t v = ClampField(FieldValue(field), maxima[field]);
  // X has a second, tighter limit: on a display 1920 wide, 1950 passes the field's 1980 but is cut
  // to 1920. While the width is not known, v is compared with itself and stays.
  if (field == 0) v = ClampTypedX(v, displayWidth_ > 0 ? displayWidth_ : v);
  // The text is rewritten only when it differs, as with "007" or a number above the limit.
  // Rewriting it at each keystroke would throw the caret back to the start.
  if (std::to_string(v) != Form::GetText(spins_[field])) {
    settingFields_ = true;
    SetField(field, v);
    // A position beyond the text puts the caret at its end, where typing goes on.
    SendMessageW(spins_[field], EM_SETSEL, 32, 32);
    settingFields_ = false;
  }
  Rect f = FrameBounds();
  switch (field) {
    case 0: f = Rect::FromBounds(v, f.top, f.Width(), f.Height()); break;
    case 1: f = Rect::FromBounds(f.left, v, f.Width(), f.Height()); break;
    case 2: f = Rect::FromBounds(f.left, f.top, v, f.Height()); break;
    case 3: f = Rect::FromBounds(f.left, f.top, f.Width(), v); break;
  }
  SetFrame(f);
  // A number can be typed before a frame has been drawn, while the panel is still hidden.
  if (!IsWindowVisible(PanelSizeable)) ShowWindow(PanelSizeable, SW_SHOWNA);
}

void TFormAreaSelect::FlatComboBox1Change() {
  const LRESULT i = SendMessageW(FlatComboBox1, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected.
  if (i < 0 || static_cast<size_t>(i) >= PresetNames().size()) return;
  const auto preset = ParsePreset(PresetNames()[static_cast<size_t>(i)]);
  // "Custom size" ends here and leaves the frame as it is.
  if (!preset) return;
  // Keeps Synchronise, which SetFrame calls, from putting the list back to "Custom size".
  PresetApplying = true;
  settingFields_ = true;
  SetField(2, preset->width);
  SetField(3, preset->height);
  settingFields_ = false;
  const Rect f = FrameBounds();
  SetFrame(Rect::FromBounds(f.left, f.top, FieldValue(2), preset->height));
  if (!IsWindowVisible(PanelSizeable)) ShowWindow(PanelSizeable, SW_SHOWNA);
  PresetApplying = false;
  SizeListOpen = false;
}

bool TFormAreaSelect::ToolbarMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_COMMAND: {
      // The low word holds the control's id and the high word its notification code.
      const int id = LOWORD(wp), code = HIWORD(wp);
      for (int i = 0; i < 4; ++i)
        if (id == kSpinIds[i] && code == EN_CHANGE) FieldChanged(i);
      if (id == kComboId) {
        if (code == CBN_SELCHANGE) FlatComboBox1Change();
        // The magnifier stays hidden while the list is open, so it does not cover the entries.
        if (code == CBN_DROPDOWN) SizeListOpen = true;
        // Losing the focus counts as closing too, so the flag cannot stay set and keep the
        // magnifier away.
        if (code == CBN_CLOSEUP || code == CBN_KILLFOCUS) SizeListOpen = false;
      }
      if (code == BN_CLICKED) {
        if (id == kSelectId) FlatButton1Click();
        if (id == kCaptureId) FlatButton3Click();
        if (id == kCancelId) FlatButton2Click();
      }
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkColor(dc, kToolbarGrey);
      // Windows uses the returned brush after this handler has ended, so it is a member, created
      // on first use, and not a local object.
      if (!toolbarBrush_) toolbarBrush_.reset(CreateSolidBrush(kToolbarGrey));
      *result = reinterpret_cast<LRESULT>(toolbarBrush_.get());
      return true;
    }
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // The buttons are owner-drawn, so the pressed look has to be drawn here as well.
      const bool pressed = di->itemState & ODS_SELECTED;
      UniqueGdiObject fill(CreateSolidBrush(pressed ? RGB(70, 70, 70) : RGB(112, 112, 112)));
      FillRect(di->hDC, &di->rcItem, static_cast<HBRUSH>(fill.get()));
      UniqueGdiObject edge(CreateSolidBrush(RGB(160, 160, 160)));
      FrameRect(di->hDC, &di->rcItem, static_cast<HBRUSH>(edge.get()));
      SetBkMode(di->hDC, TRANSPARENT);
      SetTextColor(di->hDC, RGB(255, 255, 255));
      // Taken from the button itself, so the caption that FormShow translated is the one drawn.
      const std::wstring text = Widen(Form::GetText(di->hwndItem));
      RECT r = di->rcItem;
      DrawTextW(di->hDC, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      *result = TRUE;
      return true;
    }
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(h, &rc);
      UniqueGdiObject b(CreateSolidBrush(kToolbarGrey));
      FillRect(reinterpret_cast<HDC>(wp), &rc, static_cast<HBRUSH>(b.get()));
      *result = 1;
      return true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      UniqueGdiObject b(CreateSolidBrush(kToolbarGrey));
      // The controls paint themselves: WS_CLIPCHILDREN keeps this fill off them.
      FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(b.get()));
      EndPaint(h, &ps);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------

bool TFormAreaSelect::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      // With the mouse captured the pointer may be left of or above the window; the signed macros
      // keep such coordinates negative.
      PaintBox1MouseDown({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return true;
    case WM_MOUSEMOVE:
      PaintBox1MouseMove({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return true;
    case WM_LBUTTONUP:
      PaintBox1MouseUp({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return true;
    case WM_CAPTURECHANGED:
      // Another window took the capture, so no button release will arrive. The drag is finished as
      // if the button had been released; the message carries no position, so the pointer is asked
      // for its own.
      if (FSelecting && reinterpret_cast<HWND>(lp) != hwnd_) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd_, &p);
        PaintBox1MouseUp({p.x, p.y});
      }
      return false;
    case WM_SETCURSOR:
      // Limited to the overlay itself while a frame is drawn; otherwise the default handling
      // chooses the cursor.
      if (FSelecting && reinterpret_cast<HWND>(wp) == hwnd_) {
        SetCursor(drawCursor_);
        *result = TRUE;
        return true;
      }
      return false;
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT rc;
      GetClientRect(hwnd_, &rc);
      // Painted off screen first so that the markers never flicker.
      UniqueMemDc mem(CreateCompatibleDC(dc));
      UniqueGdiObject bmp(CreateCompatibleBitmap(dc, rc.right, rc.bottom));
      {
        // The inner block deselects the bitmap before the bitmap and its memory DC are destroyed.
        SelectObjectScope sb(mem.get(), bmp.get());
        PaintBox1Paint(mem.get());
        BitBlt(dc, 0, 0, rc.right, rc.bottom, mem.get(), 0, 0, SRCCOPY);
      }
      EndPaint(hwnd_, &ps);
      return true;
    }
    case WM_CLOSE:
      // Hides the window instead of letting the default handling destroy it, so ShowModal can show
      // it again.
      CloseOverlay();
      return true;
  }
  return false;
}

}  // namespace krv
