// krvscreenrec.dll loaded as a host loads it: the class object from DllGetClassObject, the
// configuration from HKCU, the interfaces capture clients use, and real frames.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "dshow/mediatype.hpp"
#include "dshow/test_sink.hpp"
#include "platform/handles_win.hpp"

namespace krv {
namespace {

using test::TestSinkPin;

// Handed straight to the DLL's own DllGetClassObject, so the tests do not need the filter to be
// registered.
const CLSID CLSID_KrvScreenRecorder = {0x3f180f62, 0x8cf0, 0x4e8b, {0xa6, 0xdf, 0xf7, 0x40, 0xe6, 0xd1, 0x10, 0xb5}};
const wchar_t kKey[] = L"Software\\Korvane Screen Recorder";
// Configure clears these names before it writes. A value that is missing here would carry over
// from one test to the next.
const wchar_t* const kValues[] = {L"RecFPS", L"RecShowMouse", L"RecX", L"RecY", L"RecW", L"RecH", L"RecHandle",
                                  L"RecMouseH", L"RecMouseHA", L"RecMouseHR", L"RecMouseHG", L"RecMouseHB"};

// Values not in the map end up absent, not zero. Call it before NewFilter, because a filter takes
// its settings when it is created and ignores later changes.
void Configure(const std::map<std::wstring, DWORD>& values) {
  UniqueHKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  // Fails for a name that is not there, which is just as good, so the result is not looked at.
  for (const wchar_t* name : kValues) RegDeleteValueW(key.get(), name);
  for (const auto& [name, value] : values) {
    RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
}

// A window painted red / green over blue / white quadrants, as a known picture.
LRESULT CALLBACK PatternProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also marks the window as painted. Without it WM_PAINT would come back at once and
    // the inner loop of Pump would not run dry.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    // For a window of 160 x 120 the quadrants meet at (80, 60), so the points the tests read, such
    // as (40, 30) and (120, 90), lie in the middle of their colours.
    LONG mx = r.right / 2, my = r.bottom / 2;
    const std::pair<RECT, COLORREF> parts[] = {{{0, 0, mx, my}, RGB(255, 0, 0)},
                                               {{mx, 0, r.right, my}, RGB(0, 255, 0)},
                                               {{0, my, mx, r.bottom}, RGB(0, 0, 255)},
                                               {{mx, my, r.right, r.bottom}, RGB(255, 255, 255)}};
    for (const auto& [box, colour] : parts) {
      HBRUSH b = CreateSolidBrush(colour);
      FillRect(dc, &box, b);
      // FillRect does not take over the brush, so it is freed after use.
      DeleteObject(b);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Keeps the pattern windows painted while a test waits for frames. Runs at least one round, even
// for 0 ms.
void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

class ScreenSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(com_.result()));
    // The empty wide literal in front turns the path macro into a wide string by concatenation.
    dll_ = LoadLibraryW(L"" KRV_SCREENREC_DLL);
    ASSERT_NE(dll_, nullptr) << KRV_SCREENREC_DLL;
    // GetProcAddress returns a general function pointer; the step through void* turns it into the
    // real signature.
    auto get = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(dll_, "DllGetClassObject")));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(CLSID_KrvScreenRecorder, IID_IClassFactory, factory_.put_void()), S_OK);
  }
  void TearDown() override { factory_.reset(); }

  // Each call makes a separate filter with the configuration stored at that moment.
  ComPtr<IBaseFilter> NewFilter() {
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IBaseFilter, f.put_void()), S_OK);
    return f;
  }
  // Returns the filter's first pin, or null if it cannot list its pins.
  static ComPtr<IPin> PinOf(IBaseFilter* f) {
    ComPtr<IEnumPins> pins;
    f->EnumPins(pins.put());
    ComPtr<IPin> pin;
    if (pins) pins->Next(1, pin.put(), nullptr);
    return pin;
  }
  // Valid for a type whose format is FORMAT_VideoInfo. The reference points into the type's own
  // block, so it ends with DeleteMediaType.
  static const VIDEOINFOHEADER& Vih(const AM_MEDIA_TYPE* mt) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  }

  // Declared first and so destroyed last: the factory must be released while COM is still
  // initialised.
  ComInit com_{COINIT_MULTITHREADED};
  HMODULE dll_ = nullptr;
  ComPtr<IClassFactory> factory_;
};

