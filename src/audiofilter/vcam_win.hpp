#pragma once
// The "krvaudiorecorder" DirectShow source: CVCam, the filter, with its one output pin
// CVCamStream. Each filter has a capture engine of its own, so two filters in one process
// capture independently.
#include <windows.h>
#include <strmif.h>

#include "audiofilter/capture_engine.hpp"
#include "audiofilter/loopback_win.hpp"
#include "dshow/source.hpp"

namespace krv::audio {

extern const wchar_t kFilterName[];  // L"krvaudiorecorder"

class CVCamStream;

class CVCam : public dshow::SourceFilter {
 public:
  // The class factory's creation function.
  static dshow::ComObject* CreateInstance(IUnknown* outer, HRESULT* hr);

  CVCam(IUnknown* outer, HRESULT* hr);
  ~CVCam() override;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;

  CaptureEngine& Engine() { return engine_; }
  LoopbackCapture& Capture() { return capture_; }

 private:
  CaptureEngine engine_;
  LoopbackCapture capture_{engine_};
  CVCamStream* stream_ = nullptr;  // owned by the source filter's pin array
};

class CVCamStream : public dshow::SourceStream,
                    public IAMStreamConfig,
                    public IKsPropertySet,
                    public IAMBufferNegotiation {
 public:
  CVCamStream(HRESULT* hr, CVCam* parent, const wchar_t* pinName);

  // IUnknown: the pin's identity, the filter's reference count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IQualityControl: quality messages are ignored.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality q) override;

  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mt) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceSize, void* data,
                                DWORD dataSize) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceSize, void* data,
                                DWORD dataSize, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propSet, DWORD id, DWORD* support) override;

  // IAMBufferNegotiation
  HRESULT STDMETHODCALLTYPE SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorProperties(ALLOCATOR_PROPERTIES* props) override;

  // Pin overrides
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

  // Result of building the initial media type (the endpoint's HRESULT when it failed).
  HRESULT InitResult() const { return initResult_; }

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;

 private:
  class Clock;

  // The current type, read and replaced under formatLock_ (SetFormat races FillBuffer).
  MediaType CurrentType();
  HRESULT ReplaceType(const AM_MEDIA_TYPE& mt);

  // End time of the last delivered sample, in 100 ns units.
  REFERENCE_TIME NextSampleStart = 0;
  CVCam* parent_;
  EndpointMixReader mixReader_;
  HRESULT initResult_ = S_OK;
  // Guards mt_ against the streaming thread, which must never take the filter lock.
  dshow::CritSec formatLock_;
};

}  // namespace krv::audio
