/*
 * Moves the filter between stopped, paused and running and passes the changes on to the connected
 * pins: Active when leaving stopped, Run with the start time, Inactive on stop. lock_ covers state
 * changes and graph membership, while clockLock_ covers the clock and start time so that stream
 * time can be read without lock_. Run takes both, lock_ first. The running_ event follows the
 * state and is set only once the pins' Run calls have succeeded.
 */
#include "dshow/filter.hpp"

#include <cwchar>

#include "dshow/enumerators.hpp"
#include "dshow/module.hpp"
#include "dshow/pin.hpp"

namespace krv::dshow {

// A null name becomes an empty string, since std::wstring cannot be built from a null pointer.
BaseFilter::BaseFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : ComObject(outer), name_(name ? name : L""), clsid_(clsid) {}

BaseFilter::~BaseFilter() {
  // The clock is the only interface held with a reference; the graph and event sink pointers are
  // not counted.
  if (clock_) clock_->Release();
}

HRESULT STDMETHODCALLTYPE BaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  // IMediaFilter and IPersist are bases of IBaseFilter, so these casts stay within that base;
  // IAMovieSetup is a separate one.
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return ComObject::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Stop() {
  AutoLock lock(lock_);
  // The state changes first so that streaming threads waiting for "running" see it.
  FILTER_STATE old = state_.exchange(State_Stopped);
  running_.Reset();
  HRESULT result = S_OK;
  if (old != State_Stopped) {
    for (int i = 0; i < PinCount(); ++i) {
      BasePin* pin = PinAt(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        // The first failure is reported, but the remaining pins are still stopped, and the filter
        // counts as stopped either way.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  return result;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Pause() {
  AutoLock lock(lock_);
  // Pins are activated only when coming from stopped. Pausing a running filter just changes the
  // state and resets the event.
  if (state_ == State_Stopped) {
    for (int i = 0; i < PinCount(); ++i) {
      BasePin* pin = PinAt(i);
      if (!pin || !pin->IsConnected()) continue;
      HRESULT hr = pin->Active();
      if (FAILED(hr)) {
        // Undo the pins already started so a failed pause leaves the filter stopped.
        for (int j = 0; j < i; ++j) {
          BasePin* done = PinAt(j);
          if (done && done->IsConnected()) done->Inactive();
        }
        return hr;
      }
    }
  }
  state_ = State_Paused;
  running_.Reset();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Run(REFERENCE_TIME start) {
  AutoLock lock(lock_);
  if (state_ == State_Stopped) {
    // Pause enters lock_ again on this thread, so the lock has to be re-entrant.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  {
    AutoLock clockLock(clockLock_);
    // Stored before the event is set, so a streaming thread woken by it computes stream time from
    // the new start.
    start_ = start;
  }
  // Run on a filter that is already running only replaces the start time.
  if (state_ != State_Running) {
    for (int i = 0; i < PinCount(); ++i) {
      BasePin* pin = PinAt(i);
      if (!pin || !pin->IsConnected()) continue;
      HRESULT hr = pin->Run(start);
      // Returning here leaves the state paused and the event unset.
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Running;
  running_.Set();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  // VFW_S_CANT_CUE is a success code, so the state written above is still valid. The timeout is
  // ignored: this never waits.
  return (*state == State_Paused && IsLiveSource()) ? VFW_S_CANT_CUE : S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::SetSyncSource(IReferenceClock* clock) {
  AutoLock lock(clockLock_);
  // AddRef comes before Release so that setting the same clock again cannot drop its last
  // reference. A null clock just removes the old one.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  AutoLock lock(clockLock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

// A clock at 5,000,000 with a start of 3,000,000 gives 2,000,000 units of 100 ns, or 0.2 seconds.
// The result is negative until the start time is reached, and *time is untouched on failure.
HRESULT BaseFilter::StreamTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  AutoLock lock(clockLock_);
  if (!clock_) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  HRESULT hr = clock_->GetTime(&now);
  if (FAILED(hr)) return hr;
  *time = now - start_;
  return S_OK;
}

REFERENCE_TIME BaseFilter::StartTime() {
  AutoLock lock(clockLock_);
  return start_;
}

HRESULT STDMETHODCALLTYPE BaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = nullptr;
  auto* e = new (std::nothrow) PinEnumerator(this);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumPins*>(e), reinterpret_cast<void**>(pins));
}

HRESULT STDMETHODCALLTYPE BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  AutoLock lock(lock_);
  for (int i = 0; i < PinCount(); ++i) {
    BasePin* p = PinAt(i);
    // The pin's name doubles as its id; the first match wins.
    if (p && p->Name() == id) return GetInterface(static_cast<IPin*>(p), reinterpret_cast<void**>(pin));
  }
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  AutoLock lock(lock_);
  wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
  // wcsncpy writes no terminator when the name fills the whole count, so the last element is set
  // by hand.
  info->achName[MAX_FILTER_NAME - 1] = L'\0';
  info->pGraph = graph_;
  // The caller receives its own reference and must release info->pGraph.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  AutoLock lock(lock_);
  // The graph holds the filter; holding the graph back would make a cycle.
  graph_ = graph;
  eventSink_ = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      eventSink_ = sink;
      // The sink is kept uncounted like the graph, as a counted pointer would close the same
      // cycle. It is valid only while joined, hence the reset above on leaving.
      sink->Release();
    }
    // Without a name from the graph, the filter keeps the one it has.
    if (name) name_ = name;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryVendorInfo(LPWSTR* info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Register() {
  for (const ClassTemplate& entry : ClassTable()) {
    if (*entry.clsid == clsid_) return RegisterClass(entry, true);
  }
  // S_FALSE means that the class table has no entry for this CLSID.
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Unregister() {
  for (const ClassTemplate& entry : ClassTable()) {
    if (*entry.clsid == clsid_) return RegisterClass(entry, false);
  }
  return S_FALSE;
}

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = eventSink_;
  if (!sink) return E_NOTIMPL;
  return sink->Notify(code, param1, param2);
}

HRESULT BaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* mt) {
  IFilterGraph* graph = graph_;
  if (!graph) return E_NOINTERFACE;
  IFilterGraph2* graph2 = nullptr;
  // ReconnectEx is preferred because it accepts the media type; the plain Reconnect below cannot
  // pass mt on.
  if (SUCCEEDED(graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2))) && graph2) {
    HRESULT hr = graph2->ReconnectEx(pin, mt);
    graph2->Release();
    return hr;
  }
  return graph->Reconnect(pin);
}

}  // namespace krv::dshow