TEST_F(ScreenSource, OffersExactlyTheConfiguredFormat) {
  Configure({{L"RecFPS", 25}, {L"RecX", 10}, {L"RecY", 20}, {L"RecW", 320}, {L"RecH", 240}});
  auto filter = NewFilter();
  auto pin = PinOf(filter.get());
  ASSERT_TRUE(pin);
  auto config = pin.As<IAMStreamConfig>(IID_IAMStreamConfig);
  ASSERT_TRUE(config);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  EXPECT_EQ(mt->majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt->subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(mt->formattype, FORMAT_VideoInfo);
  EXPECT_EQ(Vih(mt).bmiHeader.biWidth, 320);
  EXPECT_EQ(Vih(mt).bmiHeader.biHeight, 240);  // positive: bottom-up rows, as RGB video is stored
  // In units of 100 ns: 10,000,000 / 25 frames = 400,000.
  EXPECT_EQ(Vih(mt).AvgTimePerFrame, 400000);
  // Four bytes a pixel without padding: 320 * 240 * 4 = 307,200.
  EXPECT_EQ(mt->lSampleSize, 320u * 240 * 4);

  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  VIDEO_STREAM_CONFIG_CAPS caps{};
  AM_MEDIA_TYPE* capsType = nullptr;
  ASSERT_EQ(config->GetStreamCaps(0, &capsType, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_TRUE(dshow::SameMediaType(*capsType, *mt));
  EXPECT_EQ(caps.MinFrameInterval, 400000);
  EXPECT_EQ(caps.MaxFrameInterval, 400000);
  EXPECT_EQ(caps.MaxOutputSize.cx, 320);
  EXPECT_EQ(caps.MinOutputSize.cy, 240);
  dshow::DeleteMediaType(capsType);
  // There is one capability, at index 0. An index past the end is answered with S_FALSE, a
  // negative one with an error.
  EXPECT_EQ(config->GetStreamCaps(1, &capsType, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(config->GetStreamCaps(-1, &capsType, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);

  // Other sizes, rates or a top-down layout are not what we deliver.
  EXPECT_EQ(config->SetFormat(nullptr), S_OK);
  EXPECT_EQ(config->SetFormat(mt), S_OK);
  EXPECT_EQ(pin->QueryAccept(mt), S_OK);
  // The following lines edit this one block in place, so a changed field has to be put back before
  // the next is tried. Otherwise a refusal would not show which field caused it.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  // 30 frames a second where 25 are configured.
  vih->AvgTimePerFrame = 333333;
  EXPECT_EQ(config->SetFormat(mt), VFW_E_INVALIDMEDIATYPE);
  vih->AvgTimePerFrame = 0;  // "any rate" is ours
  EXPECT_EQ(pin->QueryAccept(mt), S_OK);
  vih->bmiHeader.biHeight = -240;
  EXPECT_EQ(pin->QueryAccept(mt), S_FALSE);
  // Back to the valid height, so that the width alone is wrong in the last try.
  vih->bmiHeader.biHeight = 240;
  vih->bmiHeader.biWidth = 640;
  EXPECT_EQ(config->SetFormat(mt), VFW_E_INVALIDMEDIATYPE);
  dshow::DeleteMediaType(mt);

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* all[2] = {};
  ULONG fetched = 0;
  // Two are asked for and one exists, hence S_FALSE with fetched at 1. The second slot stays null
  // and needs no freeing.
  EXPECT_EQ(types->Next(2, all, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  dshow::DeleteMediaType(all[0]);
}

TEST_F(ScreenSource, ReadsTheConfigurationOnceWhenOpened) {
  Configure({{L"RecFPS", 30}, {L"RecW", 640}, {L"RecH", 480}});
  // Has to be created before the next Configure, as its size must come from the first set of
  // values.
  auto first = NewFilter();
  // The program puts neutral values back while the encoder records.
  Configure({{L"RecFPS", 1}, {L"RecW", 1}, {L"RecH", 1}});
  auto second = NewFilter();
  AM_MEDIA_TYPE* a = nullptr;
  AM_MEDIA_TYPE* b = nullptr;
  PinOf(first.get()).As<IAMStreamConfig>(IID_IAMStreamConfig)->GetFormat(&a);
  PinOf(second.get()).As<IAMStreamConfig>(IID_IAMStreamConfig)->GetFormat(&b);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Vih(a).bmiHeader.biWidth, 640);
  // 10,000,000 / 30, with the fraction dropped.
  EXPECT_EQ(Vih(a).AvgTimePerFrame, 333333);
  // 1 x 1 is odd: the smallest even frame.
  EXPECT_EQ(Vih(b).bmiHeader.biWidth, 2);
  EXPECT_EQ(Vih(b).bmiHeader.biHeight, 2);
  EXPECT_EQ(Vih(b).AvgTimePerFrame, 10000000);
  dshow::DeleteMediaType(a);
  dshow::DeleteMediaType(b);
}

// Any program may open the source as a camera: with nothing stored it shows no desktop.
TEST_F(ScreenSource, NothingConfiguredOffersTheNeutralFrame) {
  // Leaves no value behind, which must give the same 2 x 2 picture at one frame a second as the
  // stored ones did in the test above.
  Configure({});
  auto filter = NewFilter();
  AM_MEDIA_TYPE* mt = nullptr;
  PinOf(filter.get()).As<IAMStreamConfig>(IID_IAMStreamConfig)->GetFormat(&mt);
  ASSERT_TRUE(mt);
  EXPECT_EQ(Vih(mt).bmiHeader.biWidth, 2);
  EXPECT_EQ(Vih(mt).bmiHeader.biHeight, 2);
  EXPECT_EQ(Vih(mt).AvgTimePerFrame, 10000000);
  dshow::DeleteMediaType(mt);
}

TEST_F(ScreenSource, CapturePinCategoryAndFilterLevelInterfaces) {
  Configure({{L"RecW", 2}, {L"RecH", 2}});
  auto filter = NewFilter();
  auto pin = PinOf(filter.get());
  ASSERT_TRUE(pin);
  // The configuration interfaces are the pin's: every interface of one object answers
  // IUnknown with the same pointer, so the filter cannot hand out the pin's.
  EXPECT_FALSE(filter.As<IKsPropertySet>(IID_IKsPropertySet));
  EXPECT_FALSE(filter.As<IAMStreamConfig>(IID_IAMStreamConfig));
  // COM requires an object to give the same IUnknown pointer whichever interface is asked, so
  // comparing these pointers tells whether two interfaces belong to one object.
  auto filterIdentity = filter.As<IUnknown>(IID_IUnknown);
  auto pinIdentity = pin.As<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(filterIdentity && pinIdentity);
  EXPECT_NE(filterIdentity.get(), pinIdentity.get());
  auto props = pin.As<IKsPropertySet>(IID_IKsPropertySet);
  ASSERT_TRUE(props);
  auto config = pin.As<IAMStreamConfig>(IID_IAMStreamConfig);
  ASSERT_TRUE(config);
  EXPECT_EQ(props.As<IUnknown>(IID_IUnknown).get(), pinIdentity.get());
  EXPECT_EQ(config.As<IUnknown>(IID_IUnknown).get(), pinIdentity.get());
  // The way back must work too: from the property set a client can reach the pin again.
  EXPECT_TRUE(props.As<IPin>(IID_IPin));
  auto flags = filter.As<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags);
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));

  GUID category{};
  DWORD returned = 0;
  EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category), &returned),
            S_OK);
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  EXPECT_EQ(returned, sizeof(GUID));
  // Without a buffer the call is a question about the size, so a place for the count is enough.
  EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, &returned), S_OK);
  // A GUID takes 16 bytes, so a buffer of 8 is refused and not partly filled.
  EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned), E_UNEXPECTED);
  // With neither a buffer nor a count there is nowhere to put an answer.
  EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(props->Get(AMPROPSETID_Pin, 1, nullptr, 0, &category, sizeof(category), &returned),
            E_PROP_ID_UNSUPPORTED);
  // The property set is unknown here, which has an error of its own, distinct from an unknown
  // property in a known set.
  EXPECT_EQ(props->Get(PIN_CATEGORY_CAPTURE, 0, nullptr, 0, &category, sizeof(category), &returned),
            E_PROP_SET_UNSUPPORTED);
  DWORD support = 0;
  EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
  EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  FILTER_STATE state;
  ASSERT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(ScreenSource, DeliversTheScreenAreaOnTheFrameGrid) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PatternProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvScreenSourceTestPattern";
  RegisterClassW(&wc);
  // Position and size equal the area configured below, so picture and window coordinates agree.
  // Topmost keeps other windows from covering the pattern.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 100, 80, 160, 120,
                                nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  // The window must have been painted before the first frame is taken.
  Pump(300);
  Configure({{L"RecFPS", 20}, {L"RecX", 100}, {L"RecY", 80}, {L"RecW", 160}, {L"RecH", 120}});

  // A separate scope so the filter (which holds the sink as its peer) goes first.
  TestSinkPin sink;
  sink.keepAll = true;
  REFERENCE_TIME runStart = 0;
  {
    auto filter = NewFilter();
    auto pin = PinOf(filter.get());
    ASSERT_EQ(pin->Connect(&sink, nullptr), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               clock.put_void()),
              S_OK);
    filter->SetSyncSource(clock.get());
    // The sink stamps arrivals from the same clock as the filter, so they can be compared with
    // runStart.
    sink.clock = clock.get();
    ASSERT_EQ(filter->Pause(), S_OK);
    FILTER_STATE state;
    // A live source has nothing to show before it runs, so Pause succeeds with this code and no
    // sample arrives in the 100 ms that follow.
    EXPECT_EQ(filter->GetState(0, &state), VFW_S_CANT_CUE);  // a live source
    Pump(100);
    EXPECT_EQ(sink.SampleCount(), 0u);
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    runStart = now + 500000;  // 50 ms ahead, as graphs start
    ASSERT_EQ(filter->Run(runStart), S_OK);
    DWORD start = GetTickCount();
    while (sink.SampleCount() < 6 && GetTickCount() - start < 5000) Pump(20);
    // Stop comes before the disconnects, as a pin may not be disconnected while its filter is
    // active. Both ends are then released separately.
    ASSERT_EQ(filter->Stop(), S_OK);
    pin->Disconnect();
    sink.Disconnect();
  }
  // The samples come in on the source's thread, so they are read under the sink's lock.
  std::lock_guard<std::mutex> g(sink.lock);
  ASSERT_GE(sink.samples.size(), 6u);
  // 20 frames a second: 10,000,000 / 20 = 500,000, which is 50 ms.
  const REFERENCE_TIME period = 500000;
  for (size_t i = 0; i < sink.samples.size(); ++i) {
    const auto& s = sink.samples[i];
    ASSERT_EQ(s.length, 160 * 120 * 4);
    ASSERT_TRUE(s.hasTime);
    // Slot starts on the 50 ms grid, each one slot long, never delivered before its time.
    EXPECT_EQ(s.start % period, 0) << i;
    EXPECT_EQ(s.stop - s.start, period) << i;
    if (i > 0) {
      // Later than the one before, but not necessarily by one period: a slow machine may skip
      // slots, though it must not repeat one.
      EXPECT_GT(s.start, sink.samples[i - 1].start);
    }
    EXPECT_GE(s.arrival - runStart + 10000, s.start) << i;  // 1 ms of clock rounding
  }
  EXPECT_TRUE(sink.samples[0].discontinuity);
  // The run starts 50 ms in the future, so the source is ready in time for slot 0.
  EXPECT_EQ(sink.samples[0].start, 0);
  // Bottom-up BGRX: stored row 0 is the picture's bottom row.
  auto at = [&](int x, int y) {
    // For the point (40, 30) the stored row is 119 - 30 = 89, and the pixel begins at (89 * 160 +
    // 40) * 4 = 57,120. The bytes there are blue, green and red, so they are swapped for RGB.
    const BYTE* p = sink.samples.back().data.data() + ((119 - y) * 160 + x) * 4;
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(at(40, 30), RGB(255, 0, 0));
  EXPECT_EQ(at(120, 30), RGB(0, 255, 0));
  EXPECT_EQ(at(40, 90), RGB(0, 0, 255));
  EXPECT_EQ(at(120, 90), RGB(255, 255, 255));
  DestroyWindow(window);
}

