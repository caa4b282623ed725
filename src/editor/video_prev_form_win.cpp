/*
 * Runs the editor window: it plays a media file in an embedded MPlayer panel and lets the user
 * pick the part to keep. The range appears in two time pickers, a two-thumb slider and the
 * selection on the position bar; the change handlers copy a user's change from one to the others
 * and seek the player to it. Playback state comes back through the player's callbacks, which move
 * the bar, fill the time readout and pause at the end time. Several handlers pump messages while
 * they wait, and the window may close meanwhile, so a null FMPlayer is the sign to stop. The cut
 * is started elsewhere, through OnCutVideo, from the pickers' times and the last known media
 * length.
 */
#include "editor/video_prev_form_win.hpp"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "base/diagnostics.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "editor/native_size.hpp"
#include "platform/text_win.hpp"
#include "ui/messages_win.hpp"
#include "widgets/controls_win.hpp"
#include "widgets/range_slider_win.hpp"

namespace krv {
namespace {

constexpr UINT kPanelEvent = WM_APP + 0x40;  // wParam: 1 double click, 2 mouse down, 3 mouse move
// Carries no data of its own: the text waits in refusals_, and each posted message shows one
// entry.
constexpr UINT kRefusalMessage = WM_APP + 0x41;
constexpr int ID_PLAY1 = 40301, ID_STOP1 = 40302, ID_MUTEVOLUME1 = 40303, ID_PLAYSELECTIONONLY1 = 40304;
// The pickers' ids serve only their creation; WM_NOTIFY tells the two apart by window handle.
constexpr int ID_STARTTIME = 40310, ID_ENDTIME = 40311, ID_DEBUG = 40312;

// Panels of the editor (pnlBottom, OPanel, IPanel): a plain colour; commands and
// notifications of their controls go on to the editor; mouse events of the video area too.
LRESULT CALLBACK PanelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // IPanel is nested in OPanel, so its parent is not the editor; the root window is the right
  // target for both levels.
  HWND form = GetAncestor(h, GA_ROOT);
  switch (msg) {
    case WM_ERASEBKGND: {
      // CreatePanel keeps the fill colour in the window's user data, so one window class serves
      // panels of different colours. Returning 1 tells Windows the background is done.
      RECT rc;
      GetClientRect(h, &rc);
      const COLORREF c = static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA));
      HBRUSH b = CreateSolidBrush(c);
      FillRect(reinterpret_cast<HDC>(wp), &rc, b);
      DeleteObject(b);
      return 1;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CONTEXTMENU:
      // The editor's answer must go back to the control: for WM_CTLCOLORSTATIC it is the brush
      // that the label is painted with.
      return SendMessageW(form, msg, wp, lp);
    case WM_LBUTTONDBLCLK: SendMessageW(form, kPanelEvent, 1, reinterpret_cast<LPARAM>(h)); return 0;
    case WM_LBUTTONDOWN: SendMessageW(form, kPanelEvent, 2, reinterpret_cast<LPARAM>(h)); return 0;
    case WM_MOUSEMOVE: SendMessageW(form, kPanelEvent, 3, reinterpret_cast<LPARAM>(h)); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

HWND CreatePanel(HWND parent, COLORREF colour) {
  // The class is registered once per process, on the first panel. A failure is remembered too, and
  // every later call then returns null.
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS Windows sends no WM_LBUTTONDBLCLK, and a double click on the video could
    // not toggle full screen.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"TJvPanel";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  HWND h = CreateWindowExW(0, L"TJvPanel", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (h) SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
  return h;
}

// The position bar reports its mouse button to the editor.
LRESULT CALLBACK TrackBarSubclass(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  // A heap-allocated callback that belongs to this subclass; it is deleted with the window at
  // WM_NCDESTROY.
  auto* form = reinterpret_cast<std::function<void(bool)>*>(ref);
  // The press is reported before the bar handles it and the release after it, so the drag flag
  // covers the whole drag and the release handler reads the bar's final position.
  if (msg == WM_LBUTTONDOWN) (*form)(true);
  const LRESULT r = DefSubclassProc(h, msg, wp, lp);
  if (msg == WM_LBUTTONUP) (*form)(false);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(h, TrackBarSubclass, 1);
    delete form;
  }
  return r;
}

// The minus sign asks for a character height instead of a cell height. The caller owns the font;
// the form deletes its three in the destructor.
HFONT MakeFont(int pixelHeight, int weight, const wchar_t* face) {
  return CreateFontW(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// Pairs of label and pattern, each ended by a NUL. The literal's own terminator adds the second
// NUL that closes the list.
constexpr const wchar_t* kOpenFilter =
    L"All supported files\0*.avi; *.flv; *.mp4; *.mkv; *.mpg; *.mpeg; *.ts;*.webm;*.mts;*.wmv;*.mp3; *.m4a;*.ogg; "
    L"*.ac3; *.mpa; *.wma; *.fla; *.wav;*.mov;*.m2t;*.m4v;\0"
    L"Video Files\0*.avi; *.flv; *.mp4; *.mkv; *.mpg; *.mpeg; *.ts;*.webm;*.mts;*.wmv;*.mov;*.m2t;*.m4v;\0"
    L"Audio Files\0*.mp3; *.m4a; *.ogg; *.ac3; *.mpa; *.wma; *.fla; *.wav;\0"
    L"All Files\0*.*\0";

std::string TimeText(const TimeOfDaySecs& t) {
  return FormatHhMmSs(static_cast<double>(t.Seconds()) / 86400.0);
}

}  // namespace

TVideoPrevForm::TVideoPrevForm(AppState& state, EditorHost& host, EditorRunState& run)
    : state_(state), host_(host), run_(run) {}

TVideoPrevForm::~TVideoPrevForm() {
  // FormClose has normally freed the player already. This covers a form that is dropped without
  // closing, such as one whose FormShow failed.
  FMPlayer.reset();
  for (HMENU m : {PopupMenu1, PopupMenu2})
    if (m) DestroyMenu(m);
  for (HFONT f : {buttonFont_, labelFont_, positionFont_})
    if (f) DeleteObject(f);
}

// Builds the window hidden; ShowModal shows it later. False means that there is no window, and the
// caller drops the form.
bool TVideoPrevForm::Create(HWND owner, bool topmost) {
  // Registers the classes of the time pickers and the position bar, which CreateControls could not
  // create otherwise.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN;
  // The taskbar style gives the modal editor a button of its own.
  const DWORD ex = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | (topmost ? WS_EX_TOPMOST : 0);
  if (!CreateForm(L"TVideoPrevForm", L"", style, ex, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, owner,
                  LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))))
    return false;
  // Client area 827 x 452 at 96 ppi, centred on the screen.
  RECT r{0, 0, Scale(827), Scale(452)};
  // Grows the client rectangle by the frame, so left and top turn negative and the size must be
  // taken as a difference: {-8, -31, 835, 460} gives 843 x 491.
  AdjustWindowRectEx(&r, style, FALSE, ex);
  const int w = r.right - r.left, h = r.bottom - r.top;
  RECT work;
  // The work area leaves out the taskbar, so the window is centred in the free part of the primary
  // monitor.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
               w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  // The order matters: FormCreate decides whether the Debug button is visible, and Layout reads
  // that to place the button row. Layout is called explicitly because a WM_SIZE from the
  // SetWindowPos above came before the controls existed.
  CreateControls();
  FormCreate();
  Layout();
  return true;
}

