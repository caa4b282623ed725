#include "screenfilter/screen_filter_win.hpp"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/process_stamp.hpp"
#include "screenfilter/window_area.hpp"


namespace krv::screen {

// {3F180F62-8CF0-4E8B-A6DF-F740E6D110B5}
const CLSID CLSID_KrvScreenRecorder = {0x3f180f62, 0x8cf0, 0x4e8b, {0xa6, 0xdf, 0xf7, 0x40, 0xe6, 0xd1, 0x10, 0xb5}};

namespace {
// Key and value names are ASCII.
std::wstring Ascii(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// A line in the encoder's console output, which the program logs.
void WriteOutputLine(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
}  // namespace

SourceSetup LoadScreenConfig() {
  std::wstring key = Ascii(kConfigKey);
  Rect screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
              GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  SourceSetup setup;
  setup.config = ReadScreenConfig(
      [&](const char* name) -> std::optional<uint32_t> {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), Ascii(name).c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                         &size) != ERROR_SUCCESS) {
          return std::nullopt;
        }
        return value;
      },
      screen);
  const ScreenConfig& read = setup.config;
  if (!read.ownerPid) return setup;
  setup.owner.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, read.ownerPid));
  const DWORD error = setup.owner ? 0 : GetLastError();
  std::optional<uint32_t> stamp;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (setup.owner && GetProcessTimes(setup.owner.get(), &created, &exited, &kernel, &user))
    stamp = ProcessStartStamp((uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
  const OwnerCheck check = CheckOwner(read.ownerPid, read.ownerStartStamp, static_cast<bool>(setup.owner), error, stamp);
  if (check.watch != OwnerWatch::Watch) setup.owner.reset();
  setup.ownerGone = check.watch == OwnerWatch::Gone;
  if (!check.log.empty()) WriteOutputLine(check.log);
  setup.config = ConfigForOwner(read, check.watch, screen);
  return setup;
}

// ---------------------------------------------------------------------------------------

ScreenFilter::ScreenFilter(IUnknown* outer, SourceSetup setup, HRESULT* hr)
    : SourceFilter(kFilterName, outer, CLSID_KrvScreenRecorder), pin_(new ScreenPin(this, std::move(setup), hr)) {}

dshow::ComObject* ScreenFilter::Create(IUnknown* outer, HRESULT* hr) {
  // The configuration is read once, when the encoder opens the device; the program resets
  // the values while the recording runs.
  auto* filter = new (std::nothrow) ScreenFilter(outer, LoadScreenConfig(), hr);
  if (!filter && hr) *hr = E_OUTOFMEMORY;
  return filter;
}

HRESULT STDMETHODCALLTYPE ScreenFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) return dshow::GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  // IAMStreamConfig and IKsPropertySet belong to the pin: handing out the pin's would give
  // the filter a second identity (QueryInterface for IUnknown would answer the pin).
  return SourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------------------

ScreenPin::ScreenPin(ScreenFilter* filter, SourceSetup setup, HRESULT* hr)
    : SourceStream(kPinName, filter, hr),
      config_(setup.config),
      owner_(std::move(setup.owner)),
      ownerGone_(setup.ownerGone),
      schedule_(setup.config.fps) {
  AM_MEDIA_TYPE mt{};
  if (SUCCEEDED(BuildMediaType(&mt))) mt_.Set(mt);
  dshow::FreeMediaTypeContents(mt);
}

HRESULT STDMETHODCALLTYPE ScreenPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMStreamConfig) return dshow::GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet) return dshow::GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return SourceStream::QueryInterface(riid, ppv);
}

size_t ScreenPin::ImageBytes() const {
  return static_cast<size_t>(config_.area.width) * static_cast<size_t>(config_.area.height) * 4;
}

