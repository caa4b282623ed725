// The screen copy, cursor drawing, file writing and DoSnapshot against real windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/app_state.hpp"
#include "base/diagnostics_win.hpp"
#include "platform/text_win.hpp"
#include "screenshot/cursor_draw.hpp"
#include "screenshot/screenshot.hpp"
#include "screenshot/screenshot_win.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace krv {
namespace {

// Runs this thread's message queue for at least `ms` milliseconds, so that windows created here
// can paint. The body comes before the check, so even 0 drains the queue once. The unsigned
// difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and a now of 0x10 give
// 32.
void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Sleeps until a message arrives or 10 ms have passed, which keeps the loop from spinning and
    // still lets the deadline be checked in time.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (GetTickCount() - start < ms);
}

// The colour is read from GWLP_USERDATA, so one window class serves every colour. Returning 1 for
// WM_ERASEBKGND says the background is done.
LRESULT CALLBACK SolidProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    FillRect(reinterpret_cast<HDC>(wp), &r, b);
    DeleteObject(b);
    return 1;
  }
  if (msg == WM_SETCURSOR) {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A borderless window filled with one colour.
class SolidWindow {
 public:
  SolidWindow(COLORREF colour, int x, int y, int w, int h) {
    // Registered once per process through the static; registering the same class name again would
    // fail and give no usable atom.
    static const ATOM cls = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = SolidProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"KrvSolidWindow";
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      return RegisterClassW(&wc);
    }();
    // WS_POPUP without a border style makes the client area fill the whole window, so the colour
    // reaches the very edge. WS_VISIBLE is left out on purpose: the colour has to be stored before
    // the first erase, or that erase would read 0 and paint black.
    hwnd_ = CreateWindowExW(0, MAKEINTATOM(cls), L"solid", WS_POPUP, x, y, w, h, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
    // Shown without taking the activation; a test that needs the foreground asks for it itself.
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd_);
  }
  ~SolidWindow() { DestroyWindow(hwnd_); }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Counts the shows and hides and keeps the balloon texts. Translate hands its input back, so tests
// can compare the English text, and PumpMessages really pumps, so the windows go on painting
// during a wait inside DoSnapshot.
struct TestHost : ScreenshotHost {
  std::vector<std::string> balloons;
  int shows = 0, hides = 0;
  std::string Translate(const std::string& s) override { return s; }
  void PumpMessages(uint32_t ms) override { Pump(ms); }
  void SaveFormPositionToRegistry() override {}
  void ShowMainWindow() override { ++shows; }
  void HideMainWindow() override { ++hides; }
  // Equal counts mean visible: 0 shows and 0 hides is true, one hide makes it false, and the
  // matching show makes it true again.
  bool MainWindowVisible() override { return shows >= hides; }
  void ShowSnapshotBalloon(const std::string&, const std::string& text, bool, int) override { balloons.push_back(text); }
  void SetFullscreenSnapTimer(bool) override {}
  void ShowAreaOverlayForSnapshot() override {}
  void StartWindowPickingForSnapshot() override {}
  void CloseAreaOverlay() override {}
  void HidePickerFrame() override {}
  void ResetHighlightedWindow() override {}
};

// Returns the path without creating the folder; what an earlier run left there is removed, so file
// counts start from nothing. GetTempPathW ends its result with a backslash, which is why the name
// is appended directly.
std::string TempFolder(const std::string& name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  const std::string dir = Narrow(buf) + name;
  std::filesystem::remove_all(std::filesystem::path(Widen(dir)));
  return dir;
}

struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // Rows are packed with three bytes per pixel and no padding: with w = 123, pixel (2, 1) starts
  // at byte (123 + 2) * 3 = 375. The caller must keep x and y inside the picture.
  COLORREF At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
    return RGB(p[0], p[1], p[2]);
  }
};

// Asks the decoder for three channels whatever the file holds, so any alpha is dropped. If the
// file is missing or cannot be decoded, `rgb` stays empty.
Decoded DecodeFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  Decoded d;
  int comp = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                            &d.w, &d.h, &comp, 3);
  if (px) d.rgb.assign(px, px + static_cast<size_t>(d.w) * static_cast<size_t>(d.h) * 3);
  stbi_image_free(px);
  return d;
}

