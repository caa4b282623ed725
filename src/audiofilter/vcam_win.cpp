/*
 * Presents audio captured from an endpoint as a DirectShow source filter with one output pin,
 * converting between COM structures and the plain value types that hold the decisions. The pin's
 * streaming thread starts capture when it is created; each FillBuffer call then hands a wrapped
 * sample, a clock and the current byte rate to the filter's engine. Stopping the filter ends
 * capture before the base class stops the thread. Client calls and the streaming thread share the
 * pin's media type under formatLock_, and negotiated buffer sizes are kept in the engine.
 */
#include "audiofilter/vcam_win.hpp"

#include <uuids.h>

#include <cstring>
#include <new>

#include "audiofilter/pin_logic.hpp"

namespace krv::audio {

const wchar_t kFilterName[] = L"krvaudiorecorder";

namespace {

// ToGuid, ToGUID and GetStreamCaps copy these structures as raw bytes, so a size difference would
// overrun one side or leave part of it unset. Field order has to match as well, which a size check
// cannot show.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(sizeof(AudioStreamCaps) == sizeof(AUDIO_STREAM_CONFIG_CAPS));
static_assert(sizeof(AllocatorProps) == sizeof(ALLOCATOR_PROPERTIES));
// The plain functions return hr:: codes that the methods below pass to COM callers unchanged, so
// the values must equal the SDK's.
static_assert(hr::kNoMoreItems == VFW_S_NO_MORE_ITEMS && hr::kCantCue == VFW_S_CANT_CUE);
static_assert(hr::kPropSetUnsupported == E_PROP_SET_UNSUPPORTED && hr::kPropIdUnsupported == E_PROP_ID_UNSUPPORTED);
static_assert(hr::kFail == E_FAIL && hr::kPointer == E_POINTER && hr::kInvalidArg == E_INVALIDARG &&
              hr::kUnexpected == E_UNEXPECTED && hr::kOutOfMemory == E_OUTOFMEMORY && hr::kNotImpl == E_NOTIMPL);
static_assert(kBufferFlagSilent == AUDCLNT_BUFFERFLAGS_SILENT &&
              kBufferFlagDiscontinuity == AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY &&
              kBufferFlagTimestampError == AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR);

Guid ToGuid(const GUID& g) {
  Guid out;
  std::memcpy(static_cast<void*>(&out), &g, sizeof out);
  return out;
}
GUID ToGUID(const Guid& g) {
  GUID out;
  std::memcpy(&out, &g, sizeof out);
  return out;
}

// Copies the format block into the result's own vector, so the result stays valid after the source
// is freed or replaced. A null pointer or a zero length gives an empty format.
MediaType FromAm(const AM_MEDIA_TYPE& mt) {
  MediaType out;
  out.majorType = ToGuid(mt.majortype);
  out.subType = ToGuid(mt.subtype);
  out.fixedSizeSamples = mt.bFixedSizeSamples != FALSE;
  out.temporalCompression = mt.bTemporalCompression != FALSE;
  out.sampleSize = mt.lSampleSize;
  out.formatType = ToGuid(mt.formattype);
  if (mt.pbFormat && mt.cbFormat) out.format.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
  return out;
}

// Fills a media type whose contents are free; the format block comes from CoTaskMemAlloc.
HRESULT FillAm(const MediaType& src, AM_MEDIA_TYPE& dst) {
  // Overwrites the old pointers without releasing them, which is why the contents must be free on
  // entry.
  dst = AM_MEDIA_TYPE{};
  dst.majortype = ToGUID(src.majorType);
  dst.subtype = ToGUID(src.subType);
  dst.bFixedSizeSamples = src.fixedSizeSamples;
  dst.bTemporalCompression = src.temporalCompression;
  dst.lSampleSize = src.sampleSize;
  dst.formattype = ToGUID(src.formatType);
  // The length is set only once the block exists, so a failed allocation leaves a null pointer
  // with length 0 and never a length without data.
  if (!src.format.empty()) {
    dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.format.size()));
    if (!dst.pbFormat) return E_OUTOFMEMORY;
    std::memcpy(dst.pbFormat, src.format.data(), src.format.size());
    dst.cbFormat = static_cast<ULONG>(src.format.size());
  }
  return S_OK;
}

// Gives 0 when the type carries no readable WAVEFORMATEX block. 16-bit stereo at 48000 Hz gives
// 192000.
uint32_t AvgBytesOf(const AM_MEDIA_TYPE& mt) {
  WaveFormat f;
  if (mt.formattype != FORMAT_WaveFormatEx || !ParseWaveFormat(mt.pbFormat, mt.cbFormat, f)) return 0;
  return f.avgBytesPerSec;
}