void TVideoPrevForm::CreateControls() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  buttonFont_ = MakeFont(Scale(15), FW_NORMAL, L"Calibri");
  labelFont_ = MakeFont(Scale(14), FW_NORMAL, L"Calibri");
  positionFont_ = MakeFont(Scale(16), FW_BOLD, L"Calibri");

  // IPanel holds the picture and lies inside the black OPanel, so FixSize can place it at another
  // size and black shows around it.
  OPanel = AddUncaptionedControl("OPanel", CreatePanel(hwnd_, RGB(0, 0, 0)));
  IPanel = AddUncaptionedControl("IPanel", CreatePanel(OPanel, kPlayerPanelColour));
  pnlBottom = AddUncaptionedControl("pnlBottom", CreatePanel(hwnd_, GetSysColor(COLOR_BTNFACE)));

  auto label = [&](const std::string& text, DWORD align, HFONT font) {
    // SS_NOPREFIX keeps an "&" in a caption as a plain character instead of an underline mark.
    HWND h = CreateWindowExW(0, L"STATIC", Widen(text).c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | align, 0, 0, 0, 0,
                             pnlBottom, nullptr, inst, nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
  };
  Label1 = AddControl("Label1", label("Start time", SS_LEFT, labelFont_));
  Label2 = AddControl("Label2", label("End time", SS_RIGHT, labelFont_));
  Label3 = AddControl("Label3", label("Current position", SS_CENTER, labelFont_));
  // A readout, not a caption: translation leaves it alone.
  current_position_label =
      AddUncaptionedControl("current_position_label", label("00:00:00/00:10:00", SS_CENTER, positionFont_));

  JvTrackBar1 = AddUncaptionedControl(
      "JvTrackBar1", CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS | TBS_ENABLESELRANGE,
                                     0, 0, 0, 0, pnlBottom, nullptr, inst, nullptr));
  // Positions on this bar are percentages of the media: PlayerProgress writes the player's percent
  // position here, and releasing the mouse sends the bar's position back as one.
  SendMessageW(JvTrackBar1, TBM_SETRANGE, FALSE, MAKELPARAM(0, 99));
  // The subclass can carry only a pointer-sized value, so the callback goes to the heap and
  // TrackBarSubclass takes ownership. The id 1 must match the one in RemoveWindowSubclass.
  SetWindowSubclass(JvTrackBar1, TrackBarSubclass, 1,
                    reinterpret_cast<DWORD_PTR>(new std::function<void(bool)>([this](bool down) {
                      if (down) JvTrackBar1MouseDown();
                      else JvTrackBar1MouseUp();
                    })));

  mkRangeSlider1 = AddUncaptionedControl("mkRangeSlider1", RangeSlider::Create(pnlBottom, 0, 0, 0, 0));
  RangeSlider::SetRange(mkRangeSlider1, 0, 99);
  RangeSlider::SetMinPos(mkRangeSlider1, 0);
  RangeSlider::SetMaxPos(mkRangeSlider1, 99);
  RangeSlider::SetTickFrequency(mkRangeSlider1, 3);
  // Pressing shares the bar's handler, but releasing has one of its own: the slider has already
  // sought the player while its thumbs moved, so the release has only the drag flag to clear.
  RangeSlider::SetEvents(mkRangeSlider1, {[this](int v) { mkRangeSlider1MinPosChange(v); },
                                          [this](int v) { mkRangeSlider1MaxPosChange(v); },
                                          [this] { JvTrackBar1MouseDown(); }, [this] { mkRangeSlider1MouseUp(); }});

  auto picker = [&](const std::string& name, int id) {
    HWND h = CreateWindowExW(0, DATETIMEPICK_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN,
                             0, 0, 0, 0, pnlBottom, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
    // A fixed 24-hour format, independent of the user's regional settings.
    SendMessageW(h, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"HH:mm:ss"));
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(positionFont_), FALSE);
    // A new picker starts at the current time of day; this sets it to 00:00:00.
    SetPicker(h, {});
    return AddUncaptionedControl(name, h);
  };
  starttime = picker("starttime", ID_STARTTIME);
  endtime = picker("endtime", ID_ENDTIME);

  const int glyph = Scale(24);
  auto button = [&](const std::string& name, const std::string& text, Glyph g) {
    HWND h = GlassButton::Create(pnlBottom, text, 0, 0, 0, 0);
    GlassButton::SetStyle(h, {buttonFont_, g, glyph, Scale(10), Scale(2)});
    return AddControl(name, h);
  };
  play_button = button("play_button", "Play", Glyph::Play);
  stop_button = button("stop_button", "Stop", Glyph::Stop);
  rkGlassButton6 = button("rkGlassButton6", "Load", Glyph::Load);
  reset_sliders = button("reset_sliders", "Reset Settings", Glyph::Reset);
  rkGlassButton1 = button("rkGlassButton1", "Cut Video", Glyph::Cut);
  rkGlassButton2 = button("rkGlassButton2", "Cancel", Glyph::Cancel);
  GlassButton::SetOnClick(play_button, [this] { play_buttonClick(); });
  GlassButton::SetOnClick(stop_button, [this] { stop_buttonClick(); });
  GlassButton::SetOnClick(rkGlassButton6, [this] { rkGlassButton6Click(); });
  GlassButton::SetOnClick(reset_sliders, [this] { reset_slidersClick(); });
  // OnCutVideo is looked up at the click, not now, because the owner sets it only after Create has
  // returned.
  GlassButton::SetOnClick(rkGlassButton1, [this] {
    if (OnCutVideo) OnCutVideo();
  });
  GlassButton::SetOnClick(rkGlassButton2, [this] { rkGlassButton2Click(); });
  // Created without WS_VISIBLE; FormCreate shows it when logging is on.
  Button1 = AddControl("Button1", CreateWindowExW(0, L"BUTTON", L"Debug", WS_CHILD | WS_TABSTOP, 0, 0, 0, 0, pnlBottom,
                                                  reinterpret_cast<HMENU>(ID_DEBUG), inst, nullptr));
  SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), FALSE);

  PopupMenu1 = CreatePopupMenu();
  AppendMenuW(PopupMenu1, MF_STRING, ID_PLAY1, L"Play");
  AddMenuItem("Play1", PopupMenu1, 0);
  AppendMenuW(PopupMenu1, MF_STRING, ID_STOP1, L"Pause");
  AddMenuItem("Stop1", PopupMenu1, 1);
  AppendMenuW(PopupMenu1, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(PopupMenu1, MF_STRING, ID_MUTEVOLUME1, L"Mute");
  // The last argument is the item's position in the menu. The separator takes position 2, so this
  // item is at 3.
  AddMenuItem("Mutevolume1", PopupMenu1, 3);
  PopupMenu2 = CreatePopupMenu();
  AppendMenuW(PopupMenu2, MF_STRING, ID_PLAYSELECTIONONLY1, L"Play selection only");
  AddMenuItem("Playselectiononly1", PopupMenu2, 0);
  GlassButton::SetSplitDropDown(play_button, PopupMenu2);

  // The first timer is restarted by mouse moves in full screen and hides the pointer after two
  // seconds of rest. Timer1 acts once, since its handler switches it off.
  timer_mouse_hide = &AddTimer("timer_mouse_hide", 2000, [this] { timer_mouse_hideTimer(); });
  Timer1 = &AddTimer("Timer1", 100, [this] { Timer1Timer(); });

  // The player needs IPanel as its parent, so it is built after the panels. Its callbacks capture
  // this form, so the player must not outlive it.
  FMPlayer = std::make_unique<MPlayerWin>(IPanel, host_.MPlayerAddonFolder());
  TMPlayer& p = FMPlayer->Player();
  p.SetPaused(false);
  FMPlayer->OnDblClick = [this] { IPanelDblClick(); };
  FMPlayer->OnMouseDown = [this] { IPanelMouseDown(); };
  FMPlayer->OnMouseMove = [this] { IPanelMouseMove(); };
  p.OnProgress = [this] { PlayerProgress(); };
  p.OnChangeProp = [this](int i) { PlayerPropChange(i); };
  p.OnTimer = [this] { PlayerTimer(); };
  p.OnPlayEnd = [this] { PlayerPlayEnd(); };
}