// Share of pixels of `d` in the box that have exactly `colour`.
double Share(const Decoded& d, COLORREF colour, int x0, int y0, int x1, int y1) {
  // The right and bottom edges are exclusive, so 0, 0, w, h covers the whole picture. An empty box
  // gives 0 instead of dividing by zero, and so fails a check for 1.0.
  int hit = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++all) hit += d.At(x, y) == colour;
  return all ? static_cast<double>(hit) / all : 0;
}

class ScreenshotWin : public ::testing::Test {
 protected:
  // The settings file goes beside the screenshots folder and not into it, because the tests count
  // the files in that folder.
  void SetUp() override {
    folder = TempFolder("krvshots");
    state.Settings.SnapshotFolder = folder;
    state.Settings.SnapshotExtension = "png";
    state.Store = std::make_unique<SettingsStore>(std::filesystem::path(Widen(folder + "-settings.xml")));
  }
  // The error_code overload turns a folder that does not exist into an empty list instead of an
  // exception.
  std::vector<std::filesystem::path> Files() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(Widen(folder)), ec))
      out.push_back(e.path());
    return out;
  }

  std::string folder;
  AppState state;
  TestHost host;
  WinScreenshotServices svc;
  // Built from the three members above, so it has to be declared after them.
  Screenshots shots{state, host, svc};
};

TEST_F(ScreenshotWin, CopyScreenSeesTheWindowsPixels) {
  SolidWindow w(RGB(10, 200, 30), 100, 120, 200, 150);
  Pump(300);
  Image img;
  std::string error;
  // The rectangle is left, top, right, bottom: 310 - 90 = 220 wide and 280 - 110 = 170 high, ten
  // pixels more than the window on each side.
  ASSERT_TRUE(svc.CopyScreen({90, 110, 310, 280}, false, &img, &error)) << error;
  ASSERT_EQ(img.width, 220);
  ASSERT_EQ(img.height, 170);
  const uint8_t* inside = img.Pixel(110, 85);
  // Pixels are stored blue, green, red, hence the reversed indices.
  EXPECT_EQ((std::array<int, 3>{inside[2], inside[1], inside[0]}), (std::array<int, 3>{10, 200, 30}));
  // The window's top-left corner lands at (10, 10) in the picture.
  EXPECT_EQ(img.Pixel(10, 10)[1], 200);
  EXPECT_NE(img.Pixel(9, 9)[1], 200);
}

TEST_F(ScreenshotWin, CursorIsDrawnOnlyWhenAsked) {
  SolidWindow w(RGB(255, 255, 255), 200, 200, 100, 100);
  SetForegroundWindow(w.get());
  // The middle of the white window, so the cursor falls inside the copied square.
  SetCursorPos(250, 250);
  Pump(300);
  CursorImage cursor;
  int32_t cx = 0, cy = 0;
  if (!ReadCurrentCursor(&cursor, &cx, &cy)) GTEST_SKIP() << "no cursor showing on this display";
  EXPECT_GT(cursor.width, 0);
  // Counts pixels whose blue or green is not 255. The copied square is exactly the white window,
  // so whatever is counted comes from the cursor.
  auto nonWhite = [&](bool drawCursor) {
    Image img;
    std::string error;
    EXPECT_TRUE(svc.CopyScreen({200, 200, 300, 300}, drawCursor, &img, &error)) << error;
    int n = 0;
    for (size_t i = 0; i + 3 < img.bgra.size(); i += 4) n += img.bgra[i] != 255 || img.bgra[i + 1] != 255;
    return n;
  };
  EXPECT_EQ(nonWhite(false), 0);
  EXPECT_GT(nonWhite(true), 10);
  // A hidden cursor is not drawn.
  ShowCursor(FALSE);
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  GetCursorInfo(&ci);
  // ShowCursor only lowers a counter, and one call need not bring it below zero. The hidden case
  // is therefore checked only when the system reports the cursor as hidden.
  if (!(ci.flags & CURSOR_SHOWING)) {
    EXPECT_FALSE(ReadCurrentCursor(&cursor, &cx, &cy));
    EXPECT_EQ(nonWhite(true), 0);
  }
  // Balances the call above, so later tests find the counter as it was.
  ShowCursor(TRUE);
}

