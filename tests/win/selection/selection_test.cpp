/*
 * Drives the real selection windows with posted input and checks what they ask of a fake main
 * window. The area overlay blocks in its own modal loop, so a test first hands a list of steps to
 * a timer, then opens the overlay; the steps play mouse and keyboard inside that loop, and most
 * checks follow once it returns. Window picking does not block, so those tests feed screen points
 * to the picker directly. The fake host copies the selection and the busy state at the moment it
 * is called, because the state may have changed again by the time a test looks.
 */
#include "selection/selection_win.hpp"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/log.hpp"
#include "platform/text_win.hpp"
#include "selection/zoom_form_win.hpp"

namespace krv {
namespace {

// The main window's side: records what the selection tools asked for.
class FakeHost : public SelectionHost {
 public:
  // From the second test on, RegisterClassW fails because the class already exists. The result is
  // ignored, since CreateWindowExW finds the class by name. The window is created hidden; it only
  // has to supply a real handle.
  FakeHost(AppState& state) : state_(state) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KrvFakeMain";
    RegisterClassW(&wc);
    main_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"main", WS_POPUP, 1100, 700, 100, 50, nullptr, nullptr,
                            wc.hInstance, nullptr);
  }
  ~FakeHost() override { DestroyWindow(main_); }

  std::string Translate(const std::string& english) override { return english; }
  uintptr_t MainWindowHandle() override { return reinterpret_cast<uintptr_t>(main_); }
  void RecordSelection(const TCaptureSelection& selection) override {
    ++records;
    recorded = selection;
    busyAtCall = state_.BusyState();
  }
  // The hook runs last, when the selection and busy state are already stored, so it may close the
  // overlay without changing what was recorded.
  void DoSnapshot(const TCaptureSelection& selection) override {
    ++snapshots;
    recorded = selection;
    busyAtCall = state_.BusyState();
    if (onSnapshot) onSnapshot();
  }
  // Keeps only the flag and starts no timer, which leaves the tests in control of when the picker
  // looks at a point.
  void SetSelectWindowTimer(bool enabled) override { timer = enabled; }
  bool SelectWindowTimerEnabled() override { return timer; }

  AppState& state_;
  HWND main_ = nullptr;
  int records = 0, snapshots = 0;
  // Stays 255 until RecordSelection or DoSnapshot is called.
  uint8_t busyAtCall = 255;
  TCaptureSelection recorded;
  bool timer = false;
  std::function<void()> onSnapshot;
};

// Posts a list of steps, one per timer tick, while a modal loop runs.
class Script {
 public:
  // Call this just before the function that blocks: the ticks arrive as messages of this thread
  // and need a running loop to dispatch them. Steps usually capture the test's locals by
  // reference, so those must outlive the loop.
  static void Run(std::vector<std::function<void()>> steps) {
    // The last tick of an earlier script never comes once its modal loop has ended: stop that
    // timer, or every later script runs its steps that much faster.
    if (timer_) KillTimer(nullptr, timer_);
    steps_ = std::move(steps);
    next_ = 0;
    // Without a window the system picks the timer id, which is why it is kept. The first step runs
    // after about 120 ms, and later ones follow at the same interval.
    timer_ = SetTimer(nullptr, 0, 120, &Script::Tick);
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer is stopped on the tick after the last step, not by the last step itself. `timer_`
    // is cleared only if it still names this timer, so a newer script's id is not lost.
    if (next_ >= steps_.size()) {
      KillTimer(nullptr, id);
      if (id == timer_) timer_ = 0;
      return;
    }
    // The index moves on before the step runs. If a step pumps messages and another tick gets in,
    // that tick takes the next step instead of repeating this one.
    steps_[next_++]();
  }
  static inline std::vector<std::function<void()>> steps_;
  static inline size_t next_ = 0;
  static inline UINT_PTR timer_ = 0;
};

// Gives null for a name the form does not have.
HWND Component(const Form& form, const std::string& name) {
  const FormComponent* c = form.Find(name);
  return c ? c->hwnd : nullptr;
}