HRESULT ScreenPin::BuildMediaType(AM_MEDIA_TYPE* mt) const {
  *mt = AM_MEDIA_TYPE{};
  auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  *vih = VIDEOINFOHEADER{};
  vih->AvgTimePerFrame = schedule_.AvgTimePerFrame();
  vih->dwBitRate = static_cast<DWORD>(
      std::min<unsigned long long>(ImageBytes() * 8ull * static_cast<unsigned>(config_.fps), 0xFFFFFFFFull));
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = config_.area.width;
  vih->bmiHeader.biHeight = config_.area.height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(ImageBytes());
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = MEDIASUBTYPE_RGB32;
  mt->formattype = FORMAT_VideoInfo;
  mt->bFixedSizeSamples = TRUE;
  mt->bTemporalCompression = FALSE;
  mt->lSampleSize = static_cast<ULONG>(ImageBytes());
  mt->cbFormat = sizeof(VIDEOINFOHEADER);
  mt->pbFormat = reinterpret_cast<BYTE*>(vih);
  return S_OK;
}

HRESULT ScreenPin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return BuildMediaType(mt);
}

HRESULT ScreenPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB32 || mt->formattype != FORMAT_VideoInfo ||
      mt->cbFormat < sizeof(VIDEOINFOHEADER) || !mt->pbFormat) {
    return E_INVALIDARG;
  }
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  const BITMAPINFOHEADER& bi = vih->bmiHeader;
  if (bi.biWidth != config_.area.width || bi.biHeight != config_.area.height || bi.biBitCount != 32 ||
      bi.biCompression != BI_RGB) {
    return E_INVALIDARG;
  }
  // 0 leaves the rate to us; any other rate is not what we deliver.
  if (vih->AvgTimePerFrame != 0 && vih->AvgTimePerFrame != schedule_.AvgTimePerFrame()) return E_INVALIDARG;
  return S_OK;
}

HRESULT ScreenPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = std::max<long>(request->cBuffers, 2);
  request->cbBuffer = std::max<long>(request->cbBuffer, static_cast<long>(ImageBytes()));
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < static_cast<long>(ImageBytes()) ? E_FAIL : S_OK;
}

// --- IAMStreamConfig -------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE ScreenPin::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return S_OK;  // keep the one format we have
  dshow::AutoLock lock(Filter()->FilterLock());
  if (CheckMediaType(mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  if (IsConnected()) {
    if (dshow::SameMediaType(*mt, mt_)) return S_OK;
    if (!Filter()->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = mt_.Set(*mt);
    if (FAILED(hr)) return hr;
    return Filter()->ReconnectPin(static_cast<IPin*>(this), mt);
  }
  return mt_.Set(*mt);
}

HRESULT STDMETHODCALLTYPE ScreenPin::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  dshow::AutoLock lock(Filter()->FilterLock());
  *mt = dshow::CreateMediaType(&mt_);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE ScreenPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScreenPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* capsBytes) {
  if (!mt || !capsBytes) return E_POINTER;
  *mt = nullptr;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return S_FALSE;
  AM_MEDIA_TYPE built{};
  HRESULT hr = BuildMediaType(&built);
  if (FAILED(hr)) return hr;
  *mt = dshow::CreateMediaType(&built);
  dshow::FreeMediaTypeContents(built);
  if (!*mt) return E_OUTOFMEMORY;

  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = FORMAT_VideoInfo;
  SIZE size{config_.area.width, config_.area.height};
  caps.InputSize = size;
  caps.MinCroppingSize = size;
  caps.MaxCroppingSize = size;
  caps.MinOutputSize = size;
  caps.MaxOutputSize = size;
  caps.CropGranularityX = 1;
  caps.CropGranularityY = 1;
  caps.CropAlignX = 1;
  caps.CropAlignY = 1;
  caps.OutputGranularityX = 1;
  caps.OutputGranularityY = 1;
  caps.MinFrameInterval = schedule_.AvgTimePerFrame();
  caps.MaxFrameInterval = schedule_.AvgTimePerFrame();
  LONG bits = static_cast<LONG>(std::min<unsigned long long>(
      ImageBytes() * 8ull * static_cast<unsigned>(config_.fps), 0x7FFFFFFFull));
  caps.MinBitsPerSecond = bits;
  caps.MaxBitsPerSecond = bits;
  std::memcpy(capsBytes, &caps, sizeof(caps));
  return S_OK;
}

// --- IKsPropertySet --------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE ScreenPin::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ScreenPin::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataSize,
                                         DWORD* returned) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!data && !returned) return E_POINTER;
  if (returned) *returned = sizeof(GUID);
  if (!data) return S_OK;
  if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
  *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScreenPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// --- streaming -------------------------------------------------------------------------