TEST_F(ScreenshotWin, WriteFileReplacingLeavesNoPartialFile) {
  const std::string dir = folder;
  // Neither the screenshots folder nor its subfolders exist yet; one call has to create the whole
  // chain.
  ASSERT_TRUE(svc.ForceDirectories(dir + "\\a\\b"));
  std::string error;
  const std::string path = dir + "\\a\\b\\x.png";
  ASSERT_TRUE(svc.WriteFileReplacing(path, "first", &error)) << error;
  ASSERT_TRUE(svc.WriteFileReplacing(path, "second!", &error)) << error;
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "second!");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Widen(path + ".tmp"))));

  // A missing folder, and a target that is a folder: an error text, nothing left behind.
  for (const std::string& bad : {dir + "\\missing\\x.png", dir + "\\a"}) {
    // Cleared so that the text from the previous round cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(svc.WriteFileReplacing(bad, "data", &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Widen(bad + ".tmp")))) << bad;
  }
}

TEST_F(ScreenshotWin, AreaSnapshotHasTheDrawnSize) {
  SolidWindow w(RGB(0, 0, 255), 50, 60, 300, 200);
  Pump(300);
  TCaptureSelection sel;
  sel.capture_mode = cmSnapshot;
  sel.selection_type = stArea;
  // 123 by 45, lying wholly inside the window, so every pixel must be blue. The odd sizes would
  // reveal rounding to even numbers or padded rows.
  sel.selection_rectangle = {60, 70, 60 + 123, 70 + 45};
  shots.DoSnapshot(sel);
  ASSERT_EQ(host.balloons.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the text is not compared.
  EXPECT_EQ(host.balloons[0].rfind("Window snapshot saved:\r", 0), 0u) << host.balloons[0];
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".png");
  EXPECT_EQ(state.LastSavedFile, Narrow(files[0].wstring()));
  const Decoded d = DecodeFile(state.LastSavedFile);
  EXPECT_EQ(d.w, 123);
  EXPECT_EQ(d.h, 45);
  EXPECT_EQ(Share(d, RGB(0, 0, 255), 0, 0, d.w, d.h), 1.0);
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  // The main window is hidden once for the picture and brought back once.
  EXPECT_EQ(host.hides, 1);
  EXPECT_EQ(host.shows, 1);
}

TEST_F(ScreenshotWin, WindowSnapshotBringsTheCoveredWindowToTheFront) {
  SolidWindow target(RGB(255, 0, 0), 100, 100, 300, 200);
  // Covers 200 by 150 pixels of the target's 300 by 200. A copy taken with this window still on
  // top would give a red share of 30000 / 60000 = 0.5.
  SolidWindow cover(RGB(0, 255, 0), 200, 150, 300, 200);
  SetForegroundWindow(cover.get());
  Pump(500);
  TCaptureSelection sel;
  sel.capture_mode = cmSnapshot;
  sel.selection_type = stWindow;
  sel.selection_handle = reinterpret_cast<uintptr_t>(target.get());
  shots.DoSnapshot(sel);
  ASSERT_EQ(host.balloons.size(), 1u) << "no balloon";
  const Decoded d = DecodeFile(state.LastSavedFile);
  ASSERT_EQ(d.w, 300);
  ASSERT_EQ(d.h, 200);
  EXPECT_EQ(Share(d, RGB(255, 0, 0), 0, 0, d.w, d.h), 1.0) << "the covering window is in the picture";
  EXPECT_EQ(state.BusyState(), kBusyIdle);
}

TEST_F(ScreenshotWin, UnwritableFolderGivesTheBalloonAndNoFile) {
  // The screenshots folder cannot be created: a file stands where it should be.
  std::filesystem::create_directories(std::filesystem::path(Widen(folder)));
  state.Settings.SnapshotFolder = folder + "\\blocked";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // snapshot runs.
  std::ofstream(std::filesystem::path(Widen(folder + "\\blocked"))) << "x";
  TCaptureSelection sel;
  sel.capture_mode = cmSnapshot;
  sel.selection_type = stArea;
  sel.selection_rectangle = {0, 0, 20, 20};
  shots.DoSnapshot(sel);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].rfind("Screenshot could not be saved:\r", 0), 0u) << host.balloons[0];
  EXPECT_EQ(Files().size(), 1u);  // only the blocking file
  EXPECT_TRUE(state.LastSavedFile.empty());
  EXPECT_EQ(state.BusyState(), kBusyIdle);
  // The main window has to come back after a failure too.
  EXPECT_EQ(host.shows, 1);
}

}  // namespace
}  // namespace krv