// Posted, not sent, so the message passes through the modal loop as real input does. x and y are
// client coordinates of `w`. Only the press carries MK_LBUTTON; a move or a release passes 0.
void Mouse(HWND w, UINT msg, int x, int y) { PostMessageW(w, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y)); }

// Sends the parent the notification that the control itself would send, with its id, the code and
// its handle.
void Command(HWND control, WORD code) {
  PostMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// Topmost, so that ordinary windows on the desktop do not cover the points the tests pick. The
// caller chooses the class name because the picker's answer can depend on it, as with WorkerW
// below. A class registered earlier is simply used again.
HWND MakeWindow(const wchar_t* cls, const wchar_t* title, int x, int y, int w, int h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = cls;
  RegisterClassW(&wc);
  HWND made = CreateWindowExW(WS_EX_TOPMOST, cls, title, WS_POPUP, x, y, w, h, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(made, SW_SHOWNOACTIVATE);
  return made;
}

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selection.Create());
    // Off by default; the magnifier's own test turns it on.
    state.Settings.ShowMagnifier = false;
  }
  TFormAreaSelect& overlay() { return selection.FormAreaSelect(); }
  std::string Text(const std::string& name) { return Form::GetText(Component(overlay(), name)); }

  // The order matters: members are destroyed from the last to the first, so the selection windows
  // go while the host and state they were given still exist.
  AppState state;
  FakeHost host{state};
  SelectionWin selection{state, host};
};

TEST_F(SelectionTest, AreaCaptureFillsTheScreenshotSelection) {
  const HWND o = overlay().Handle();
  bool visibleDuringSnapshot = false;
  // Plays the main window's part: notes that the overlay is still open when the snapshot is
  // requested, then closes it.
  host.onSnapshot = [&] {
    visibleDuringSnapshot = selection.AreaOverlayVisible();
    selection.CloseAreaOverlay();
  };
  uint8_t busyWhileShown = 0;
  bool selectShown = true, captureShown = false;
  Script::Run({
      [&] {
        // Read inside a step because the busy state is back to idle once the call that shows the
        // overlay has returned.
        busyWhileShown = state.BusyState();
        // The toolbar itself is hidden until a frame exists: look at the buttons' own style.
        selectShown = GetWindowLongPtrW(Component(overlay(), "FlatButton1"), GWL_STYLE) & WS_VISIBLE;
        captureShown = GetWindowLongPtrW(Component(overlay(), "FlatButton3"), GWL_STYLE) & WS_VISIBLE;
        Mouse(o, WM_LBUTTONDOWN, 100, 120);
      },
      [&] { Mouse(o, WM_MOUSEMOVE, 200, 200); },
      [&] { Mouse(o, WM_LBUTTONUP, 300, 260); },
      [&] { Command(Component(overlay(), "FlatButton3"), BN_CLICKED); },
  });
  selection.ShowAreaOverlayForScreenshot();

  EXPECT_EQ(busyWhileShown, kBusyAreaForScreenshot);
  EXPECT_FALSE(selectShown);
  EXPECT_TRUE(captureShown);
  ASSERT_EQ(host.snapshots, 1);
  EXPECT_EQ(host.records, 0);
  EXPECT_TRUE(visibleDuringSnapshot);
  EXPECT_EQ(host.recorded.capture_mode, cmSnapshot);
  EXPECT_EQ(host.recorded.selection_type, stArea);
  EXPECT_EQ(host.recorded.selection_handle, 0u);
  // The press at (100, 120) and the release at (300, 260) become left, top, right, bottom; width
  // and height below are the differences, 200 and 140.
  EXPECT_EQ(host.recorded.selection_rectangle, (Rect{100, 120, 300, 260}));
  EXPECT_EQ(host.recorded.position_left, 100);
  EXPECT_EQ(host.recorded.position_top, 120);
  EXPECT_EQ(host.recorded.width, 200);
  EXPECT_EQ(host.recorded.height, 140);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(selection.AreaOverlayVisible());
  EXPECT_EQ(Text("spin_X"), "100");
  EXPECT_EQ(Text("spin_W"), "200");
  // Colour key fuchsia, opacity 200 once a frame is drawn.
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(o, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(255, 0, 255));
  EXPECT_EQ(alpha, 200);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY | LWA_ALPHA));
}