HRESULT ScreenPin::OnThreadCreate() {
  for (auto& canvas : canvases_) {
    canvas = std::make_unique<FrameCanvas>(config_.area.width, config_.area.height);
    if (!canvas->Valid()) {
      for (auto& c : canvases_) c.reset();
      return E_OUTOFMEMORY;
    }
  }
  lastOrigin_ = POINT{config_.area.x, config_.area.y};
  captureStop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  firstFrame_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!captureStop_ || !firstFrame_) return E_OUTOFMEMORY;
  // Millisecond waits: the default 15.6 ms timer would make 60 fps delivery jitter.
  timerPeriodSet_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  QueryPerformanceFrequency(&qpcFrequency_);
  exchange_.Reset();
  // The first frame is captured while the graph pauses, so slot 0 goes out on time.
  try {
    captureThread_ = std::thread([this] { CaptureLoop(); });
  } catch (const std::system_error&) {
    // No thread: nothing else calls OnThreadDestroy for a failed start.
    if (timerPeriodSet_) timeEndPeriod(1);
    timerPeriodSet_ = false;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ScreenPin::OnThreadDestroy() {
  if (captureThread_.joinable()) {
    SetEvent(captureStop_.get());
    captureThread_.join();
  }
  if (timerPeriodSet_) timeEndPeriod(1);
  timerPeriodSet_ = false;
  for (auto& canvas : canvases_) canvas.reset();
  return S_OK;
}

void ScreenPin::CaptureLoop() {
  // A blank source never opens the screen.
  if (!config_.blank) grabber_ = MakeGdiGrabber();
  HANDLE stop = captureStop_.get();
  REFERENCE_TIME cost = 0;
  // Aim to finish each capture a little before its slot starts.
  const REFERENCE_TIME margin = 20000;
  int64_t target = -1;  // the slot the last capture was for
  for (;;) {
    if (exchange_.HasFrame()) {
      // Past the first frame, capture only while running.
      HANDLE waits[2] = {stop, Source()->RunningEvent()};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
      REFERENCE_TIME now = Now();
      int64_t current = now < 0 ? -1 : schedule_.SlotAt(now);
      // Stream time went back (a restarted clock): follow it.
      if (target > current + 2) target = -1;
      target = std::max(target + 1, current + 1);
      REFERENCE_TIME due = schedule_.SlotStart(target) - cost - margin;
      if (due > now) {
        DWORD ms = static_cast<DWORD>(std::min<REFERENCE_TIME>((due - now) / 10000, 1000));
        if (ms > 0 && WaitForSingleObject(stop, ms) == WAIT_OBJECT_0) break;
      }
    } else if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
      break;
    }
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    int buffer = exchange_.WriteBuffer();
    // The first frame goes out even when there is nothing to show yet (black).
    if (CaptureFrame(*canvases_[buffer]) || !exchange_.HasFrame()) {
      exchange_.Publish(buffer);
      SetEvent(firstFrame_.get());
    }
    QueryPerformanceCounter(&after);
    long long freq = qpcFrequency_.QuadPart > 0 ? qpcFrequency_.QuadPart : 1;
    REFERENCE_TIME took = (after.QuadPart - before.QuadPart) * kUnitsPerSecond / freq;
    // A smoothed cost, so one slow copy does not move every later capture.
    cost = cost == 0 ? took : (cost * 3 + took) / 4;
  }
  grabber_.reset();
}