// Frames are copied without CAPTUREBLT (which makes the pointer flicker): layered windows
// such as tooltips must still show in them.
TEST_F(ScreenSource, LayeredWindowsAppearInFrames) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PatternProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvScreenSourceLayered";
  RegisterClassW(&wc);
  // Created hidden, because a layered window is not drawn until its attributes have been set.
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP,
                                300, 200, 160, 120, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  // Alpha 255 is fully opaque, so the expected colours stay unmixed.
  ASSERT_TRUE(SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA));
  ShowWindow(window, SW_SHOWNOACTIVATE);
  Pump(300);
  Configure({{L"RecFPS", 20}, {L"RecX", 300}, {L"RecY", 200}, {L"RecW", 160}, {L"RecH", 120}});
  TestSinkPin sink;
  sink.keepAll = true;
  {
    auto filter = NewFilter();
    auto pin = PinOf(filter.get());
    ASSERT_EQ(pin->Connect(&sink, nullptr), S_OK);
    // Runs straight from the stopped state and without a clock, as this test is about the picture
    // and not about the times.
    ASSERT_EQ(filter->Run(0), S_OK);
    DWORD start = GetTickCount();
    while (sink.SampleCount() < 2 && GetTickCount() - start < 5000) Pump(20);
    ASSERT_EQ(filter->Stop(), S_OK);
    pin->Disconnect();
    sink.Disconnect();
  }
  DestroyWindow(window);
  std::lock_guard<std::mutex> g(sink.lock);
  ASSERT_GE(sink.samples.size(), 1u);
  auto at = [&](int x, int y) {
    const BYTE* p = sink.samples.back().data.data() + ((119 - y) * 160 + x) * 4;
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(at(40, 30), RGB(255, 0, 0));
  EXPECT_EQ(at(120, 90), RGB(255, 255, 255));
}

