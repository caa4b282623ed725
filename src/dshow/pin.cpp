/*
 * Connects a pin to a peer, agrees on a media type and, for output pins, on an allocator, then
 * pushes samples and stream events downstream. Connect feeds candidate types to AttemptConnection,
 * which stores the peer and the type, calls the peer's ReceiveConnection and finishes with
 * CompleteConnect. In OutputPin that last step runs DecideAllocator and fills input_ and
 * allocator_; Active and Inactive later commit and decommit that allocator around the calls to
 * GetDeliveryBuffer and Deliver. The connection calls hold the filter's lock, while the delivery
 * calls take no lock here.
 */
#include "dshow/pin.hpp"

#include <cstring>
#include <cwchar>

#include "dshow/enumerators.hpp"
#include "dshow/filter.hpp"

namespace krv::dshow {

// lock_ refers to the filter's own lock, so the pins of one filter and the filter itself exclude
// each other. The filter must therefore exist before its pins and outlive them.
BasePin::BasePin(const wchar_t* name, BaseFilter* filter, PIN_DIRECTION direction)
    : filter_(filter), lock_(filter->FilterLock()), name_(name ? name : L""), direction_(direction) {}

BasePin::~BasePin() = default;

HRESULT STDMETHODCALLTYPE BasePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Both bases derive from IUnknown; answering IUnknown through IPin each time keeps the pin's COM
  // identity a single pointer.
  if (riid == IID_IUnknown || riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE BasePin::AddRef() { return filter_->AddRef(); }
ULONG STDMETHODCALLTYPE BasePin::Release() { return filter_->Release(); }

HRESULT STDMETHODCALLTYPE BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (!receivePin) return E_POINTER;
  AutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    // Lets a derived pin drop whatever its CheckConnect acquired before refusing.
    BreakConnect();
    return hr;
  }
  // A complete type is tried alone, with no fallback to the enumerators. A partial one only
  // narrows the candidates in TryTypes.
  if (mt && IsCompleteType(*mt)) {
    hr = AttemptConnection(receivePin, mt);
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED);
  }
  // Our own types first, then the ones the receiving pin proposes.
  ComPtr<IEnumMediaTypes> ours;
  EnumMediaTypes(ours.put());
  if (ours && TryTypes(receivePin, mt, ours.get()) == S_OK) return S_OK;
  ComPtr<IEnumMediaTypes> theirs;
  if (SUCCEEDED(receivePin->EnumMediaTypes(theirs.put())) && theirs &&
      TryTypes(receivePin, mt, theirs.get()) == S_OK) {
    return S_OK;
  }
  // The errors of the single attempts are dropped; the caller learns only that no candidate
  // worked.
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT BasePin::TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types) {
  types->Reset();
  for (;;) {
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    // Any failure to fetch ends the search like a normal end of the list, so a broken enumerator
    // cannot loop forever.
    if (types->Next(1, &candidate, &fetched) != S_OK || fetched != 1 || !candidate) return S_FALSE;
    bool fits = !partial || MatchesPartialType(*candidate, *partial);
    HRESULT hr = fits ? AttemptConnection(receivePin, candidate) : S_FALSE;
    // Next passed ownership of the candidate to us, so it is freed on success and on refusal
    // alike.
    DeleteMediaType(candidate);
    if (hr == S_OK) return S_OK;
  }
}

HRESULT BasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  HRESULT hr = CheckMediaType(mt);
  // Only S_OK accepts. S_FALSE is a success code, so it is turned into an error here.
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  // Attach takes over an existing reference, hence the AddRef first.
  receivePin->AddRef();
  // Set before the peer is called, so a peer that calls back during ReceiveConnection already sees
  // the connection. The lock is recursive, which lets such a callback in on this thread.
  connected_ = ComPtr<IPin>::Attach(receivePin);
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), mt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer has accepted but our own completion failed; without this call it would stay
      // connected to a pin that is not.
      receivePin->Disconnect();
    }
  }
  // Runs before connected_ is cleared, so an override can still reach the peer here.
  BreakConnect();
  connected_.reset();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The peer's side of AttemptConnection: the same checks and hooks in the same order, but without a
// further call to the connector's connection methods.
HRESULT STDMETHODCALLTYPE BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  AutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (SUCCEEDED(hr)) {
    hr = CheckMediaType(mt);
    if (hr == S_OK) {
      connector->AddRef();
      connected_ = ComPtr<IPin>::Attach(connector);
      hr = SetMediaType(mt);
      if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
      if (SUCCEEDED(hr)) return S_OK;
      // Here the peer is released before BreakConnect runs, unlike in AttemptConnection, so an
      // override must not count on connected_ being set.
      connected_.reset();
    } else if (!FAILED(hr)) {
      hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  BreakConnect();
  return hr;
}

HRESULT STDMETHODCALLTYPE BasePin::Disconnect() {
  AutoLock lock(lock_);
  // Undoes this side only; nothing is sent to the peer.
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  HRESULT hr = BreakConnect();
  connected_.reset();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  AutoLock lock(lock_);
  *pin = connected_.get();
  // *pin is already null in this case. On success the caller owns the reference added below.
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  if (!connected_) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &mt_);
}

HRESULT STDMETHODCALLTYPE BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // The caller must release pFilter.
  info->pFilter = static_cast<IBaseFilter*>(filter_);
  info->pFilter->AddRef();
  // wcsncpy adds no terminator when the name fills the space, so the last element is set by hand.
  // A name of 200 characters is cut to 127.
  wcsncpy(info->achName, name_.c_str(), MAX_PIN_NAME - 1);
  info->achName[MAX_PIN_NAME - 1] = L'\0';
  info->dir = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // The id is the pin's name, terminator included: "Out" needs (3 + 1) * 2 = 8 bytes. The caller
  // frees it with CoTaskMemFree.
  size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, name_.c_str(), bytes);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  // Only S_OK or S_FALSE: the caller asks a question, an error would mean the call failed.
  return CheckMediaType(mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = nullptr;
  auto* e = new (std::nothrow) MediaTypeEnumerator(this);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumMediaTypes*>(e), reinterpret_cast<void**>(types));
}