void TVideoPrevForm::FormCreate() {
  SetText(hwnd_, std::string(kProgramTitle) + " - " + Tr("Video Editor"));
  // Layout reads this visibility to decide whether the button row needs room at its left for the
  // Debug button.
  ShowWindow(Button1, TheLog().Enabled() ? SW_SHOW : SW_HIDE);
}

// Places all controls from the current client size. It runs on WM_SIZE and again whenever captions
// change, because the button widths follow their texts. The bottom strip keeps its height of 150
// units and the video gets the rest, never less than zero.
void TVideoPrevForm::Layout() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int W = rc.right, H = rc.bottom;
  const int bottomH = Scale(150);
  MoveWindow(OPanel, 0, 0, W, std::max(0, H - bottomH), TRUE);
  MoveWindow(pnlBottom, 0, std::max(0, H - bottomH), W, bottomH, TRUE);
  const int m = Scale(8);
  // The bar and the slider below it get the same left edge and width, so equal percentages stand
  // roughly above each other. At 96 ppi and W = 827 both run from 4 to 823.
  MoveWindow(JvTrackBar1, m - Scale(4), Scale(4), W - 2 * m + Scale(8), Scale(24), TRUE);
  MoveWindow(mkRangeSlider1, m - Scale(4), Scale(28), W - 2 * m + Scale(8), Scale(24), TRUE);
  const int pickW = Scale(104), pickH = Scale(26), labelH = Scale(18);
  MoveWindow(Label1, m, Scale(56), Scale(160), labelH, TRUE);
  MoveWindow(Label2, W - m - Scale(160), Scale(56), Scale(160), labelH, TRUE);
  MoveWindow(Label3, W / 2 - Scale(120), Scale(56), Scale(240), labelH, TRUE);
  MoveWindow(starttime, m, Scale(74), pickW, pickH, TRUE);
  MoveWindow(endtime, W - m - pickW, Scale(74), pickW, pickH, TRUE);
  MoveWindow(current_position_label, W / 2 - Scale(120), Scale(77), Scale(240), Scale(22), TRUE);
  // The buttons in one centred row.
  // Each button as wide as its (translated) caption needs, in one centred row.
  HWND buttons[] = {play_button, stop_button, rkGlassButton6, reset_sliders, rkGlassButton1, rkGlassButton2};
  int widths[6];
  {
    HDC dc = GetDC(hwnd_);
    // The text is measured in the font the buttons draw with; without this the DC would measure in
    // its default font.
    HGDIOBJ old = SelectObject(dc, buttonFont_);
    for (int i = 0; i < 6; ++i) {
      // At 96 ppi a caption 60 pixels wide gives 50 + 60 = 110, and 126 for the play button with
      // its arrow. One of 20 pixels gives 70 and is raised to the minimum of 84.
      const std::wstring t = Widen(GetText(buttons[i]));
      SIZE sz{};
      GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
      // Glyph, its offset and spacing, the text and a margin; the play button has its arrow.
      widths[i] = std::max(Scale(84), Scale(10 + 24 + 2 + 14) + static_cast<int>(sz.cx) + (i == 0 ? Scale(16) : 0));
      if (i == 0) {
        // Wide enough for both of its captions, so it does not jump between Play and Pause.
        for (const std::string& other : {state_.Words.Play, state_.Words.Pause}) {
          const std::wstring o = Widen(other);
          GetTextExtentPoint32W(dc, o.c_str(), static_cast<int>(o.size()), &sz);
          widths[i] = std::max(widths[i], Scale(10 + 24 + 2 + 14 + 16) + static_cast<int>(sz.cx));
        }
      }
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
  }
  const int gap = Scale(8), bh = Scale(36), by = Scale(106);
  // Starts one gap below zero because six buttons have five gaps between them: with widths of 100
  // the sum is -8 + 6 * 108 = 640.
  int total = -gap;
  for (int w : widths) total += w + gap;
  // The style bit is read instead of calling IsWindowVisible, which would answer no as long as the
  // editor itself is still hidden.
  const bool debug = (GetWindowLongW(Button1, GWL_STYLE) & WS_VISIBLE) != 0;
  const int debugW = Scale(56);
  // Centres the row, but never lets it start left of the margin or over the Debug button. With W =
  // 680 and a total of 640 it starts at 20, or at 72 when the Debug button is shown.
  int x = std::max(debug ? m + debugW + gap : m, (W - total) / 2);
  for (int i = 0; i < 6; ++i) {
    MoveWindow(buttons[i], x, by, widths[i], bh, TRUE);
    x += widths[i] + gap;
  }
  MoveWindow(Button1, m, by + (bh - Scale(24)) / 2, debugW, Scale(24), TRUE);
  // A running video keeps its proportions through FixSize; otherwise the panel fills the whole
  // area. In full screen the player's panel is left where it is.
  if (FMPlayer && FMPlayer->Player().Active()) FixSize();
  else {
    RECT o;
    GetClientRect(OPanel, &o);
    MoveWindow(IPanel, 0, 0, o.right, o.bottom, TRUE);
    if (FMPlayer && !FMPlayer->Player().FullScreen()) FMPlayer->FillParent();
  }
}