TEST_F(SelectionTest, EscCancelsAndAReopenedOverlayRecordsTheKeptFrameOnEnter) {
  const HWND o = overlay().Handle();
  EXPECT_EQ(overlay().Selection(), Rect{});  // a new overlay has no frame yet
  Script::Run({
      [&] { PostMessageW(o, WM_KEYDOWN, VK_RETURN, 0); },  // nothing drawn yet: Enter does nothing
      [&] { Mouse(o, WM_LBUTTONDOWN, 400, 300); },
      [&] { Mouse(o, WM_LBUTTONUP, 350, 250); },  // up and to the left: 100 x 100 at the press point
      [&] { PostMessageW(o, WM_KEYDOWN, VK_ESCAPE, 0); },
  });
  selection.StartAreaSelection();
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(host.records, 0);
  // From the press point the drag measures -50 by -50. The frame is not mirrored to the other side
  // but gets 100 by 100, and it outlives the cancel, which the second half of the test relies on.
  EXPECT_EQ(overlay().Selection(), Rect::FromBounds(400, 300, 100, 100));

  // Enter goes to the X field this time, not to the overlay, so a key pressed while a field has
  // the focus must confirm the frame as well.
  Script::Run({[&] { PostMessageW(Component(overlay(), "spin_X"), WM_KEYDOWN, VK_RETURN, 0); }});
  selection.StartAreaSelection();
  ASSERT_EQ(host.records, 1);
  EXPECT_EQ(host.busyAtCall, kBusyAreaForRecording);  // the recording starts while the overlay closes
  EXPECT_EQ(host.recorded.capture_mode, cmVideo);
  EXPECT_EQ(host.recorded.selection_type, stArea);
  EXPECT_EQ(host.recorded.position_left, 400);
  EXPECT_EQ(host.recorded.position_top, 300);
  EXPECT_EQ(host.recorded.width, 100);
  EXPECT_EQ(host.recorded.height, 100);
  EXPECT_FALSE(selection.AreaOverlayVisible());
}

TEST_F(SelectionTest, PresetSetsTheSizeAndAMoveShowsCustomSizeAgain) {
  const HWND o = overlay().Handle();
  const HWND combo = Component(overlay(), "FlatComboBox1");
  std::string afterPreset, w, h, x, afterField;
  Rect frameAfterPreset;
  Script::Run({
      [&] { Mouse(o, WM_LBUTTONDOWN, 50, 60); },
      [&] { Mouse(o, WM_LBUTTONUP, 250, 260); },
      [&] {
        // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would
        // cause is posted separately. The results are read in the next step, after that message
        // has been handled.
        SendMessageW(combo, CB_SETCURSEL, 2, 0);  // 1280x720
        Command(combo, CBN_SELCHANGE);
      },
      [&] {
        afterPreset = Form::GetText(combo);
        w = Text("spin_W");
        h = Text("spin_H");
        // Copied now because the step moves the frame right after. The preset keeps the corner at
        // (50, 60) and changes only the size from 200 by 200.
        frameAfterPreset = overlay().Selection();
        // A typed X while the field has the focus moves the frame.
        SetFocus(Component(overlay(), "spin_X"));
        SetWindowTextW(Component(overlay(), "spin_X"), L"70");
      },
      [&] {
        afterField = Form::GetText(combo);
        x = Text("spin_X");
        // This button closes the overlay without recording, as the idle state and the zero records
        // at the end confirm.
        Command(Component(overlay(), "FlatButton2"), BN_CLICKED);
      },
  });
  selection.StartAreaSelection();
  EXPECT_EQ(afterPreset, "1280x720");
  EXPECT_EQ(w, "1280");
  EXPECT_EQ(h, "720");
  EXPECT_EQ(frameAfterPreset, Rect::FromBounds(50, 60, 1280, 720));
  EXPECT_EQ(afterField, "Custom size");
  EXPECT_EQ(x, "70");
  EXPECT_EQ(overlay().Selection(), Rect::FromBounds(70, 60, 1280, 720));
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_EQ(host.records, 0);
}