// IMediaSample as the engine sees it.
class SampleAdapter : public MediaSample {
 public:
  // Borrows the sample without taking a reference, so the adapter must not outlive the FillBuffer
  // call that creates it.
  explicit SampleAdapter(IMediaSample* s) : s_(s) {}
  HResult GetPointer(uint8_t*& data) override {
    BYTE* p = nullptr;
    const HRESULT hr = s_->GetPointer(&p);
    data = p;
    return hr;
  }
  int32_t GetSize() override { return s_->GetSize(); }
  HResult SetActualDataLength(int32_t length) override { return s_->SetActualDataLength(length); }
  HResult SetTime(int64_t start, int64_t end) override {
    // The interface takes the addresses of both times, hence the local copies.
    REFERENCE_TIME s = start, e = end;
    return s_->SetTime(&s, &e);
  }
  HResult SetPreroll(bool preroll) override { return s_->SetPreroll(preroll); }
  // A sample carries a media type only when the format changes in mid-stream; null says that the
  // type already in force still applies.
  HResult ClearMediaType() override { return s_->SetMediaType(nullptr); }
  HResult SetDiscontinuity(bool discontinuity) override { return s_->SetDiscontinuity(discontinuity); }
  HResult SetSyncPoint(bool syncPoint) override { return s_->SetSyncPoint(syncPoint); }

 private:
  IMediaSample* s_;
};

// Lets the buffer negotiation in the plain functions drive a real IMemAllocator.
class AllocatorAdapter : public AllocatorSetter {
 public:
  explicit AllocatorAdapter(IMemAllocator* a) : a_(a) {}
  HResult SetProperties(const AllocatorProps& request, AllocatorProps& actual) override {
    ALLOCATOR_PROPERTIES req{request.buffers, request.bufferSize, request.align, request.prefix};
    // Zeroed first, so an allocator that fails without writing its answer is seen as granting
    // nothing rather than leaving random values.
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = a_->SetProperties(&req, &got);
    actual = {got.cBuffers, got.cbBuffer, got.cbAlign, got.cbPrefix};
    return hr;
  }

 private:
  IMemAllocator* a_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// CVCam

dshow::ComObject* CVCam::CreateInstance(IUnknown* outer, HRESULT* hr) {
  HRESULT local = S_OK;
  // The constructors report failure only through this pointer, so a caller that passes null still
  // needs a local one for the check below.
  if (!hr) hr = &local;
  auto* filter = new (std::nothrow) CVCam(outer, hr);
  if (!filter) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  // The filter object exists even when its pin could not be set up. It is deleted here, so the
  // caller gets either a usable filter or null.
  if (FAILED(*hr)) {
    delete filter;
    return nullptr;
  }
  return filter;
}

CVCam::CVCam(IUnknown* outer, HRESULT* hr)
    : dshow::SourceFilter(nullptr, outer, ToGUID(kClsidAudioRecorder)) {
  // The pointer is kept for forwarding interface queries and is not deleted by this class. It is
  // null after a failed allocation, which NonDelegatingQueryInterface allows for.
  stream_ = new (std::nothrow) CVCamStream(hr, this, L"Capture Virtual Audio Pin");
  if (!stream_ && hr) *hr = E_OUTOFMEMORY;
}

CVCam::~CVCam() {
  // The base destructor can no longer reach this class's Stop: end capture here.
  Stop();
}

HRESULT STDMETHODCALLTYPE CVCam::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // A client holding only the filter reaches the pin's configuration and category.
  if (stream_ && (riid == __uuidof(IAMStreamConfig) || riid == __uuidof(IKsPropertySet))) {
    // The interface returned is the pin's, so further queries on it are answered by the pin and
    // not by the filter.
    return stream_->QueryInterface(riid, ppv);
  }
  return dshow::SourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CVCam::Stop() {
  dshow::AutoLock lock(FilterLock());
  // Capture ends first so that a FillBuffer waiting for bytes returns and the streaming
  // thread can take the stop command.
  if (engine_.CaptureRunning()) {
    // The destructor calls Stop again on a filter that may already be stopped; clearing the flag
    // makes that second call skip this step.
    capture_.Stop();
    engine_.SetCaptureRunning(false);
  }
  return dshow::SourceFilter::Stop();
}

HRESULT STDMETHODCALLTYPE CVCam::Pause() { return dshow::SourceFilter::Pause(); }

HRESULT STDMETHODCALLTYPE CVCam::Run(REFERENCE_TIME start) {
  // The reset comes before the base class enters the running state, so that audio gathered earlier
  // is not delivered as the start of the new run.
  engine_.ResetCaptureBuffer();
  return dshow::SourceFilter::Run(start);
}

HRESULT STDMETHODCALLTYPE CVCam::GetState(DWORD, FILTER_STATE* state) {
  // The timeout is unused: the current state is reported at once, without waiting for a transition
  // to finish.
  if (!state) return E_POINTER;
  *state = State();
  return GetStateResult(static_cast<FilterState>(*state));
}

// ---------------------------------------------------------------------------------------
// CVCamStream

class CVCamStream::Clock : public StreamClock {
 public:
  // Built on the stack for each FillBuffer call and tied to the pin by reference, so the engine
  // must not keep it after returning.
  explicit Clock(CVCamStream& pin) : pin_(pin) {}
  bool IsRunning() override { return pin_.Source()->IsRunning(); }
  bool StopCommandPending() override { return pin_.StopPending(); }
  int64_t StreamTime() override {
    REFERENCE_TIME t = 0;
    // A stream time that cannot be read counts as 0.
    return SUCCEEDED(pin_.Source()->StreamTime(&t)) ? t : 0;
  }