// Shows the editor and runs its own message loop until the window is destroyed. False means that
// FormShow failed; the owner has not been disabled at that point.
bool TVideoPrevForm::ShowModal() {
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (!FormShow()) return false;
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  if (FMPlayer) FMPlayer->Show();
  MSG msg{};
  // IsWindow is tested first, so the loop ends right after the message that destroyed the window
  // instead of waiting in GetMessageW for another one.
  while (IsWindow(hwnd_) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The player's panel is not a child of this window, so its messages have to be recognised by
    // its handle.
    const bool mine = msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd) ||
                      (FMPlayer && (msg.hwnd == FMPlayer->Handle()));
    // Key preview: the window sees Space and F before its controls do.
    if (mine && msg.message == WM_CHAR &&
        (msg.wParam == L' ' || msg.wParam == L'f' || msg.wParam == L'F') &&
        !HasFocus(starttime) && !HasFocus(endtime)) {
      // The character ends here and no control receives it. A focused picker is excluded above, so
      // typing in it neither pauses the video nor toggles full screen.
      FormKeyPress(static_cast<wchar_t>(msg.wParam));
      continue;
    }
    // The player is offered Esc first. If it does not take the key, IsDialogMessageW turns it into
    // IDCANCEL, which closes the editor.
    if (mine && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && FMPlayer && FMPlayer->Player().DialogChar(27))
      continue;
    // Taken before dispatch, so the wheel changes the volume whichever control has the focus,
    // instead of moving a slider or a picker.
    if (mine && msg.message == WM_MOUSEWHEEL) {
      FormMouseWheel(GET_WHEEL_DELTA_WPARAM(msg.wParam));
      continue;
    }
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The editor was destroyed while its owner was still disabled, so Windows could not activate the
  // owner; it has to be brought to the front by hand.
  if (owner) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  // This loop has swallowed the quit message, so it is posted again for the outer message loop.
  if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
  return true;
}

// Translates the window and loads the start file, if there is one, before anything is shown. False
// tells ShowModal not to open: the player failed to start, or the window was closed during one of
// the waits.
bool TVideoPrevForm::FormShow() {
  // A failing settings store must not keep the editor from opening; the language then stays as it
  // was.
  try {
    state_.CurrentLanguage = state_.Store ? state_.Store->ReadString("Settings\\Language", "English") : "English";
  } catch (...) {
  }
  host_.LoadLanguage(*this, "VideoPreviewWindow", state_.CurrentLanguage);
  Layout();  // translated captions have widths of their own
  host_.PumpMessages(50);
  host_.PumpMessages(50);
  if (!FMPlayer) return false;  // closed during the waits
  if (!state_.EditorStartFile.empty()) {
    try {
      FMPlayer->Player().SetMediaAddr(state_.EditorStartFile);
      mediaLength_ = 0;
      host_.PumpMessages(50);
      if (!FMPlayer) return false;
      FMPlayer->Player().SetActive(true);
      if (!FMPlayer) return false;
      SetPlayButton(true);
      Form::SetText(rkGlassButton2, state_.Words.NoChange);
      // The Cancel button has just received another caption, so the widths of the row are worked
      // out again.
      Layout();
    } catch (const EMPlayerExeption& e) {
      WriteLog(std::string("Err - ") + e.what());
      // The box belongs to the owner because the editor itself is not visible yet.
      ShowPlainMessage(GetWindow(hwnd_, GW_OWNER), e.what(), MB_OK | MB_ICONERROR);
      return false;
    }
  }
  Timer1->SetEnabled(true);
  return true;
}

// Draws the hint straight onto the player's panel, once. It is not part of any painting handler,
// so it lasts until something else draws there.
void TVideoPrevForm::Timer1Timer() {
  Timer1->SetEnabled(false);
  if (!FMPlayer) return;
  HWND panel = FMPlayer->Handle();
  RECT rc;
  GetClientRect(panel, &rc);
  // A panel narrower than 500 pixels gets 18-point text, which is 18 * 96 / 72 = 24 pixels at 96
  // ppi; a wider one gets 29 units.
  const int height = rc.right < 500 ? MulDiv(18, Dpi(), 72) : Scale(29);
  HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
  HDC dc = GetDC(panel);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, OPAQUE);
  const std::wstring text = Widen(Tr("Click Load button to open a video"));
  DrawTextW(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  // A font must not be deleted while it is selected in a DC, so the old one goes back first.
  SelectObject(dc, old);
  ReleaseDC(panel, dc);
  DeleteObject(font);
}