TEST_F(SelectionTest, WindowPickingForAScreenshot) {
  HWND low = MakeWindow(L"KrvPickLow", L"  Low window ", 100, 100, 300, 80);
  HWND big = MakeWindow(L"KrvPickBig", L"Big window", 450, 120, 800, 600);
  HWND desktop = MakeWindow(L"WorkerW", L"", 20, 600, 200, 150);
  selection.StartWindowPickingForScreenshot();
  EXPECT_EQ(state.BusyState(), kBusyWindowForScreenshot);
  EXPECT_TRUE(host.timer);
  // A recording's capture selection is no business of a screenshot's pick.
  EXPECT_EQ(state.CaptureSelection.capture_mode, cmVideo);
  EXPECT_EQ(state.CaptureSelection.selection_type, stFullscreen);

  TDragRectangleForm& frame = selection.DragRectangleForm();
  const HWND label = frame.Label();
  // A screen point inside the low window, which spans 100 to 400 across and 100 to 180 down.
  selection.ShowHwndAndClassName({150, 130});
  EXPECT_EQ(selection.Highlighted(), low);
  EXPECT_TRUE(frame.Visible());
  RECT r;
  GetWindowRect(frame.Handle(), &r);
  EXPECT_EQ(Rect(r.left, r.top, r.right, r.bottom), (Rect{100, 100, 400, 180}));
  // The window 80 pixels high gets only the prompt; the one 600 high, further down, gets its title
  // above the prompt.
  EXPECT_EQ(Form::GetText(label), "   Click here to select this window   ");
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(frame.Handle(), &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(192, 192, 192));
  EXPECT_EQ(alpha, 190);

  // The desktop background leaves the frame where it was.
  selection.ShowHwndAndClassName({60, 650});
  EXPECT_EQ(selection.Highlighted(), low);

  selection.ShowHwndAndClassName({900, 500});
  EXPECT_EQ(selection.Highlighted(), big);
  EXPECT_EQ(Form::GetText(label), "  Big window  \r\r   Click here to select this window   ");
  GetWindowRect(frame.Handle(), &r);
  // Held to the display: no wider than it, not left of it.
  EXPECT_EQ(r.left, 450);
  EXPECT_EQ(r.right - r.left, 800);
  RECT lr, fr;
  GetWindowRect(label, &lr);
  GetClientRect(frame.Handle(), &fr);
  EXPECT_LE(lr.right - lr.left, 780);
  // Twice the left margin plus the label's width should equal the frame's width. An odd remainder
  // costs one pixel: a label 301 wide in 800 has a margin of 249, and 498 + 301 = 799.
  EXPECT_NEAR((lr.left - r.left) * 2 + (lr.right - lr.left), fr.right, 1);  // centred

  // Sent, not posted: no message loop runs here, and the click must be fully handled before the
  // checks below.
  SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  ASSERT_EQ(host.snapshots, 1);
  EXPECT_EQ(host.records, 0);
  EXPECT_EQ(host.recorded.selection_handle, reinterpret_cast<uintptr_t>(big));
  EXPECT_EQ(host.recorded.selection_type, stWindow);
  EXPECT_EQ(host.recorded.position_left, 450);
  EXPECT_EQ(host.recorded.width, 800);
  // Picking has already ended when the host is called, unlike the area recording, where the
  // overlay's state is still set during the call.
  EXPECT_EQ(host.busyAtCall, kBusyIdle);
  EXPECT_FALSE(host.timer);
  EXPECT_FALSE(frame.Visible());
  // Removed so that later tests do not find these topmost windows under their own points.
  for (HWND h : {low, big, desktop}) DestroyWindow(h);
}

