/*
 * Runs two ways of choosing a capture target: an area overlay, and window picking that follows the
 * pointer. BeginPicking enters an activity and turns on the host's timer; each tick looks up the
 * window under the pointer and lays the frame over its top-level window. A click on the label
 * turns the frame's rectangle into a selection for the host, while Esc cancels. Create has to run
 * first, because it makes the overlay and the frame.
 */
#include "selection/selection_win.hpp"

#include "base/log.hpp"
#include "platform/text_win.hpp"
#include "selection/window_pick.hpp"

namespace krv {
namespace {

std::string ClassNameOf(HWND h) {
  wchar_t buf[257] = {};
  GetClassNameW(h, buf, 256);
  return Narrow(buf);
}

// The buffer has room for the terminator. The text is then cut at its first null, since the
// reported length can be larger than the real one.
std::string WindowTextOf(HWND h) {
  const int len = GetWindowTextLengthW(h);
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  GetWindowTextW(h, w.data(), len + 1);
  w.resize(wcslen(w.c_str()));
  return Narrow(w);
}

// Sends a mouse input without movement or buttons. Windows restricts which process may take the
// foreground, partly by recent input, and Highlight calls this before each SetForegroundWindow.
void NudgeInput() {
  INPUT in{};
  in.type = INPUT_MOUSE;
  SendInput(1, &in, sizeof in);
}

}  // namespace

SelectionWin::SelectionWin(AppState& state, SelectionHost& host) : state_(state), host_(host) {}
SelectionWin::~SelectionWin() = default;

bool SelectionWin::Create() {
  overlay_ = std::make_unique<TFormAreaSelect>(state_, host_);
  frame_ = std::make_unique<TDragRectangleForm>();
  const HWND owner = reinterpret_cast<HWND>(host_.MainWindowHandle());
  // Both results are taken before they are combined, so the frame is created even when the overlay
  // fails.
  const bool a = overlay_->Create();
  const bool b = frame_->Create(owner, [this] { JvLabel1Click(); }, [this] { CancelWindowPicking(); });
  return a && b;
}

bool SelectionWin::AreaOverlayVisible() const { return overlay_ && overlay_->Visible(); }

void SelectionWin::StartAreaSelection() {
  if (!overlay_ || overlay_->Visible()) return;
  overlay_->ShowModal(false);
}

void SelectionWin::ShowAreaOverlayForScreenshot() {
  if (!overlay_ || overlay_->Visible()) return;
  overlay_->ShowModal(true);
}

void SelectionWin::CloseAreaOverlay() {
  if (overlay_) overlay_->CloseOverlay();
}

void SelectionWin::BeginPicking(bool forRecording) {
  if (!frame_) {
    WriteLog("Err - The window picking frame does not exist; picking is not available.");
    return;
  }
  // This flag also decides, in JvLabel1Click, which command is checked and whether the host
  // records or takes a snapshot.
  pickForRecording_ = forRecording;
  HighlightedWindow = nullptr;
  picking_ = state_.Activities.Enter(forRecording ? Activity::WindowForRecording : Activity::WindowForScreenshot,
                                     [this] { CancelWindowPicking(); });
  host_.SetSelectWindowTimer(true);
}

void SelectionWin::StartWindowPicking() { BeginPicking(true); }

void SelectionWin::StartWindowPickingForScreenshot() { BeginPicking(false); }

void SelectionWin::Timer_selectwindowTimer() {
  POINT p;
  if (GetCursorPos(&p)) ShowHwndAndClassName(p);
}

void SelectionWin::ShowHwndAndClassName(POINT CrPos) {
  HWND W = WindowFromPoint(CrPos);
  // An unchanged window ends the tick here, so the log and the frame are touched just when the
  // pointer crosses into another window.
  if (W == FCacheWnd) return;
  FCacheWnd = W;
  if (!W) return;
  // A control stands for the window that holds it: over an edit box in a dialog, W is the edit box
  // and T the dialog.
  const bool child = (GetWindowLongPtrW(W, GWL_STYLE) & WS_CHILD) != 0;
  HWND T = child ? GetAncestor(W, GA_ROOT) : W;
  if (!T) T = W;
  WriteLog(PickDescription(reinterpret_cast<uintptr_t>(W), ClassNameOf(W), child, reinterpret_cast<uintptr_t>(T),
                           ClassNameOf(T)));
  Highlight(T);
}

void SelectionWin::Highlight(HWND T) {
  RECT wr;
  if (!GetWindowRect(T, &wr)) return;
  const HWND frame = frame_->Handle();
  // Never the desktop (Wine's desktop window stands for "Progman" there), nor our own panel,
  // overlay or frame.
  if (T == HighlightedWindow || T == frame || T == reinterpret_cast<HWND>(host_.MainWindowHandle()) ||
      T == GetDesktopWindow() || T == overlay_->Handle() || IsSkippedWindowClass(ClassNameOf(T)))
    return;
  HighlightedWindow = T;
  frame_->Hide();
  const Rect target{wr.left, wr.top, wr.right, wr.bottom};
  SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame first takes the target's full rectangle, because the display is looked up from the
  // frame's own position. Only then can its final bounds be worked out.
  SetWindowPos(frame, nullptr, target.left, target.top, target.Width(), target.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &mi);
  const Rect display{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
  const Rect f = PickerFrameBounds(target, display);
  SetWindowPos(frame, nullptr, f.left, f.top, f.Width(), f.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  frame_->SetLabel(PickerLabelText(WindowTextOf(T), f.Width(), f.Height(),
                                   [this](const std::string& s) { return host_.Translate(s); }),
                   PickerLabelMaxWidth(f.Width()));
  if (!frame_->Visible()) frame_->ShowNoActivate();
  // Showing it the first time may have placed it elsewhere.
  SetWindowPos(frame, nullptr, f.left, f.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  NudgeInput();
  // The target comes forward first and the frame second, so that the frame ends up asking for the
  // keyboard and can receive Esc.
  SetForegroundWindow(T);
  NudgeInput();
  SetForegroundWindow(frame);
}

void SelectionWin::JvLabel1Click() {
  if (!picking_) return;  // a click that arrives after the pick has ended
  const Command command = pickForRecording_ ? Command::RecordPickedWindow : Command::SnapPickedWindow;
  // A command that is not allowed now leaves the timer and the picking running.
  if (!state_.Activities.Allows(command)) return;
  host_.SetSelectWindowTimer(false);
  // The selection takes the frame's rectangle, which is already held to the display, and not that
  // of the window itself.
  RECT r;
  GetWindowRect(frame_->Handle(), &r);
  const Rect f{r.left, r.top, r.right, r.bottom};
  TCaptureSelection sel;
  sel.capture_mode = pickForRecording_ ? cmVideo : cmSnapshot;
  sel.selection_type = stWindow;
  sel.selection_handle = reinterpret_cast<uintptr_t>(HighlightedWindow);
  sel.position_top = f.top;
  sel.position_left = f.left;
  sel.width = f.Width();
  sel.height = f.Height();
  WriteLog(WindowSelectionLogLine(sel.selection_handle, f));
  // Picking is over before what it chose starts.
  picking_.Leave();
  if (sel.capture_mode == cmVideo)
    host_.RecordSelection(sel);
  else
    host_.DoSnapshot(sel);
  frame_->Hide();
}

// The timer stops before the frame is hidden, so that later ticks do not bring it back. An
// exception while hiding must not keep the activity from being left.
void SelectionWin::CancelWindowPicking() {
  host_.SetSelectWindowTimer(false);
  try {
    if (frame_) frame_->Hide();
  } catch (...) {
  }
  picking_.Leave();
}

void SelectionWin::HidePickerFrame() {
  if (frame_) frame_->Hide();
}

}  // namespace krv
