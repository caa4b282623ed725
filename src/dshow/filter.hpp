#pragma once
// BaseFilter: IBaseFilter (with IMediaFilter and IPersist) and IAMovieSetup over an array of
// pins that a derived class provides. It keeps the state (stopped, paused, running), the
// reference clock and the start time for stream time, the graph it has joined and its
// event sink.
//
// Locking: FilterLock() guards state changes and connections. A streaming thread must
// never take it (Stop holds it while it waits for streaming threads to end); State(),
// StreamTime() and RunningEvent() are safe to use from a streaming thread.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <string>

#include "dshow/sync.hpp"
#include "dshow/unknown.hpp"

namespace krv::dshow {

class BasePin;

class BaseFilter : public ComObject, public IBaseFilter, public IAMovieSetup {
 public:
  BaseFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
  ~BaseFilter() override;

  KRV_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
  // IAMovieSetup: registers this filter's class from the library's class table.
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

  virtual int PinCount() = 0;
  virtual BasePin* PinAt(int index) = 0;
  // Changes whenever pins are added or removed, so that enumerators notice.
  LONG PinVersion() const { return pinVersion_; }

  CritSec& FilterLock() { return lock_; }
  FILTER_STATE State() const { return state_; }
  bool IsStopped() const { return state_ == State_Stopped; }
  bool IsRunning() const { return state_ == State_Running; }
  // Signalled while the filter runs.
  HANDLE RunningEvent() const { return running_.get(); }
  // Reference clock time minus the start time; VFW_E_NO_CLOCK without a clock.
  HRESULT StreamTime(REFERENCE_TIME* time);
  REFERENCE_TIME StartTime();
  // Sends an event to the graph's event sink (E_NOTIMPL when not in a graph).
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // The graph this filter has joined (not reference-counted: the graph owns the filter).
  IFilterGraph* Graph() const { return graph_; }
  // Asks the graph to reconnect a pin (after a format change while connected).
  HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* mt);

 protected:
  // A live source answers VFW_S_CANT_CUE while paused: it produces no data then.
  virtual bool IsLiveSource() const { return false; }
  void PinsChanged() { ++pinVersion_; }

 private:
  CritSec lock_;
  CritSec clockLock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  REFERENCE_TIME start_ = 0;
  IReferenceClock* clock_ = nullptr;
  IFilterGraph* graph_ = nullptr;
  IMediaEventSink* eventSink_ = nullptr;
  std::wstring name_;
  CLSID clsid_;
  Event running_{true};
  std::atomic<LONG> pinVersion_{1};
};

}  // namespace krv::dshow