// Runs player commands and turns the player's own exception into a queued message. What follows
// the failing call inside the action is skipped, so a SetPlayButton placed there shows only a
// change that succeeded. Other exceptions pass through.
void TVideoPrevForm::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const EMPlayerExeption& e) {
    ShowRefusal(e.what());
  }
}

void TVideoPrevForm::ShowRefusal(const std::string& text) {
  // Shown once the handler that met the refusal has returned: the box's pump may close the
  // editor, and a handler called by the player must not find it freed afterwards.
  refusals_.push_back(text);
  PostMessageW(hwnd_, kRefusalMessage, 0, 0);
}

// A control may hold the focus through a child window of its own, hence IsChild. The change
// handlers use this test to tell a user's change from one made by code.
bool TVideoPrevForm::HasFocus(HWND control) const {
  HWND f = GetFocus();
  return f && (f == control || IsChild(control, f));
}

void TVideoPrevForm::SetPicker(HWND picker, const TimeOfDaySecs& t) {
  SYSTEMTIME st{};
  // The control rejects a time without a valid date, so a fixed date is filled in; Picker never
  // reads it back.
  st.wYear = 2000;
  st.wMonth = 1;
  st.wDay = 1;
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

TimeOfDaySecs TVideoPrevForm::Picker(HWND picker) const {
  SYSTEMTIME st{};
  // If the control gives no valid time, the result is 00:00:00.
  if (SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID) return {};
  return {st.wHour, st.wMinute, st.wSecond};
}

// The cut takes its range from the pickers, not from the slider, so whatever moves the slider must
// also bring the pickers up to date.
TimeOfDaySecs TVideoPrevForm::StartTime() const { return Picker(starttime); }
TimeOfDaySecs TVideoPrevForm::EndTime() const { return Picker(endtime); }

// The button shows what a click will do next: Pause while playing, Play otherwise.
void TVideoPrevForm::SetPlayButton(bool playing) {
  Form::SetText(play_button, playing ? state_.Words.Pause : state_.Words.Play);
  GlassButton::SetStyle(play_button, {buttonFont_, playing ? Glyph::Pause : Glyph::Play, Scale(24), Scale(10), Scale(2)});
}

// ---------------------------------------------------------------------------------------
void TVideoPrevForm::OpenFile(const std::string& filename, bool unpause) {
  // Each wait below (and the player's own, in Open) may run a handler that closes the editor
  // and frees the player: the player is looked up afresh after every one.
  if (!FMPlayer) return;  // the window is closing
  // Until the native size of the new video arrives in PlayerPropChange, the panel uses the whole
  // area and not the previous video's shape.
  RECT o;
  GetClientRect(OPanel, &o);
  MoveWindow(IPanel, 0, 0, o.right, o.bottom, TRUE);
  FMPlayer->FillParent();
  if (FMPlayer->Player().Active()) {
    // The old run must end before the player gets another file; the wait lets its end be
    // processed.
    FMPlayer->Player().SetActive(false);
    host_.PumpMessages(500);
    if (!FMPlayer) return;
  }
  reset_slidersClick();
  TMPlayer& p = FMPlayer->Player();
  p.SetFullScreen(false);
  p.SetMediaAddr("");
  p.SetMediaAddr(filename);
  // Zero stands for "not known yet". Without it, a cut made before the player reports the new
  // length would be judged by the previous file's.
  mediaLength_ = 0;
  host_.PumpMessages(50);
  if (!FMPlayer) return;
  FMPlayer->Player().SetActive(true);
  if (!FMPlayer) return;
  // LoadVideo asks for this so that a preview plays at once; the Load button leaves the pause
  // state as it is.
  if (unpause) FMPlayer->Player().SetPaused(false);
  SetPlayButton(true);
}

// An empty or missing file is ignored without a message, so the cut's end can hand over its
// preview name unchecked.
void TVideoPrevForm::LoadVideo(const std::string& filename) {
  if (filename.empty() || GetFileAttributesW(Widen(filename).c_str()) == INVALID_FILE_ATTRIBUTES) return;
  Guard([&] { OpenFile(filename, true); });
}

void TVideoPrevForm::rkGlassButton6Click() {
  // The buffer must start empty: the dialog takes its content as the initial file name.
  wchar_t file[MAX_PATH * 4] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = kOpenFilter;
  // The index counts from 1, so 2 preselects the video files.
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = file;
  ofn.nMaxFile = static_cast<DWORD>(std::size(file));
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return;
  const std::string name = Narrow(file);
  // The dialog runs a message loop, so the editor may have closed in the meantime; OpenFile checks
  // for that first.
  Guard([&] { OpenFile(name, false); });
}

// One button for three states: a paused video resumes, a playing one pauses and a stopped one
// starts again. Nothing happens without a player program or a loaded file.
void TVideoPrevForm::play_buttonClick() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.MPlayerExists() || p.MediaAddr().empty()) return;
  Guard([&] {
    if (p.Active() && p.Paused()) {
      p.SendFrameStep();
      p.SetPaused(false);
      SetPlayButton(true);
    } else if (p.Active()) {
      p.SetPaused(true);
      SetPlayButton(false);
    } else {
      p.SetActive(true);
      SetPlayButton(true);
    }
  });
}

// Unlike the play button, the menu item does not start a stopped player; it acts only on one that
// is active.
void TVideoPrevForm::Play1Click() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  Guard([&] {
    p.SendFrameStep();
    p.SetPaused(false);
    SetPlayButton(true);
  });
}

// Despite its name this pauses, as its menu caption says. stop_buttonClick is the one that ends
// the player's run.
void TVideoPrevForm::Stop1Click() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  Guard([&] {
    p.SetPaused(true);
    SetPlayButton(false);
  });
}

void TVideoPrevForm::stop_buttonClick() {
  if (!FMPlayer) return;  // the window is closing
  Guard([&] { FMPlayer->Player().SetActive(false); });
  // Outside the Guard, so the button returns to Play even when stopping the player fails.
  SetPlayButton(false);
}

void TVideoPrevForm::Playselectiononly1Click() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.MPlayerExists() || p.MediaAddr().empty()) return;
  Guard([&] {
    if (p.Active() && p.Paused()) {
      p.SendFrameStep();
      p.SetPaused(false);
      SetPlayButton(true);
    }
    // Only the jump to the start is made here. The stop at the end of the selection comes from
    // PlayerProgress, which pauses once the end time is passed.
    p.SetTimePosition(static_cast<double>(Picker(starttime).Seconds()));
  });
}