// By DirectShow convention E_NOTIMPL means that each input pin is connected internally to each
// output pin.
HRESULT STDMETHODCALLTYPE BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// These defaults accept the event and drop it; an input pin whose filter must pass it on has to
// override them.
HRESULT STDMETHODCALLTYPE BasePin::EndOfStream() { return S_OK; }
HRESULT STDMETHODCALLTYPE BasePin::BeginFlush() { return S_OK; }
HRESULT STDMETHODCALLTYPE BasePin::EndFlush() { return S_OK; }

HRESULT STDMETHODCALLTYPE BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segmentStart_ = start;
  segmentStop_ = stop;
  segmentRate_ = rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE BasePin::SetSink(IQualityControl* sink) {
  qualitySink_ = sink;
  return S_OK;
}

// Without an override the pin offers no types, and Connect depends on those the peer proposes.
HRESULT BasePin::GetMediaType(int position, AM_MEDIA_TYPE*) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::SetMediaType(const AM_MEDIA_TYPE* mt) { return mt_.Set(*mt); }

HRESULT BasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other;
  HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  // Two inputs or two outputs cannot be joined.
  return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT BasePin::BreakConnect() { return S_OK; }

// ---------------------------------------------------------------------------------------

OutputPin::OutputPin(const wchar_t* name, BaseFilter* filter) : BasePin(name, filter, PINDIR_OUTPUT) {}
OutputPin::~OutputPin() = default;

HRESULT STDMETHODCALLTYPE OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPin::EndFlush() { return E_UNEXPECTED; }

// Asking for IMemInputPin here refuses an unsuitable peer before any type is tried. The pointer is
// not kept; CompleteConnect asks again.
HRESULT OutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = BasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  ComPtr<IMemInputPin> input;
  hr = pin->QueryInterface(IID_IMemInputPin, input.put_void());
  return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT OutputPin::CompleteConnect(IPin* receivePin) {
  ComPtr<IMemInputPin> input;
  HRESULT hr = receivePin->QueryInterface(IID_IMemInputPin, input.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IMemAllocator> allocator;
  hr = DecideAllocator(input.get(), allocator.put());
  if (FAILED(hr)) return hr;
  // Members are set only after every step has succeeded, so a failed negotiation leaves them
  // untouched.
  input_ = input;
  allocator_ = allocator;
  return S_OK;
}

// Also reached from failed connection attempts, when allocator_ may still be empty. Decommit comes
// before the release because the downstream pin may hold a reference of its own.
HRESULT OutputPin::BreakConnect() {
  if (allocator_) allocator_->Decommit();
  allocator_.reset();
  input_.reset();
  return S_OK;
}

HRESULT OutputPin::InitAllocator(IMemAllocator** allocator) {
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(allocator));
}

HRESULT OutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** out) {
  ALLOCATOR_PROPERTIES wanted{};
  // A pin need not state requirements. The reset to zeros discards anything a failing call may
  // have written.
  if (FAILED(input->GetAllocatorRequirements(&wanted))) wanted = ALLOCATOR_PROPERTIES{};
  if (wanted.cbAlign <= 0) wanted.cbAlign = 1;

  ComPtr<IMemAllocator> allocator;
  HRESULT hr = input->GetAllocator(allocator.put());
  if (SUCCEEDED(hr) && allocator) {
    // Each attempt works on a copy, since DecideBufferSize may change the request; the second
    // allocator again starts from the peer's requirements.
    ALLOCATOR_PROPERTIES request = wanted;
    hr = DecideBufferSize(allocator.get(), &request);
    // FALSE tells the peer that the samples are not read-only.
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.get(), FALSE);
    if (SUCCEEDED(hr)) {
      *out = allocator.detach();
      return S_OK;
    }
  }
  // The downstream pin offers no allocator, or refused to use it as we size it.
  allocator.reset();
  hr = InitAllocator(allocator.put());
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES request = wanted;
  hr = DecideBufferSize(allocator.get(), &request);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.get(), FALSE);
  if (FAILED(hr)) return hr;
  *out = allocator.detach();
  return S_OK;
}

// The allocator must be committed before GetDeliveryBuffer can hand out samples.
HRESULT OutputPin::Active() {
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT OutputPin::Inactive() {
  // Decommitting releases a thread blocked in GetBuffer.
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                     DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  // May block until a buffer is free, unless flags forbid waiting. Once Inactive has decommitted
  // the allocator it fails instead, which is how a streaming thread gets loose.
  return allocator_->GetBuffer(sample, start, stop, flags);
}

// The caller keeps its reference and releases the sample afterwards. S_FALSE from downstream is
// passed on and means that it wants no more samples.
HRESULT OutputPin::Deliver(IMediaSample* sample) {
  if (!input_) return VFW_E_NOT_CONNECTED;
  return input_->Receive(sample);
}

HRESULT OutputPin::DeliverEndOfStream() {
  // Stream events go to the peer's IPin, samples to its IMemInputPin. Disconnect refuses unless
  // the filter is stopped, which keeps connected_ in place during streaming without a lock.
  IPin* peer = connected_.get();
  return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverBeginFlush() {
  IPin* peer = connected_.get();
  return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverEndFlush() {
  IPin* peer = connected_.get();
  return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* peer = connected_.get();
  return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace krv::dshow