// A maximised window's rectangle reaches past its display by the invisible frame: the
// recording starts at the display's corner, not 8 pixels outside it.
TEST_F(ScreenSource, WindowReachingPastTheDisplayIsClippedToIt) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PatternProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvScreenSourceMaximised";
  RegisterClassW(&wc);
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // Eight pixels over on each side: on a display 1920 wide the window runs from -8 to 1928, which
  // makes 1936.
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, -8, -8, w + 16,
                                h + 16, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  Pump(300);
  RECT r{};
  GetWindowRect(window, &r);
  // Makes sure the window was not moved back onto the display, as there would then be nothing to
  // clip.
  ASSERT_EQ(r.left, -8);
  // Clears the lowest bit to get an even size: 1383 becomes 1382, and 1936 stays.
  const int fw = (w + 16) & ~1, fh = (h + 16) & ~1;
  // RecHandle names the window to record, and no RecX or RecY is given. A window handle has 32
  // significant bits even in a 64-bit process, so it fits a DWORD.
  Configure({{L"RecFPS", 20}, {L"RecW", static_cast<DWORD>(fw)}, {L"RecH", static_cast<DWORD>(fh)},
             {L"RecHandle", static_cast<DWORD>(reinterpret_cast<uintptr_t>(window))}});
  TestSinkPin sink;
  sink.keepAll = true;
  {
    auto filter = NewFilter();
    auto pin = PinOf(filter.get());
    ASSERT_EQ(pin->Connect(&sink, nullptr), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    DWORD start = GetTickCount();
    while (sink.SampleCount() < 2 && GetTickCount() - start < 8000) Pump(20);
    ASSERT_EQ(filter->Stop(), S_OK);
    pin->Disconnect();
    sink.Disconnect();
  }
  DestroyWindow(window);
  std::lock_guard<std::mutex> g(sink.lock);
  ASSERT_GE(sink.samples.size(), 1u);
  const auto& frame = sink.samples.back().data;
  ASSERT_EQ(frame.size(), static_cast<size_t>(fw) * fh * 4);
  auto at = [&](int x, int y) {
    // The same bottom-up layout as before, with the frame's own size in place of 160 x 120.
    const BYTE* p = frame.data() + ((fh - 1 - y) * fw + x) * 4;
    return RGB(p[2], p[1], p[0]);
  };
  // The window's top-left quadrant is red right from the display's corner.
  EXPECT_EQ(at(1, 1), RGB(255, 0, 0));
  // With a display 1920 wide, columns 0 to 1919 of the frame hold the picture and 1920 to 1935 lie
  // beyond it. This point is just inside, so a frame shifted by the overhang would miss it.
  EXPECT_EQ(at(w - 2, h - 2), RGB(255, 255, 255));
  // What lies beyond the display is no picture: black.
  EXPECT_EQ(at(fw - 1, fh - 1), RGB(0, 0, 0));
}

