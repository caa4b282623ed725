#pragma once
// Our DirectShow base layer, written from the COM and DirectShow interface contracts.
//
// How to build a source filter on it:
//
//   class MyPin : public krv::dshow::SourceStream {
//    public:
//     MyPin(MyFilter* f, HRESULT* hr) : SourceStream(L"Output", f, hr) {}
//     HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;      // S_OK = accepted
//     HRESULT GetMediaType(int i, AM_MEDIA_TYPE* mt) override;       // i-th offered type
//     HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* p) override;
//                                                                    // a->SetProperties
//     HRESULT FillBuffer(IMediaSample* s) override;                  // one sample per call
//     // optional: OnThreadCreate/OnThreadDestroy/OnThreadStartPlay (streaming thread)
//     // extra interfaces (IAMStreamConfig, IKsPropertySet): derive from them too, and
//     // override QueryInterface/AddRef/Release once, falling back to SourceStream's.
//   };
//   class MyFilter : public krv::dshow::SourceFilter {
//    public:
//     MyFilter(IUnknown* outer, HRESULT* hr) : SourceFilter(L"name", outer, CLSID_My) {
//       new MyPin(this, hr);                                          // the filter owns it
//     }
//     static krv::dshow::ComObject* Create(IUnknown* outer, HRESULT* hr);
//     // override IsLiveSource() for a capture device (VFW_S_CANT_CUE while paused);
//     // override NonDelegatingQueryInterface for filter-level interfaces.
//   };
//
// The library: a ClassTemplate table (name, CLSID, Create, FilterSetup with the category,
// merit and pin types); SetClassTable(table) at DLL load (DllMain → OnDllMain too); the
// exports call GetClassObject, CanUnloadNow and RegisterServer(true/false).
//
// Streaming: the filter's Pause (from stopped) commits the allocator and starts the pin's
// streaming thread (Init, then Pause); the thread calls FillBuffer and delivers until
// Stop (which decommits, then sends Stop and Exit and joins the thread). A live source
// calls WaitForRunning / WaitForStreamTime inside FillBuffer and returns S_FALSE when
// they report a pending command. Filter methods must not be called from the streaming
// thread while holding FilterLock; the streaming thread must never take FilterLock.
#include "dshow/enumerators.hpp"
#include "dshow/filter.hpp"
#include "dshow/mediatype.hpp"
#include "dshow/module.hpp"
#include "dshow/pin.hpp"
#include "dshow/source.hpp"
#include "dshow/sync.hpp"
#include "dshow/unknown.hpp"
