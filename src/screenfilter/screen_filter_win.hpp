#pragma once
// "krvscreenrecorder": a live video capture source that delivers the configured screen
// area (or window) as RGB32 frames at the configured rate.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>
#include <thread>

#include "dshow/dshow.hpp"
#include "platform/handles_win.hpp"
#include "screenfilter/frame_exchange.hpp"
#include "screenfilter/frame_schedule.hpp"
#include "screenfilter/screen_config.hpp"
#include "screenfilter/screen_grabber_win.hpp"

namespace krv::screen {

extern const CLSID CLSID_KrvScreenRecorder;
inline constexpr wchar_t kFilterName[] = L"krvscreenrecorder";
inline constexpr wchar_t kPinName[] = L"Capture";

// What the source goes by: the configuration the program wrote (HKCU), and the recording
// program it names, opened to be watched.
struct SourceSetup {
  ScreenConfig config;
  UniqueHandle owner;      // set while the program runs and can be watched
  bool ownerGone = false;  // the program had ended already: the stream ends at once
};
SourceSetup LoadScreenConfig();

class ScreenPin;

class ScreenFilter : public dshow::SourceFilter, public IAMFilterMiscFlags {
 public:
  ScreenFilter(IUnknown* outer, SourceSetup setup, HRESULT* hr);
  static dshow::ComObject* Create(IUnknown* outer, HRESULT* hr);

  KRV_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // IAMFilterMiscFlags: we are a source.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 protected:
  bool IsLiveSource() const override { return true; }

 private:
  ScreenPin* pin_;
};

class ScreenPin : public dshow::SourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  ScreenPin(ScreenFilter* filter, SourceSetup setup, HRESULT* hr);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return SourceStream::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return SourceStream::Release(); }

  // IAMStreamConfig: one format, the configured one.
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mt) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;
  // IKsPropertySet: the pin category (capture) only.
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                DWORD dataSize) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                DWORD dataSize, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  const ScreenConfig& Config() const { return config_; }
  int64_t DroppedFrames() const { return schedule_.Dropped(); }
  int64_t RepeatedFrames() const { return exchange_.Repeats(); }

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT OnThreadStartPlay() override;
  HRESULT Run(REFERENCE_TIME start) override;

 private:
  HRESULT BuildMediaType(AM_MEDIA_TYPE* mt) const;
  size_t ImageBytes() const;
  // Stream time, or time since Run when the graph has no clock.
  REFERENCE_TIME Now();
  // Waits for the stream time; false when a command (Stop) came first.
  bool WaitUntil(REFERENCE_TIME due);
  // The capture thread: grabs frames ahead of their slots, so a slow screen copy never
  // holds up delivery.
  void CaptureLoop();
  // Captures into 'canvas'; false when there was nothing to capture (the last frame stays).
  bool CaptureFrame(FrameCanvas& canvas);
  void DrawCursor(FrameCanvas& canvas, POINT origin);
  // Reads (and caches) the cursor's hot spot and size; false when its image is not readable.
  bool ReadCursorShape(HCURSOR cursor);
  // True once the program that started the recording has ended.
  bool OwnerGone();

  ScreenConfig config_;
  UniqueHandle owner_;
  bool ownerGone_ = false;
  FrameSchedule schedule_;
  std::unique_ptr<ScreenGrabber> grabber_;  // used on the capture thread only
  std::unique_ptr<FrameCanvas> canvases_[FrameExchange::kBuffers];
  FrameExchange exchange_;
  std::thread captureThread_;
  UniqueHandle captureStop_;
  UniqueHandle firstFrame_;
  POINT lastOrigin_{};
  bool firstSample_ = true;
  std::atomic<long long> qpcStart_{0};  // performance counter at Run
  LARGE_INTEGER qpcFrequency_{};
  bool timerPeriodSet_ = false;
  HCURSOR cachedCursor_ = nullptr;
  bool cachedReadable_ = false;
  POINT cachedHotSpot_{};
  SIZE cachedCursorSize_{};
};

}  // namespace krv::screen