void TVideoPrevForm::PauseVideo(bool option) {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.MPlayerExists() || p.MediaAddr().empty()) return;
  Guard([&] {
    p.SetPaused(option);
    // The caption follows the state read back from the player, not the requested one.
    if (p.Active()) SetPlayButton(!p.Paused());
  });
}

void TVideoPrevForm::Mutevolume1Click() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  Guard([&] { p.SetMute(!p.Mute()); });
  const std::wstring text = Widen(p.Mute() ? state_.Words.Mute : state_.Words.Unmute);
  // FALSE finds the item by its command id, so the menu's order does not matter here.
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_STRING;
  mii.dwTypeData = const_cast<wchar_t*>(text.c_str());
  SetMenuItemInfoW(PopupMenu1, ID_MUTEVOLUME1, FALSE, &mii);
}

// Sets the range back to the whole media. With a running player the end time becomes its length
// and playback returns to the start; without one no length is known, and both pickers go to
// 00:00:00.
void TVideoPrevForm::reset_slidersClick() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) SendMessageW(JvTrackBar1, TBM_SETPOS, TRUE, 0);
  SendMessageW(JvTrackBar1, TBM_SETSEL, TRUE, MAKELPARAM(0, 100));
  RangeSlider::SetMinPos(mkRangeSlider1, 0);
  RangeSlider::SetMaxPos(mkRangeSlider1, 100);
  SetPicker(starttime, {});
  if (p.Active()) {
    // The length is rounded to whole seconds, half to even: 75.4 becomes 00:01:15, and 8.5 becomes
    // 00:00:08.
    SetPicker(endtime, SecsToTime(p.SecsLength()));
    Guard([&] {
      p.SetPercentPosition(0);
      p.SetVolume(40);
    });
  } else {
    SetPicker(endtime, {});
  }
}

// Posted, not sent, so the click handler has returned before the window is destroyed. It takes the
// same path through FormClose as the title bar's close button.
void TVideoPrevForm::rkGlassButton2Click() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

void TVideoPrevForm::Button1Click() {
  if (FMPlayer) FMPlayer->SetLogVisible(!FMPlayer->LogVisible());
}

void TVideoPrevForm::starttimeChange() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  // Only a user's edit counts. Code sets this picker as well, for instance after a slider move,
  // and that must not cause another seek.
  if (!HasFocus(starttime) || !p.Active()) return;
  // A start after the end is pulled back to the end. The picker is read again below, so the seek
  // and the slider use the corrected time.
  if (Picker(endtime).Seconds() < Picker(starttime).Seconds()) SetPicker(starttime, Picker(endtime));
  const int64_t secs = Picker(starttime).Seconds();
  Guard([&] { p.SetTimePosition(static_cast<double>(secs)); });
  const int64_t len = std::llround(p.SecsLength());
  // Without a length there is no percentage to work out, and the division below would be by zero.
  if (len == 0) return;
  // Seconds to whole percent, rounded down: 30 s of 120 s gives 3000 / 120 = 25, and 1 s of 300 s
  // gives 0.
  RangeSlider::SetMinPos(mkRangeSlider1, static_cast<int>(secs * 100 / len));
  // Read back from the slider, so the bar marks the position the slider actually holds.
  const int pos = RangeSlider::MinPos(mkRangeSlider1);
  SendMessageW(JvTrackBar1, TBM_SETSELSTART, TRUE, pos);
  SendMessageW(JvTrackBar1, TBM_SETPOS, TRUE, pos);
}

void TVideoPrevForm::endtimeChange() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!HasFocus(endtime) || !p.Active()) return;
  // An end at or past the media's length is set to that length without a seek: in a 90 s file,
  // 00:02:00 becomes 00:01:30. An end before the start is not corrected here; CheckCutRange
  // reports it when the cut is requested.
  if (p.SecsLength() <= static_cast<double>(Picker(endtime).Seconds()))
    SetPicker(endtime, SecsToTime(p.SecsLength()));
  else
    Guard([&] { p.SetTimePosition(static_cast<double>(Picker(endtime).Seconds())); });
  const int64_t len = std::llround(p.SecsLength());
  if (len == 0) return;
  RangeSlider::SetMaxPos(mkRangeSlider1, static_cast<int>(Picker(endtime).Seconds() * 100 / len));
  const int pos = RangeSlider::MaxPos(mkRangeSlider1);
  SendMessageW(JvTrackBar1, TBM_SETSELEND, TRUE, pos);
  SendMessageW(JvTrackBar1, TBM_SETPOS, TRUE, pos);
}

void TVideoPrevForm::mkRangeSlider1MinPosChange(int value) {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  const int lower = RangeSlider::MinPos(mkRangeSlider1);
  // Setting the slider from code, as starttimeChange does, must not seek again, hence the focus
  // test. A value that the bar already marks as its selection start is no change either.
  if (!HasFocus(mkRangeSlider1) || !p.Active() || SendMessageW(JvTrackBar1, TBM_GETSELSTART, 0, 0) == lower) return;
  Guard([&] { p.SendSeek(value, true); });
  SendMessageW(JvTrackBar1, TBM_SETSELSTART, TRUE, lower);
  SendMessageW(JvTrackBar1, TBM_SETPOS, TRUE, lower);
  // Gives the player time to carry out the seek and report its position. The picker then shows
  // where playback really landed, which can differ from the requested percentage.
  host_.PumpMessages(250);
  if (!FMPlayer) return;
  SetPicker(starttime, SecsToTime(FMPlayer->Player().TimePosition()));
}

void TVideoPrevForm::mkRangeSlider1MaxPosChange(int value) {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  const int upper = RangeSlider::MaxPos(mkRangeSlider1);
  // The same checks as for the lower thumb, here against the end of the bar's selection. The seek
  // shows the user the picture at the chosen end.
  if (!HasFocus(mkRangeSlider1) || !p.Active() || SendMessageW(JvTrackBar1, TBM_GETSELEND, 0, 0) == upper) return;
  Guard([&] { p.SendSeek(value, true); });
  SendMessageW(JvTrackBar1, TBM_SETSELEND, TRUE, upper);
  SendMessageW(JvTrackBar1, TBM_SETPOS, TRUE, upper);
  host_.PumpMessages(250);
  if (!FMPlayer) return;
  SetPicker(endtime, SecsToTime(FMPlayer->Player().TimePosition()));
}

