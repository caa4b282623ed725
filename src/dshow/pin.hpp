#pragma once
// BasePin: IPin and IQualityControl for a pin owned by a BaseFilter. A pin has no reference
// count of its own: AddRef/Release go to the filter, so a pin lives as long as its filter.
//
// OutputPin adds the IMemInputPin side: the allocator is negotiated on connection (the
// downstream pin's allocator if it offers one, else a new CLSID_MemoryAllocator), sized by
// DecideBufferSize, committed while the filter is active, and samples are delivered to the
// downstream pin.
//
// To write a pin: override CheckMediaType, GetMediaType (and DecideBufferSize for an
// output pin); QueryInterface for extra interfaces, falling back to the base.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <string>

#include "dshow/mediatype.hpp"
#include "dshow/sync.hpp"
#include "platform/handles_win.hpp"

namespace krv::dshow {

class BaseFilter;

class BasePin : public IPin, public IQualityControl {
 public:
  BasePin(const wchar_t* name, BaseFilter* filter, PIN_DIRECTION direction);
  virtual ~BasePin();
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  // IUnknown: identity is the pin's, the reference count the filter's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality q) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  // S_OK when the pin can use the type; anything else refuses it.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
  // Fills the position'th preferred type into a zeroed mt (format block by CoTaskMemAlloc).
  // E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS past the last type.
  virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt);
  // Stores the connection's type.
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
  // Connection hooks: before negotiation, after the peer accepted, and when it ends.
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* receivePin);
  virtual HRESULT BreakConnect();
  // State hooks, called by the filter for connected pins under the filter lock.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  bool IsConnected() const { return static_cast<bool>(connected_); }
  IPin* ConnectedPin() const { return connected_.get(); }
  const std::wstring& Name() const { return name_; }
  const MediaType& CurrentMediaType() const { return mt_; }
  BaseFilter* Filter() const { return filter_; }
  // Bumped when the set of offered types changes, so media type enumerators notice.
  LONG TypesVersion() const { return typesVersion_; }
  void TypesChanged() { ++typesVersion_; }

 protected:
  // Tries one complete type with the receiving pin.
  HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* mt);
  HRESULT TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);

  BaseFilter* filter_;
  CritSec& lock_;
  std::wstring name_;
  PIN_DIRECTION direction_;
  ComPtr<IPin> connected_;
  MediaType mt_;
  REFERENCE_TIME segmentStart_ = 0;
  REFERENCE_TIME segmentStop_ = MAXLONGLONG;
  double segmentRate_ = 1.0;
  IQualityControl* qualitySink_ = nullptr;  // not reference-counted, as documented
  std::atomic<LONG> typesVersion_{1};
};

class OutputPin : public BasePin {
 public:
  OutputPin(const wchar_t* name, BaseFilter* filter);
  ~OutputPin() override;

  // Input-side calls are refused on an output pin.
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the allocator's properties from the request (whose cbAlign is at least 1) and
  // checks what it granted.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  // The allocator used when the downstream pin offers none.
  virtual HRESULT InitAllocator(IMemAllocator** allocator);

  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  IMemAllocator* Allocator() const { return allocator_.get(); }

 protected:
  HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);

  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
};

}  // namespace krv::dshow