TEST_F(SelectionTest, WindowPickingForARecordingAndCancel) {
  HWND target = MakeWindow(L"KrvPickRec", L"Recorded", 200, 200, 300, 240);
  selection.StartWindowPicking();
  selection.ShowHwndAndClassName({300, 300});
  // For a recording the prompt is shorter than the screenshot's, and the title again stands above
  // it.
  EXPECT_EQ(Form::GetText(selection.DragRectangleForm().Label()), "  Recorded  \r\r   Click here to select   ");
  selection.CancelWindowPicking();
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  EXPECT_FALSE(host.timer);
  EXPECT_FALSE(selection.DragRectangleForm().Visible());

  // The pointer still over the window found last time shows nothing until it moves on.
  selection.StartWindowPicking();
  selection.ShowHwndAndClassName({300, 300});
  EXPECT_FALSE(selection.DragRectangleForm().Visible());
  // (5, 5) lies outside the target, which spans 200 to 500 by 200 to 440. Leaving it makes the
  // return to (300, 300) count as a new find.
  selection.ShowHwndAndClassName({5, 5});
  selection.ShowHwndAndClassName({300, 300});
  EXPECT_EQ(selection.Highlighted(), target);
  SendMessageW(selection.DragRectangleForm().Label(), WM_LBUTTONUP, 0, 0);
  ASSERT_EQ(host.records, 1);
  EXPECT_EQ(host.recorded.capture_mode, cmVideo);
  EXPECT_EQ(host.recorded.selection_handle, reinterpret_cast<uintptr_t>(target));
  EXPECT_EQ(host.recorded.width, 300);
  EXPECT_EQ(host.recorded.height, 240);
  DestroyWindow(target);
}

TEST_F(SelectionTest, MagnifierFollowsThePointerWhileTheOverlayIsOpen) {
  state.Settings.ShowMagnifier = true;
  const HWND o = overlay().Handle();
  bool existed = false, visible = false;
  int ticks = 0, zoom = 0;
  std::string text;
  // The two empty steps only pass time: about 360 ms lie between moving the pointer and reading
  // the magnifier, enough for its own ticks to start.
  Script::Run({
      [&] { SetCursorPos(400, 300); },
      [] {},
      [] {},
      [&] {
        // The magnifier exists only while the overlay is open, so its values are copied to locals
        // before Escape is posted.
        TFormZoom* z = overlay().Magnifier();
        existed = z != nullptr;
        if (z) {
          visible = IsWindowVisible(z->Handle());
          ticks = z->Ticks();
          zoom = z->ZoomIndex();
        }
        PostMessageW(o, WM_KEYDOWN, VK_ESCAPE, 0);
      },
  });
  selection.StartAreaSelection();
  EXPECT_TRUE(existed);
  EXPECT_TRUE(visible);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(zoom, 3);
  EXPECT_EQ(overlay().Magnifier(), nullptr);  // destroyed when the overlay closes
}

TEST_F(SelectionTest, WindowScreenshotDuringARecordingKeepsTheRecordingState) {
  HWND target = MakeWindow(L"KrvPickTarget", L"Target", 200, 200, 300, 200);
  // Covers both ways out of picking, a click and a cancel; each must return to the recording state
  // and not to idle.
  for (bool pick : {true, false}) {
    // Held for one round of the loop. The picking state entered next is the one reported while
    // both are active.
    ActivityScope recording = state.Activities.Enter(Activity::Recording);
    selection.StartWindowPickingForScreenshot();
    EXPECT_EQ(state.BusyState(), kBusyWindowForScreenshot);
    selection.ShowHwndAndClassName({250, 250});
    if (pick) {
      // Calls the click handler directly, without a mouse message.
      selection.JvLabel1Click();
      // The picking state is gone before the host is asked for the snapshot, and the recording
      // beneath it shows again.
      EXPECT_EQ(host.busyAtCall, kBusyRecording);
    } else {
      selection.CancelWindowPicking();
    }
    EXPECT_EQ(state.BusyState(), kBusyRecording) << (pick ? "picked" : "cancelled");
  }
  DestroyWindow(target);
}

}  // namespace
}  // namespace krv
