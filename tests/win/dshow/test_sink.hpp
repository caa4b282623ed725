/*
 * Stands in for the receiving end of a connection: it answers the connector's questions about
 * media type and allocator, then copies each delivered sample into a list the test can examine.
 * ReceiveConnection takes the connection, the allocator calls settle the buffers, and Receive runs
 * on the source's streaming thread. Only the sample list is guarded by the mutex, so options such
 * as accept, keepAll and clock have to be set before streaming starts. WaitFor lets the test
 * thread poll for results in the meantime.
 */
#pragma once
// A hand-written downstream pin for testing output pins without a graph: IPin (input) and
// IMemInputPin, recording what arrives. It can offer an allocator of its own or none (as
// ffmpeg's pin does), and accept only some media types.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace krv::test {

// Holds copies only, so the media sample can go back to its allocator as soon as Receive returns.
struct ReceivedSample {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // When false, start and stop carry no information, because the sample had no time stamps.
  bool hasTime = false;
  bool discontinuity = false;
  long length = 0;
  std::vector<BYTE> data;       // the first bytes, or all when keepAll
  REFERENCE_TIME arrival = -1;  // clock time at arrival when a clock is set
};

class TestSinkPin : public IPin, public IMemInputPin {
 public:
  // Which types to accept; all by default.
  std::function<bool(const AM_MEDIA_TYPE&)> accept = [](const AM_MEDIA_TYPE&) { return true; };
  bool offerAllocator = false;
  ALLOCATOR_PROPERTIES requirements{};  // handed out by GetAllocatorRequirements when cbBuffer > 0
  size_t keepBytes = 16;
  bool keepAll = false;
  // Must stay valid for as long as samples can arrive.
  IReferenceClock* clock = nullptr;  // not owned

  // What happened.
  std::mutex lock;
  // Appended to by the streaming thread. Hold lock while reading it, or use SampleCount.
  std::vector<ReceivedSample> samples;
  std::atomic<int> endOfStreams{0};
  IMemAllocator* notifiedAllocator = nullptr;  // owned reference
  IMemAllocator* ownAllocator = nullptr;       // owned reference
  AM_MEDIA_TYPE connectedType{};
  IPin* connectedTo = nullptr;

  // Releases what the connection left behind, so COM and the connected pin must still be alive
  // when the sink is destroyed.
  ~TestSinkPin() {
    if (notifiedAllocator) notifiedAllocator->Release();
    if (ownAllocator) ownAllocator->Release();
    if (connectedTo) connectedTo->Release();
    if (connectedType.pbFormat) CoTaskMemFree(connectedType.pbFormat);
  }

  size_t SampleCount() {
    std::lock_guard<std::mutex> g(lock);
    return samples.size();
  }

  // IUnknown: lives on the test's stack; reference counting is a no-op.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // IUnknown is reachable through both base classes. It is always answered through IPin, so that
    // every query for it gives the same pointer.
    if (riid == IID_IUnknown || riid == IID_IPin) {
      *ppv = static_cast<IPin*>(this);
    } else if (riid == IID_IMemInputPin) {
      *ppv = static_cast<IMemInputPin*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // A constant non-zero count, since the sink's lifetime is its scope and not its references.
  // Whoever owns it must keep it alive longer than the pins that point to it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // IPin (input side)
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override {
    if (connectedTo) return VFW_E_ALREADY_CONNECTED;
    // Tested before anything is stored, so a refusal leaves the sink unconnected and ready for the
    // next type the connector tries.
    if (!accept(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    connectedTo = connector;
    connector->AddRef();
    connectedType = *mt;
    // The structure was copied without taking a reference on pUnk, so the pointer is dropped.
    connectedType.pUnk = nullptr;
    // Replaces the borrowed format pointer with a copy of our own, because the caller's block may
    // be freed once this call returns.
    if (mt->cbFormat) {
      connectedType.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt->cbFormat));
      std::memcpy(connectedType.pbFormat, mt->pbFormat, mt->cbFormat);
    }
    return S_OK;
  }
  // Ends only the link to the peer. The media type and the allocators stay for tests to look at
  // until the sink is destroyed.
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    if (!connectedTo) return S_FALSE;
    connectedTo->Release();
    connectedTo = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    *pin = connectedTo;
    if (!connectedTo) return VFW_E_NOT_CONNECTED;
    connectedTo->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
    // The sink belongs to no filter, so callers get null and have nothing to release.
    info->pFilter = nullptr;
    info->dir = PINDIR_INPUT;
    wcsncpy(info->achName, L"In", MAX_PIN_NAME);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override {
    *dir = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override { return accept(*mt) ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override {
    ++endOfStreams;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
    *allocator = nullptr;
    if (!offerAllocator) return VFW_E_NO_ALLOCATOR;
    // Created on the first request and then kept, so later requests return the same object and a
    // test can compare pointers.
    if (!ownAllocator) {
      HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                    reinterpret_cast<void**>(&ownAllocator));
      if (FAILED(hr)) return hr;
    }
    *allocator = ownAllocator;
    // This reference is the caller's; the one from CoCreateInstance stays with the sink.
    ownAllocator->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL) override {
    if (notifiedAllocator) notifiedAllocator->Release();
    notifiedAllocator = allocator;
    allocator->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
    // A buffer size of zero, the default, means the sink has no wishes and leaves sizing to the
    // source.
    if (requirements.cbBuffer <= 0) return E_NOTIMPL;
    *props = requirements;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
    ReceivedSample r;
    // Read first, so that the arrival time does not include the copying or any wait for the lock.
    if (clock) clock->GetTime(&r.arrival);
    r.hasTime = SUCCEEDED(sample->GetTime(&r.start, &r.stop));
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Never reads beyond the valid data: with keepBytes at 16, a sample of 4 bytes keeps 4 and one
    // of 4096 keeps 16.
    size_t n = keepAll ? static_cast<size_t>(r.length) : std::min<size_t>(keepBytes, static_cast<size_t>(r.length));
    r.data.assign(data, data + n);
    // Taken only after the copy is complete, so the test thread is held up for no longer than the
    // append.
    std::lock_guard<std::mutex> g(lock);
    samples.push_back(std::move(r));
    return S_OK;
  }
  // The parameter samples hides the member of that name here. Delivery stops at the first result
  // other than S_OK, and processed then tells how many were taken before it.
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override {
    *processed = 0;
    for (long i = 0; i < count; ++i) {
      HRESULT hr = Receive(samples[i]);
      if (hr != S_OK) return hr;
      ++*processed;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
};

// Waits up to timeoutMs for a condition, polling.
inline bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 5000) {
  DWORD start = GetTickCount();
  while (!condition()) {
    // The unsigned difference stays right when the tick counter wraps around to zero. The
    // condition runs on the calling thread with no lock held, so it may call SampleCount.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
  return true;
}

}  // namespace krv::test