 private:
  CVCamStream& pin_;
};

CVCamStream::CVCamStream(HRESULT* hr, CVCam* parent, const wchar_t* pinName)
    : dshow::SourceStream(pinName, parent, hr), parent_(parent) {
  MediaType mt;
  // The pin's first type comes from the endpoint itself. If the mix format cannot be read, the
  // failure goes into initResult_ and through hr, and CreateInstance then discards the whole
  // filter.
  initResult_ = SetAudioFormat(mixReader_, mt);
  if (SUCCEEDED(initResult_)) {
    dshow::MediaType am;
    initResult_ = FillAm(mt, am);
    if (SUCCEEDED(initResult_)) initResult_ = mt_.Set(am);
  }
  if (FAILED(initResult_) && hr) *hr = initResult_;
}

HRESULT STDMETHODCALLTYPE CVCamStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The pin inherits IUnknown through several bases, each with its own vtable pointer. The cast
  // picks the one that belongs to the requested interface; a plain cast of the pin would hand out
  // the wrong one.
  if (riid == __uuidof(IAMStreamConfig)) return dshow::GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == __uuidof(IKsPropertySet)) return dshow::GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  if (riid == __uuidof(IAMBufferNegotiation)) {
    return dshow::GetInterface(static_cast<IAMBufferNegotiation*>(this), ppv);
  }
  return dshow::SourceStream::QueryInterface(riid, ppv);
}

// Several bases declare AddRef and Release. Overriding both here sends calls made through any of
// those interfaces to the same count.
ULONG STDMETHODCALLTYPE CVCamStream::AddRef() { return dshow::SourceStream::AddRef(); }
ULONG STDMETHODCALLTYPE CVCamStream::Release() { return dshow::SourceStream::Release(); }

HRESULT STDMETHODCALLTYPE CVCamStream::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CVCamStream::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  return audio::CheckMediaType(CurrentType(), FromAm(*mt));
}

MediaType CVCamStream::CurrentType() {
  // The format block is copied while the lock is held, so the caller can use the result after
  // another thread has replaced the type.
  dshow::AutoLock lock(formatLock_);
  return FromAm(mt_);
}

HRESULT CVCamStream::ReplaceType(const AM_MEDIA_TYPE& mt) {
  dshow::AutoLock lock(formatLock_);
  return mt_.Set(mt);
}

HRESULT CVCamStream::SetMediaType(const AM_MEDIA_TYPE* mt) { return dshow::SourceStream::SetMediaType(mt); }

HRESULT CVCamStream::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  MediaType out;
  const HRESULT hr = GetMediaTypeAt(position, mixReader_, out);
  // VFW_S_NO_MORE_ITEMS is a success code, so the test is for S_OK; FAILED would let the end of
  // the list through and fill in an empty type.
  if (hr != S_OK) return hr;
  return FillAm(out, *mt);
}

HRESULT CVCamStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  if (!allocator || !props) return E_POINTER;
  AllocatorAdapter adapter(allocator);
  AllocatorProps request{props->cBuffers, props->cbBuffer, props->cbAlign, props->cbPrefix};
  int32_t granted = 0;
  const HRESULT hr =
      audio::DecideBufferSize(&adapter, &request, parent_->Engine().SampleBufferSize(), &granted);
  // Count and size are written back even when the negotiation fails; alignment and prefix stay as
  // the caller gave them.
  props->cBuffers = request.buffers;
  props->cbBuffer = request.bufferSize;
  // The engine learns the size that was granted, which may differ from the size requested, and
  // only after success.
  if (SUCCEEDED(hr)) parent_->Engine().SetAllocatedSampleBytes(granted);
  return hr;
}

HRESULT CVCamStream::FillBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  SampleAdapter adapter(sample);
  Clock clock(*this);
  uint32_t avgBytes = 0;
  {
    // Held just long enough to read the byte rate. The engine can wait for captured bytes, and
    // keeping the lock through that wait would block SetFormat and GetFormat.
    dshow::AutoLock lock(formatLock_);
    avgBytes = AvgBytesOf(mt_);
  }
  return parent_->Engine().FillBuffer(&adapter, clock, NextSampleStart, avgBytes);
}