HRESULT ScreenPin::OnThreadStartPlay() {
  schedule_.Reset();
  firstSample_ = true;
  return S_OK;
}

HRESULT ScreenPin::Run(REFERENCE_TIME start) {
  // Without a graph clock stream time counts from Run: the frames of a pause before it
  // never existed.
  LARGE_INTEGER qpc;
  QueryPerformanceCounter(&qpc);
  qpcStart_.store(qpc.QuadPart);
  return SourceStream::Run(start);
}

REFERENCE_TIME ScreenPin::Now() {
  REFERENCE_TIME now = 0;
  if (SUCCEEDED(Source()->StreamTime(&now))) return now;
  LARGE_INTEGER qpc;
  QueryPerformanceCounter(&qpc);
  long long ticks = qpc.QuadPart - qpcStart_.load();
  long long freq = qpcFrequency_.QuadPart > 0 ? qpcFrequency_.QuadPart : 1;
  return ticks / freq * kUnitsPerSecond + (ticks % freq) * kUnitsPerSecond / freq;
}

bool ScreenPin::WaitUntil(REFERENCE_TIME due) {
  for (;;) {
    if (WaitForRunning() == Wake::kCommand) return false;
    REFERENCE_TIME now = Now();
    if (now >= due) return true;
    LONGLONG ms = (due - now + 9999) / 10000;
    if (WaitForSingleObject(RequestEvent(), static_cast<DWORD>(std::min<LONGLONG>(ms, 1000))) == WAIT_OBJECT_0) {
      return false;
    }
  }
}

bool ScreenPin::ReadCursorShape(HCURSOR cursor) {
  if (!cursor) return false;
  // Hot spot and size change only with the cursor shape; an unreadable one stays unreadable.
  if (cursor == cachedCursor_) return cachedReadable_;
  cachedCursor_ = cursor;
  cachedReadable_ = false;
  ICONINFO ii{};
  // Fails for another process's cursor under Wine (error 1402), though it is shown.
  if (!GetIconInfo(cursor, &ii)) return false;
  UniqueGdiObject colour(ii.hbmColor);
  UniqueGdiObject mask(ii.hbmMask);
  BITMAP bm{};
  HGDIOBJ sizeSource = ii.hbmColor ? colour.get() : mask.get();
  if (!sizeSource || !GetObjectW(sizeSource, sizeof(bm), &bm)) return false;
  cachedCursorSize_ = SIZE{bm.bmWidth, ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
  cachedHotSpot_ = POINT{static_cast<LONG>(ii.xHotspot), static_cast<LONG>(ii.yHotspot)};
  cachedReadable_ = true;
  return true;
}

void ScreenPin::DrawCursor(FrameCanvas& canvas, POINT origin) {
  if (!config_.showCursor && !config_.highlight.enabled) return;
  CURSORINFO ci{};
  ci.cbSize = sizeof(ci);
  if (!GetCursorInfo(&ci) || !(ci.flags & CURSOR_SHOWING)) return;
  Point hot = CursorInFrame({ci.ptScreenPos.x, ci.ptScreenPos.y}, {origin.x, origin.y});
  if (config_.highlight.enabled) {
    GdiFlush();
    BlendHighlight(canvas.View(), hot, kHighlightRadius, config_.highlight);
  }
  bool readable = config_.showCursor && ReadCursorShape(ci.hCursor);
  switch (DecideCursorDrawing(config_.showCursor, true, readable)) {
    case CursorDrawing::kNone:
      return;
    case CursorDrawing::kSystemImage: {
      auto pos = CursorImagePosition(hot, {cachedHotSpot_.x, cachedHotSpot_.y}, cachedCursorSize_.cx,
                                     cachedCursorSize_.cy, canvas.Width(), canvas.Height());
      if (!pos || DrawIconEx(canvas.Dc(), pos->x, pos->y, ci.hCursor, 0, 0, 0, nullptr, DI_NORMAL)) return;
      // The shape was readable but will not draw: the pointer still has to show.
      break;
    }
    case CursorDrawing::kStandardArrow:
      break;
  }
  GdiFlush();
  DrawStandardArrow(canvas.View(), hot);
}

bool ScreenPin::CaptureFrame(FrameCanvas& canvas) {
  if (config_.blank) {
    canvas.ClearOutside(0, 0);
    GdiFlush();
    return true;
  }
  int32_t width = config_.area.width;
  int32_t height = config_.area.height;
  POINT origin{config_.area.x, config_.area.y};
  if (config_.window) {
    // Window handles carry 32 significant bits and are sign-extended on 64-bit Windows.
    HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(config_.window)));
    RECT r{};
    // A closed, minimised or hidden window has no area to show: the last frame repeats.
    if (!IsWindow(hwnd) || IsIconic(hwnd) || !IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &r)) return false;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return false;
    const RECT& d = mi.rcMonitor;
    auto area = WindowCaptureArea({r.left, r.top, r.right, r.bottom}, {d.left, d.top, d.right, d.bottom}, width, height);
    if (!area) return false;
    origin = POINT{area->x, area->y};
    width = area->width;
    height = area->height;
  }
  lastOrigin_ = origin;
  if (!grabber_ || !grabber_->Grab(origin, width, height, canvas)) return false;
  canvas.ClearOutside(width, height);
  DrawCursor(canvas, origin);
  GdiFlush();
  return true;
}