// A hidden window has nothing to show: the recording holds its last picture instead of
// showing whatever lies where the window was.
TEST_F(ScreenSource, HiddenWindowRepeatsTheLastFrame) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PatternProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvScreenSourceHidden";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 400, 300, 160,
                                120, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  Pump(300);
  // Here the area comes from the window handle, which lets the source notice that the window has
  // been hidden.
  Configure({{L"RecFPS", 20}, {L"RecW", 160}, {L"RecH", 120},
             {L"RecHandle", static_cast<DWORD>(reinterpret_cast<uintptr_t>(window))}});
  TestSinkPin sink;
  sink.keepAll = true;
  size_t beforeHide = 0;
  {
    auto filter = NewFilter();
    auto pin = PinOf(filter.get());
    ASSERT_EQ(pin->Connect(&sink, nullptr), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    DWORD start = GetTickCount();
    while (sink.SampleCount() < 2 && GetTickCount() - start < 5000) Pump(20);
    // Done after at least two frames had the chance to arrive, so there is a last picture to hold.
    ShowWindow(window, SW_HIDE);
    // Lets the hiding take effect and a frame already under way arrive before the count is taken.
    Pump(100);
    ASSERT_FALSE(IsWindowVisible(window));
    beforeHide = sink.SampleCount();
    // Four more frames show that the source keeps delivering at a time when it has nothing new to
    // copy.
    start = GetTickCount();
    while (sink.SampleCount() < beforeHide + 4 && GetTickCount() - start < 5000) Pump(20);
    ASSERT_EQ(filter->Stop(), S_OK);
    pin->Disconnect();
    sink.Disconnect();
  }
  DestroyWindow(window);
  std::lock_guard<std::mutex> g(sink.lock);
  // The last sample was therefore delivered well after the window had gone, and its colours can
  // come from the held picture alone.
  ASSERT_GE(sink.samples.size(), beforeHide + 4);
  auto at = [&](int x, int y) {
    const BYTE* p = sink.samples.back().data.data() + ((119 - y) * 160 + x) * 4;
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(at(40, 30), RGB(255, 0, 0));
  EXPECT_EQ(at(120, 90), RGB(255, 255, 255));
}

// Without a graph clock the source keeps its own time from Run: a long pause before it
// must not make the first frames look late.
TEST_F(ScreenSource, WithoutAClockTheFirstFramesAreStampedFromRun) {
  // What the area shows does not matter here; the test looks at the stamps.
  Configure({{L"RecFPS", 20}, {L"RecX", 0}, {L"RecY", 0}, {L"RecW", 64}, {L"RecH", 48}});
  TestSinkPin sink;
  sink.keepAll = true;
  {
    auto filter = NewFilter();
    auto pin = PinOf(filter.get());
    ASSERT_EQ(pin->Connect(&sink, nullptr), S_OK);
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(filter->Pause(), S_OK);
    // 600 ms are twelve slots of 50 ms, long enough to tell a count from Pause from a count from
    // Run.
    Sleep(600);
    ASSERT_EQ(filter->Run(0), S_OK);
    DWORD start = GetTickCount();
    while (sink.SampleCount() < 3 && GetTickCount() - start < 5000) Pump(20);
    ASSERT_EQ(filter->Stop(), S_OK);
    pin->Disconnect();
    sink.Disconnect();
  }
  std::lock_guard<std::mutex> g(sink.lock);
  ASSERT_GE(sink.samples.size(), 3u);
  // The first sample is marked as a break in the stream here as well, as in the run with a clock.
  EXPECT_TRUE(sink.samples[0].discontinuity);
  // Slot 0 or 1 (50 ms each), not the 12th slot that a count from Pause would give.
  EXPECT_LE(sink.samples[0].start, 500000);
}

}  // namespace
}  // namespace krv