HRESULT CVCamStream::OnThreadCreate() {
  // The mix format may have changed since the connection: deliver what it is now.
  dshow::MediaType current;
  // If the fresh format cannot be read, the type already set stays in use.
  if (GetMediaType(0, &current) == S_OK) ReplaceType(current);
  // Raised before Start, so a Stop that arrives in the meantime sees capture as running and ends
  // it.
  parent_->Engine().SetCaptureRunning(true);
  const HRESULT hr = parent_->Capture().Start();
  if (FAILED(hr)) {
    // No OnThreadDestroy follows a failed create: undo the registration here.
    parent_->Capture().LeaveScheduler();
    WriteStdout("IAudioCaptureClient::setup failed");
    return hr;
  }
  return S_OK;
}

HRESULT CVCamStream::OnThreadDestroy() {
  // The streaming thread registered with the multimedia scheduler; it reverts too.
  parent_->Capture().LeaveScheduler();
  return S_OK;
}

// IAMStreamConfig -----------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CVCamStream::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return S_OK;
  // CheckMediaType and ReplaceType take formatLock_ inside this lock. Code holding formatLock_
  // must therefore not take lock_, or two threads could deadlock.
  dshow::AutoLock lock(lock_);
  // Only the pin's current type passes, so this call confirms the format rather than choosing
  // another. The check precedes the state test: a different type gives E_FAIL even while the
  // filter is active.
  if (CheckMediaType(mt) != S_OK) return E_FAIL;
  // The streaming thread reads the type for every sample's duration.
  if (!parent_->IsStopped()) return VFW_E_NOT_STOPPED;
  const HRESULT hr = ReplaceType(*mt);
  if (FAILED(hr)) return hr;
  // A connected peer agreed to the earlier type, so the connection is made again with this one.
  if (IsConnected()) parent_->ReconnectPin(static_cast<IPin*>(this), mt);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVCamStream::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  // Covers the whole copy, so the format block cannot be replaced halfway through. The caller owns
  // the returned type.
  dshow::AutoLock lock(formatLock_);
  *mt = dshow::CreateMediaType(&mt_);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CVCamStream::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVCamStream::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  // A null type pointer is an error only where a type would be delivered; for other indexes
  // GetStreamCapsAt chooses the result.
  if (index == 0 && caps && !mt) return E_POINTER;
  MediaType out;
  AudioStreamCaps record;
  HRESULT hr = GetStreamCapsAt(index, CurrentType(), mixReader_, out, caps ? &record : nullptr);
  if (hr != S_OK) return hr;
  dshow::MediaType am;
  hr = FillAm(out, am);
  if (FAILED(hr)) return hr;
  *mt = dshow::CreateMediaType(&am);
  if (!*mt) return E_OUTOFMEMORY;
  // Written last, so a failed allocation leaves the caller's buffer untouched.
  std::memcpy(caps, &record, sizeof record);
  return S_OK;
}

// IKsPropertySet ------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CVCamStream::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CVCamStream::Get(REFGUID propSet, DWORD id, void*, DWORD, void* data, DWORD dataSize,
                                           DWORD* returned) {
  // DWORD and uint32_t are distinct types on Windows, so the size passes through a local instead
  // of a cast pointer.
  uint32_t size = 0;
  const HRESULT hr = GetPinCategory(ToGuid(propSet), id, data, dataSize, returned ? &size : nullptr);
  // Tests the size and not the result, so a size reported along with a failure still reaches the
  // caller.
  if (returned && size) *returned = size;
  return hr;
}

HRESULT STDMETHODCALLTYPE CVCamStream::QuerySupported(REFGUID propSet, DWORD id, DWORD* support) {
  uint32_t value = 0;
  const HRESULT hr = QueryPinCategorySupport(ToGuid(propSet), id, support ? &value : nullptr);
  if (support && SUCCEEDED(hr)) *support = value;
  return hr;
}

// IAMBufferNegotiation ------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CVCamStream::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  const AllocatorProps suggestion{props->cBuffers, props->cbBuffer, props->cbAlign, props->cbPrefix};
  // DecideBufferSize requests this size, so a suggestion takes effect at the next negotiation. Two
  // buffers of 4096 bytes with a prefix of 16 become one buffer of 8208.
  int32_t size = parent_->Engine().SampleBufferSize();
  const HRESULT hr = audio::SuggestAllocatorProperties(&suggestion, size);
  if (SUCCEEDED(hr)) parent_->Engine().SetSampleBufferSize(size);
  return hr;
}

HRESULT STDMETHODCALLTYPE CVCamStream::GetAllocatorProperties(ALLOCATOR_PROPERTIES*) { return S_OK; }

}  // namespace krv::audio