bool ScreenPin::OwnerGone() {
  if (!ownerGone_ && owner_) ownerGone_ = WaitForSingleObject(owner_.get(), 0) == WAIT_OBJECT_0;
  return ownerGone_;
}

HRESULT ScreenPin::FillBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (!canvases_[0]) return E_UNEXPECTED;
  // Live source: nothing is produced before the graph runs.
  if (WaitForRunning() == Wake::kCommand) return S_FALSE;
  int64_t slot = schedule_.NextSlot(Now());
  if (!WaitUntil(schedule_.SlotStart(slot))) return S_FALSE;
  // The program that would stop the encoder is gone (a crash, or ended from the task list).
  // An end of stream alone does not reach the encoder's DirectShow input; the abort event
  // does, and it then closes the input and finishes the file as after "q".
  if (OwnerGone()) return HRESULT_FROM_WIN32(ERROR_PROCESS_ABORTED);
  if (!exchange_.HasFrame()) {
    // A first screen copy slower than the pause before Run.
    HANDLE waits[2] = {RequestEvent(), firstFrame_.get()};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return S_FALSE;
  }
  // A long wait for "running" (pause) may have passed whole slots.
  slot = schedule_.NextSlot(Now());

  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  long capacity = sample->GetSize();
  size_t bytes = ImageBytes();
  if (capacity < 0 || static_cast<size_t>(capacity) < bytes) return E_FAIL;
  // The one copy of the frame: from the newest capture into the sample.
  FrameExchange::Read frame = exchange_.Acquire();
  if (frame.buffer < 0) return E_UNEXPECTED;
  std::memcpy(data, canvases_[frame.buffer]->Bits(), bytes);
  exchange_.Release();
  sample->SetActualDataLength(static_cast<long>(bytes));

  REFERENCE_TIME start = schedule_.SlotStart(slot);
  REFERENCE_TIME stop = schedule_.SlotStart(slot + 1);
  sample->SetTime(&start, &stop);
  LONGLONG mediaStart = slot;
  LONGLONG mediaStop = slot + 1;
  sample->SetMediaTime(&mediaStart, &mediaStop);
  sample->SetSyncPoint(TRUE);
  sample->SetPreroll(FALSE);
  sample->SetDiscontinuity(firstSample_ || slot != schedule_.LastDelivered() + 1);
  firstSample_ = false;
  schedule_.MarkDelivered(slot);
  return S_OK;
}

}  // namespace krv::screen