// While this flag is set, PlayerProgress leaves the bar alone, so playback does not pull it away
// under the mouse. It lives in run_, which belongs to the editor's owner and not to this window.
void TVideoPrevForm::JvTrackBar1MouseDown() { run_.SeekDragging = true; }
void TVideoPrevForm::mkRangeSlider1MouseUp() { run_.SeekDragging = false; }

void TVideoPrevForm::JvTrackBar1MouseUp() {
  if (!FMPlayer) return;  // the window is closing
  Guard([&] { FMPlayer->Player().SetPercentPosition(static_cast<int32_t>(SendMessageW(JvTrackBar1, TBM_GETPOS, 0, 0))); });
  // The flag stays set during the wait. If it were cleared at once, a progress report from before
  // the seek would make the bar jump back.
  host_.PumpMessages(200);
  run_.SeekDragging = false;
}

void TVideoPrevForm::PlayerProgress() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  if (!run_.SeekDragging) SendMessageW(JvTrackBar1, TBM_SETPOS, TRUE, p.PercentPosition());
  // Applies to ordinary playback as well as to a selection. The comparison is strict, so a
  // position equal to the end time still plays.
  if (p.TimePosition() > static_cast<double>(Picker(endtime).Seconds()) && !p.Paused()) PauseVideo(true);
}

void TVideoPrevForm::PlayerTimer() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  // Only a positive length is stored, so the last known one survives when the player reports none.
  // The cut uses it to tell whether the range reaches the media's end.
  if (p.SecsLength() > 0) mediaLength_ = p.SecsLength();
  Form::SetText(current_position_label,
                TimeText(SecsToTime(p.TimePosition())) + "/" + TimeText(SecsToTime(p.SecsLength())));
}

// A player that could not be started ends its run at once: the window says so instead of
// showing "Pause" over nothing.
void TVideoPrevForm::PlayerPlayEnd() {
  // An ordinary end of playback needs nothing here; only a failed start goes on.
  if (!FMPlayer || !FMPlayer->Player().StartFailed()) return;
  SetPlayButton(false);
  WriteLog("Err - The player could not be started: " + FMPlayer->Player().MPlayerPath() + "\\mplayer.exe");
  ShowRefusal("The software is not installed correctly.\r       Please reinstall the software.");
}

void TVideoPrevForm::PlayerPropChange(int index) {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (p.SecsLength() > 0) mediaLength_ = p.SecsLength();
  // FixSize needs the native size, so everything before the height's arrival is ignored. The
  // length above is recorded first, whichever property has changed.
  if (!FNativeSize || index < 0 || p.MediaPropList().GetPropLabel(index) != "VIDEONATIVE_HEIGHT") return;
  FixSize();
  // A newly reported video starts with the whole media as its range.
  SetPicker(starttime, {});
  SetPicker(endtime, SecsToTime(p.SecsLength()));
}

// A size property of the playing video; -1 when there is none or it is out of range.
int TVideoPrevForm::NativeSizeOf(const char* label) {
  // The -1 also covers a closing window and a stopped player; AdjustToNativeSize takes it as "size
  // unknown" and does nothing.
  if (!FMPlayer) return -1;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return -1;
  return NativeDimension(p.MediaPropList().GetPropLabelValue(label));
}

int TVideoPrevForm::GetNativeWidth() { return NativeSizeOf("VIDEONATIVE_WIDTH"); }

int TVideoPrevForm::GetNativeHeight() { return NativeSizeOf("VIDEONATIVE_HEIGHT"); }

void TVideoPrevForm::FixSize() {
  if (!FMPlayer) return;  // the window is closing
  RECT o;
  GetClientRect(OPanel, &o);
  // The client rectangle starts at 0, 0, so right and bottom are the width and height of the
  // available area.
  const PanelRect r = FitNativeSize(o.right, o.bottom, GetNativeWidth(), GetNativeHeight());
  MoveWindow(IPanel, r.left, r.top, r.width, r.height, TRUE);
  if (!FMPlayer->Player().FullScreen()) FMPlayer->FillParent();
}

void TVideoPrevForm::AdjustToNativeSize() {
  const int w = GetNativeWidth(), h = GetNativeHeight();
  if (!FNativeSize || w <= 0 || h <= 0) return;
  // Each resize runs Layout, which fits the panel anew, and Windows may limit the size, so one
  // step may not be enough. Ten tries bound the loop when the exact size cannot be reached.
  for (int i = 0; i < 10; ++i) {
    RECT o, in, wr;
    GetClientRect(OPanel, &o);
    GetClientRect(IPanel, &in);
    if (in.right == w && o.bottom == h) break;
    GetWindowRect(hwnd_, &wr);
    // Changes the window by what the video area lacks or has too much: from 827 x 302 to a 640 x
    // 360 video, the width shrinks by 187 and the height grows by 58.
    SetWindowPos(hwnd_, nullptr, 0, 0, wr.right - wr.left + (w - o.right), wr.bottom - wr.top + (h - o.bottom),
                 SWP_NOMOVE | SWP_NOZORDER);
  }
}

void TVideoPrevForm::IPanelDblClick() {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (p.Active()) p.SetFullScreen(!p.FullScreen());
}

void TVideoPrevForm::IPanelMouseDown() {
  if (!FMPlayer) return;  // the window is closing
  if (FMPlayer->Player().FullScreen()) return;
  SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
  // Gives up the mouse so that the system command below can take it and move the window. Full
  // screen is excluded above, as there is no window to drag.
  ReleaseCapture();
  SendMessageW(hwnd_, WM_SYSCOMMAND, 0xF012, 0);
}

void TVideoPrevForm::IPanelMouseMove() {
  if (!FMPlayer) return;  // the window is closing
  // Switching the timer off and on again restarts its two seconds at every move. Outside full
  // screen it stays off and the pointer remains visible.
  timer_mouse_hide->SetEnabled(false);
  SetCursorVisible(true);
  if (FMPlayer->Player().FullScreen()) timer_mouse_hide->SetEnabled(true);
}

void TVideoPrevForm::timer_mouse_hideTimer() { SetCursorVisible(false); }

void TVideoPrevForm::SetCursorVisible(bool show) {
  // The display counter is per thread; bounded so a counter held elsewhere cannot spin us.
  for (int i = 0; i < 64; ++i) {
    // ShowCursor returns the new counter, and the pointer is drawn while that is 0 or more. From
    // 2, hiding takes three calls: 1, 0, -1.
    const int n = ShowCursor(show ? TRUE : FALSE);
    if (show ? n >= 0 : n < 0) break;
  }
}

void TVideoPrevForm::FormKeyPress(wchar_t key) {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  Guard([&] {
    if (key == L' ') p.SetPaused(!p.Paused());
    else if (key == L'f' || key == L'F') p.SetFullScreen(!p.FullScreen());
  });
}

void TVideoPrevForm::FormMouseWheel(int delta) {
  // Only the direction counts: a delta of 120 and one of 360 both change the volume by one.
  if (delta < 0) SetVolumeRel(-1);
  else if (delta > 0) SetVolumeRel(1);
}

void TVideoPrevForm::SetVolumeRel(int increment) {
  if (!FMPlayer) return;  // the window is closing
  TMPlayer& p = FMPlayer->Player();
  if (!p.Active()) return;
  // The volume is kept in run_ so that it outlasts this window. The clamp holds it at 100 when the
  // wheel goes on upwards, and at 0 downwards.
  run_.EditorVolume = std::clamp(run_.EditorVolume + increment, 0, 100);
  Guard([&] { p.SetVolume(run_.EditorVolume); });
}

// Ends the player in steps and returns true when the window may be destroyed. On false the caller
// must leave the window standing.
bool TVideoPrevForm::FormClose() {
  // The waits below let messages run; a second close request meanwhile is the same close.
  if (closing_) return false;
  // The hidden state belongs to the thread, not to this window; without this the pointer could
  // stay hidden over the main window.
  SetCursorVisible(true);
  // A running cut keeps the editor open, unless the program exits (the exit ends the cut).
  if (state_.Activities.IsRunning(Activity::Cut) && !state_.ExitRequested) {
    ActivityScope dialog = state_.Activities.Enter(Activity::Dialog, CloseThreadDialogs);
    ShowNumberedMessage(4, [this](const std::string& s) { return Tr(s); }, host_.CutState(),
                        [this](const TaskDialogSpec& spec) { return RunTaskDialog(hwnd_, spec); });
    return false;
  }
  // Set only after the check for a running cut, so a refused close does not block a later one.
  closing_ = true;
  if (FMPlayer) {
    // The player is asked to quit, then stopped, with a wait after each step. An exception must
    // not keep the window open, so it is swallowed and the forced close below still gets its turn.
    try {
      FMPlayer->Player().Close();
      host_.PumpMessages(100);
      FMPlayer->Player().SetActive(false);
      host_.PumpMessages(50);
    } catch (...) {
    }
    // Whatever the player did with "quit", it does not outlive its window.
    if (FMPlayer->Player().Active()) FMPlayer->Player().CloseForced();
  }
  // From here on the null pointer tells the handlers that the window is closing; messages handled
  // in the wait below already rely on it.
  FMPlayer.reset();
  host_.PumpMessages(20);
  return true;
}

// True means that the message is dealt with here; false leaves it to the default handling.
bool TVideoPrevForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_ENABLE:
      // The player panel is a window of its own: under a dialog of the editor it takes no clicks either.
      if (FMPlayer && FMPlayer->Handle()) EnableWindow(FMPlayer->Handle(), wp ? TRUE : FALSE);
      return false;
    case WM_SIZE:
      Layout();
      return true;
    case WM_MOVE:
      // The player's panel does not move along with the editor by itself, so it is placed over its
      // parent again.
      if (FMPlayer) FMPlayer->FillParent();
      return false;
    case WM_GETMINMAXINFO: {
      auto* mi = reinterpret_cast<MINMAXINFO*>(lp);
      // The smallest client area, 680 x 360 units, leaves 210 units of height for the video above
      // the bottom strip. The frame is added because the limit applies to the whole window.
      RECT r{0, 0, Scale(680), Scale(360)};
      AdjustWindowRectEx(&r, GetWindowLongW(hwnd_, GWL_STYLE), FALSE, GetWindowLongW(hwnd_, GWL_EXSTYLE));
      mi->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
      return true;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case ID_PLAY1: Play1Click(); return true;
        case ID_STOP1: Stop1Click(); return true;
        case ID_MUTEVOLUME1: Mutevolume1Click(); return true;
        case ID_PLAYSELECTIONONLY1: Playselectiononly1Click(); return true;
        case ID_DEBUG: Button1Click(); return true;
        // Esc arrives here by way of IsDialogMessageW.
        case IDCANCEL: rkGlassButton2Click(); return true;
      }
      return false;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lp);
      if (n->code == DTN_DATETIMECHANGE) {
        if (n->hwndFrom == starttime) starttimeChange();
        else if (n->hwndFrom == endtime) endtimeChange();
        *result = 0;
        return true;
      }
      return false;
    }
    case WM_CTLCOLORSTATIC:
      // The label's text is drawn without a background of its own, over a brush in the same colour
      // as pnlBottom.
      SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
      *result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    case WM_CONTEXTMENU: {
      HWND from = reinterpret_cast<HWND>(wp);
      if (from == OPanel || from == IPanel || (FMPlayer && from == FMPlayer->Handle())) {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // Both coordinates are -1 when the menu was called from the keyboard; it then opens at the
        // pointer.
        if (pt.x == -1 && pt.y == -1) GetCursorPos(&pt);
        TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
        return true;
      }
      return false;
    }
    case kRefusalMessage:
      if (!refusals_.empty()) {
        // The text is copied and removed before the box opens, because the box runs messages and
        // may bring this handler up again for the next entry.
        const std::string text = refusals_.front();
        refusals_.pop_front();
        ShowPlainMessage(hwnd_, text, MB_OK | MB_ICONERROR);
      }
      return true;
    case kPanelEvent:
      // The panel's handle in lp is not looked at, so the bottom strip reacts like the video area:
      // its empty parts drag the window too.
      if (wp == 1) IPanelDblClick();
      else if (wp == 2) IPanelMouseDown();
      else if (wp == 3) IPanelMouseMove();
      return true;
    case WM_CLOSE:
      if (FormClose()) DestroyWindow(hwnd_);
      return true;
  }
  return false;
}

}  // namespace krv
