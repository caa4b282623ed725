// The DirectShow base layer against the documented contracts, with a small test source
// built on it and a hand-written downstream pin.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>

#include "dshow/dshow.hpp"
#include "dshow/test_sink.hpp"
#include "platform/handles_win.hpp"

namespace krv::dshow {
namespace {

using test::TestSinkPin;
using test::WaitFor;

// {9A3C3F41-1B7E-4F0E-9C55-2D9E1B0C7A01}
const CLSID CLSID_TestSource = {0x9a3c3f41, 0x1b7e, 0x4f0e, {0x9c, 0x55, 0x2d, 0x9e, 0x1b, 0x0c, 0x7a, 0x01}};
// A subtype of our own, so nothing else on the system claims it.
const GUID kSubtypeA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
// Differs from kSubtypeA in the last byte only, so a comparison that stops early would confuse the
// two.
const GUID kSubtypeB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};

constexpr long kSampleBytes = 4096;

// Offers two types (A, then B); fills a counter; optionally waits for "running" as a
// live source does; can end the stream or fail after a number of samples.
class TestPin : public SourceStream {
 public:
  TestPin(SourceFilter* f, HRESULT* hr) : SourceStream(L"Out", f, hr) {}
  // Chooses how FillBuffer paces itself: by the filter's stream time when true, by a short sleep
  // when false. Set it before streaming starts, since the streaming thread reads it without a
  // lock.
  bool live = true;
  int endAfter = -1;      // S_FALSE after this many samples
  int failAfter = -1;     // E_FAIL after this many samples
  // What OnThreadCreate returns. An error here lets a test make the start of streaming fail.
  HRESULT createResult = S_OK;
  // Doubles as the number of the next sample, from which its payload and times are derived. It is
  // atomic because the streaming thread advances it while the test thread reads or resets it.
  std::atomic<int> filled{0};
  std::atomic<int> threadsCreated{0};
  std::atomic<int> threadsDestroyed{0};
  REFERENCE_TIME period = 100000;  // 10 ms
  // What the allocator really agreed to in the last DecideBufferSize call, kept for the tests to
  // inspect.
  ALLOCATOR_PROPERTIES granted{};

  // Compares major type and subtype only, so a caller may leave the format fields empty.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
    return (mt->majortype == MEDIATYPE_Video && (mt->subtype == kSubtypeA || mt->subtype == kSubtypeB))
               ? S_OK
               : E_INVALIDARG;
  }
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override {
    if (position < 0) return E_INVALIDARG;
    // The end of the list is a success code, not an error, so callers have to compare with S_OK
    // rather than use SUCCEEDED.
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = position == 0 ? kSubtypeA : kSubtypeB;
    // There is no format block, so nothing is allocated here that a caller would have to free.
    mt->formattype = FORMAT_None;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = kSampleBytes;
    return S_OK;
  }
  // The request comes in holding the downstream pin's wishes and is only ever raised. Wishes of 5
  // buffers of 1000 bytes become 5 buffers of 4096, and the alignment passes through untouched.
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<long>(request->cBuffers, 2);
    request->cbBuffer = std::max<long>(request->cbBuffer, kSampleBytes);
    HRESULT hr = a->SetProperties(request, &granted);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed with values other than those requested, so the granted size is
    // checked separately.
    return granted.cbBuffer < kSampleBytes ? E_FAIL : S_OK;
  }

 protected:
  HRESULT OnThreadCreate() override {
    // Counted even when createResult is an error, so the number means attempts to start, not
    // threads that went on to stream.
    ++threadsCreated;
    return createResult;
  }
  HRESULT OnThreadDestroy() override {
    ++threadsDestroyed;
    return S_OK;
  }
  // Makes one sample per call. S_FALSE ends the stream normally and an error ends it as a failure.
  // The counter moves only after a sample is complete, so a call that gives up early does not use
  // up a number.
  HRESULT FillBuffer(IMediaSample* sample) override {
    int n = filled;
    // The limits are tested before the wait so the end comes without delay. With endAfter = 3,
    // samples 0, 1 and 2 go out and the fourth call returns S_FALSE.
    if (endAfter >= 0 && n >= endAfter) return S_FALSE;
    if (failAfter >= 0 && n >= failAfter) return E_FAIL;
    if (live) {
      // Sample n is due at stream time n * period: with the default period, sample 3 waits for
      // 300000 units, or 30 ms. The wait also ends when the thread is sent a command, which keeps
      // Stop from hanging on a distant due time.
      if (WaitForStreamTime(n * period) == Wake::kCommand) return S_FALSE;
    } else if (StopPending()) {
      return S_FALSE;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, &n, sizeof(n));
    // Only the counter's four bytes are valid, although the buffer has room for at least
    // kSampleBytes.
    sample->SetActualDataLength(sizeof(n));
    // Each stop equals the next sample's start: sample 2 covers 200000 to 300000.
    // LiveSourceDeliversOnlyWhileRunning relies on there being no gaps.
    REFERENCE_TIME start = n * period, stop = (n + 1) * period;
    sample->SetTime(&start, &stop);
    ++filled;
    // Without a clock to wait for, this keeps the loop from spinning at full speed.
    if (!live) Sleep(2);
    return S_OK;
  }
};

// Joins one TestPin to the filter base and exposes it, so tests can change the pin's behaviour and
// read its counters directly.
class TestSource : public SourceFilter {
 public:
  TestSource(IUnknown* outer, HRESULT* hr) : SourceFilter(L"test source", outer, CLSID_TestSource) {
    pin = new TestPin(this, hr);
  }
  static ComObject* Create(IUnknown* outer, HRESULT* hr) { return new TestSource(outer, hr); }
  TestPin* pin;
  // The filter's own answer to IsLiveSource. It is separate from TestPin::live, which affects only
  // the pacing in FillBuffer, and setting one does not change the other.
  bool liveSource = true;

 protected:
  bool IsLiveSource() const override { return liveSource; }
};

const REGPINTYPES kTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const PinSetup kPins[] = {{L"Out", true, false, false, false, kTypes, 1}};
// Not const, because the registration test switches regFilterVersion between runs. The merit value
// keeps graph building from picking this filter on its own.
FilterSetup kSetup = {&CLSID_TestSource, L"krv layer test source", MERIT_DO_NOT_USE,
                      &CLSID_VideoInputDeviceCategory, kPins, 1, 2};
// Ties the class id to the function that creates the filter and to its registration data.
// GetClassObject can find the class only after SetUp has handed this table to SetClassTable.
const ClassTemplate kClasses[] = {{L"krv layer test source", &CLSID_TestSource, &TestSource::Create, &kSetup}};

// Holds one unaggregated source, a sink for it to connect to and an initialised COM library. Tests
// reach the public COM interfaces through OutPin and Filter, and the implementation through pin_
// and filter_.
class DShowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(com_.result()));
    SetClassTable(kClasses);
    HRESULT hr = S_OK;
    source_ = new TestSource(nullptr, &hr);
    // This is the fixture's own reference, given back in TearDown. A test that gives it back
    // earlier has to set source_ to null, or it would be released twice.
    source_->NonDelegatingAddRef();
    filter_ = source_;
    pin_ = source_->pin;
  }
  void TearDown() override {
    if (source_) source_->NonDelegatingRelease();
  }
  IPin* OutPin() { return static_cast<IPin*>(pin_); }
  IBaseFilter* Filter() { return static_cast<IBaseFilter*>(filter_); }
  ComPtr<IReferenceClock> SystemClock() {
    ComPtr<IReferenceClock> clock;
    CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, clock.put_void());
    return clock;
  }
  // Connects, sets a clock and runs from "now".
  void ConnectAndRun(TestSinkPin& sink, IReferenceClock* clock) {
    // A failed assertion in this helper leaves the helper but not the calling test, which then
    // carries on with a filter that is not running.
    ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
    ASSERT_EQ(Filter()->SetSyncSource(clock), S_OK);
    // Has to be set before Run, because from then on the streaming thread reads it in Receive.
    sink.clock = clock;
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    ASSERT_EQ(Filter()->Run(now), S_OK);
  }

  // Declared first so that it is destroyed last: the sink's destructor still releases COM objects
  // and needs the library initialised.
  ComInit com_{COINIT_MULTITHREADED};
  // Outlives the filter (released in TearDown), which may still hold it as its peer.
  TestSinkPin sink_;
  TestSource* source_ = nullptr;
  BaseFilter* filter_ = nullptr;
  TestPin* pin_ = nullptr;
};

// --- library: class factory, unloading, aggregation ------------------------------------

TEST_F(DShowLayer, ClassFactoryFollowsTheComRules) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObject(CLSID_TestSource, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(GetClassObject(CLSID_TestSource, IID_IUnknown, unknown.put_void()), S_OK);
  // A recognisable non-null value, so the check for null proves that the failing call cleared the
  // output.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetClassObject(CLSID_TestSource, IID_IBaseFilter, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A class that exists on the system but is missing from our table, so the refusal comes from the
  // table lookup.
  EXPECT_EQ(GetClassObject(CLSID_SystemClock, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void()), S_OK);
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestSource);
  // An aggregated object can only give its outer object the non-delegating unknown.
  EXPECT_EQ(factory->CreateInstance(filter.get(), IID_IBaseFilter, &none), CLASS_E_NOAGGREGATION);
}

TEST_F(DShowLayer, LibraryUnloadsOnlyWhenNothingIsAliveOrLocked) {
  // The fixture's own filter counts as a living object and would keep the library loaded, so it
  // has to go before the starting state can be checked.
  source_->NonDelegatingRelease();
  source_ = nullptr;
  ASSERT_EQ(CanUnloadNow(), S_OK);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassObject(CLSID_TestSource, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void()), S_OK);
    // The lock outlives the factory it was made through. It belongs to the library as a whole,
    // which is why a different factory object can take it back further down.
    factory->LockServer(TRUE);
    factory.reset();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the filter lives
    // With factory and filter both gone, the lock alone is left to answer for the next result.
    filter.reset();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the server is locked
    ASSERT_EQ(GetClassObject(CLSID_TestSource, IID_IClassFactory, factory.put_void()), S_OK);
    factory->LockServer(FALSE);
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// An outer object that aggregates the filter and counts its own references.
class Outer : public IUnknown {
 public:
  // Starts at 1 for the test's own hold. The object lives on the stack, so Release only counts and
  // never deletes.
  std::atomic<LONG> refs{1};
  IUnknown* inner = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // The outer object answers for IUnknown itself. Passing this on would hand out the inner
    // object's unknown and break the rule that one COM object has one identity.
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // inner is the non-delegating unknown, which does the real lookup. The interface it returns
    // adds its reference to the outer object, so the caller's later Release balances here.
    return inner->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST_F(DShowLayer, AggregatedFilterDelegatesIdentityAndCountsToTheOuterObject) {
  Outer outer;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_TestSource, IID_IClassFactory, factory.put_void()), S_OK);
  // The raw pointer owns the inner object's one non-delegating reference. It must be released by
  // hand at the end, and it does not show in outer.refs.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(outer.refs, 2);  // the filter's AddRef went to the outer object
  IUnknown* identity = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // Asking any interface of the aggregate for IUnknown has to lead to the same pointer, since COM
  // clients compare these to tell objects apart.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  // A pin's filter is the aggregate too.
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.put()), S_OK);
  IPin* pin = nullptr;
  ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, filter);
  // QueryPinInfo hands out a counted reference, which the caller must release or the final count
  // would not return to 1.
  info.pFilter->Release();
  pin->Release();
  pins.reset();
  filter->Release();
  // Back at 1 means each reference taken through the filter, the pin and the enumerator was
  // balanced on the outer object.
  EXPECT_EQ(outer.refs, 1);
  outer.inner->Release();  // the non-delegating release destroys the inner object
  EXPECT_EQ(outer.refs, 1);
}

// --- pins: connection contract ---------------------------------------------------------

TEST_F(DShowLayer, ConnectNegotiatesOurTypesThenAllocatesWhenDownstreamOffersNone) {
  TestSinkPin& sink = sink_;
  // Refusing A forces the pin to go on to its second type, so the test sees the list being walked.
  sink.accept = [](const AM_MEDIA_TYPE& mt) { return mt.subtype == kSubtypeB; };
  AM_MEDIA_TYPE probe{};
  EXPECT_EQ(OutPin()->ConnectionMediaType(&probe), VFW_E_NOT_CONNECTED);
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(OutPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);

  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(OutPin()->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.subtype, kSubtypeB);  // the first type the sink accepted
  // ConnectionMediaType returns a copy whose format block, if it has one, belongs to the caller.
  FreeMediaTypeContents(mt);
  ASSERT_EQ(OutPin()->ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer, static_cast<IPin*>(&sink));
  // No allocator offered: the pin made a memory allocator, sized it and told the sink.
  ASSERT_NE(sink.notifiedAllocator, nullptr);
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(sink.notifiedAllocator->GetProperties(&props), S_OK);
  // An allocator may grant more than was asked, so sizes and counts are checked as lower bounds.
  EXPECT_GE(props.cbBuffer, kSampleBytes);
  EXPECT_GE(props.cBuffers, 2);
  EXPECT_EQ(OutPin()->Connect(&sink, nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST_F(DShowLayer, ConnectUsesTheDownstreamAllocatorAndItsRequirements) {
  TestSinkPin& sink = sink_;
  sink.offerAllocator = true;
  // The fields are buffer count, buffer size, alignment and prefix. 1000 bytes is less than the
  // pin needs, so the size must be raised while the count of 5 and the alignment of 16 survive.
  sink.requirements = ALLOCATOR_PROPERTIES{5, 1000, 16, 0};
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  ASSERT_NE(sink.ownAllocator, nullptr);
  EXPECT_EQ(sink.notifiedAllocator, sink.ownAllocator);
  EXPECT_EQ(pin_->granted.cBuffers, 5);
  EXPECT_EQ(pin_->granted.cbAlign, 16);
  EXPECT_GE(pin_->granted.cbBuffer, kSampleBytes);
}

TEST_F(DShowLayer, ConnectRefusals) {
  TestSinkPin refusing;
  refusing.accept = [](const AM_MEDIA_TYPE&) { return false; };
  EXPECT_EQ(OutPin()->Connect(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(OutPin()->Connect(&refusing, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  // A refused attempt must leave no half-made connection behind on the other side.
  EXPECT_EQ(refusing.connectedTo, nullptr);

  TestSinkPin& sink = sink_;
  AM_MEDIA_TYPE partial{};
  partial.majortype = MEDIATYPE_Audio;  // a partial type nothing of ours fits
  EXPECT_EQ(OutPin()->Connect(&sink, &partial), VFW_E_NO_ACCEPTABLE_TYPES);
  AM_MEDIA_TYPE complete{};
  complete.majortype = MEDIATYPE_Video;
  complete.subtype = MEDIASUBTYPE_RGB24;
  complete.formattype = FORMAT_None;
  // Only failure is required here; the test does not tie the pin to one particular error code.
  EXPECT_FALSE(SUCCEEDED(OutPin()->Connect(&sink, &complete)));

  // Two output pins cannot connect.
  HRESULT hr = S_OK;
  // A second source with its own reference, independent of the fixture's. The attempt must fail on
  // direction before any media type matters.
  auto* other = new TestSource(nullptr, &hr);
  other->NonDelegatingAddRef();
  EXPECT_EQ(OutPin()->Connect(static_cast<IPin*>(other->pin), nullptr), VFW_E_INVALID_DIRECTION);
  other->NonDelegatingRelease();

  partial.subtype = kSubtypeB;
  // GUID_NULL acts as a wildcard. With only the subtype given, the pin passes over its own type A
  // and connects with B. The same sink is free to connect because the attempts above left nothing
  // behind.
  partial.majortype = GUID_NULL;
  EXPECT_EQ(OutPin()->Connect(&sink, &partial), S_OK);
  AM_MEDIA_TYPE mt{};
  OutPin()->ConnectionMediaType(&mt);
  EXPECT_EQ(mt.subtype, kSubtypeB);
  FreeMediaTypeContents(mt);
}

TEST_F(DShowLayer, PinQueries) {
  AM_MEDIA_TYPE other{};
  other.majortype = MEDIATYPE_Audio;
  AM_MEDIA_TYPE ours{};
  ours.majortype = MEDIATYPE_Video;
  ours.subtype = kSubtypeA;
  // QueryAccept answers S_OK or S_FALSE, never an error.
  EXPECT_EQ(OutPin()->QueryAccept(&ours), S_OK);
  EXPECT_EQ(OutPin()->QueryAccept(&other), S_FALSE);

  PIN_INFO info{};
  // There is no call that just reads the count, so it is taken from AddRef's return value less the
  // reference that call added. A count of 1 makes AddRef return 2, and before becomes 1.
  LONG before = filter_->NonDelegatingAddRef() - 1;
  filter_->NonDelegatingRelease();
  ASSERT_EQ(OutPin()->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Out");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(info.pFilter, Filter());
  EXPECT_EQ(filter_->NonDelegatingAddRef() - 1, static_cast<ULONG>(before + 1));  // the filter was AddRef'd
  filter_->NonDelegatingRelease();
  info.pFilter->Release();

  LPWSTR id = nullptr;
  // The string is allocated for the caller, who frees it with CoTaskMemFree. Passing it to FindPin
  // shows that the two calls agree on names.
  ASSERT_EQ(OutPin()->QueryId(&id), S_OK);
  EXPECT_STREQ(id, L"Out");
  IPin* found = nullptr;
  ASSERT_EQ(Filter()->FindPin(id, &found), S_OK);
  EXPECT_EQ(found, OutPin());
  found->Release();
  CoTaskMemFree(id);
  EXPECT_EQ(Filter()->FindPin(L"In", &found), VFW_E_NOT_FOUND);

  // Input-side calls on an output pin are refused.
  EXPECT_EQ(OutPin()->EndOfStream(), E_UNEXPECTED);
  EXPECT_EQ(OutPin()->BeginFlush(), E_UNEXPECTED);
  EXPECT_EQ(OutPin()->EndFlush(), E_UNEXPECTED);
  EXPECT_EQ(OutPin()->ReceiveConnection(OutPin(), &ours), E_UNEXPECTED);
}

TEST_F(DShowLayer, DisconnectOnlyWhenStopped) {
  TestSinkPin& sink = sink_;
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  // Pausing is enough to leave the stopped state, and no clock is needed for that.
  ASSERT_EQ(Filter()->Pause(), S_OK);
  EXPECT_EQ(OutPin()->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(Filter()->Stop(), S_OK);
  EXPECT_EQ(OutPin()->Disconnect(), S_OK);
  // Disconnecting a pin that has no peer is a harmless no-op, told apart from a real disconnect by
  // S_FALSE.
  EXPECT_EQ(OutPin()->Disconnect(), S_FALSE);
  IPin* peer = nullptr;
  EXPECT_EQ(OutPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

// --- enumerators -----------------------------------------------------------------------

TEST_F(DShowLayer, EnumeratorsNextSkipResetClone) {
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(Filter()->EnumPins(pins.put()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 9;
  // The fetched count may be omitted only when a single item is requested, because otherwise the
  // caller could not tell how many entries were filled.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_POINTER);
  // Two are wanted but the filter has one pin, so the call fills one entry and returns S_FALSE.
  // The initial 9 shows that the count is really written, including the 0 on the next call.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], OutPin());
  got[0]->Release();
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(2), S_FALSE);
  pins->Reset();

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(OutPin()->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* mts[3] = {};
  EXPECT_EQ(types->Next(3, mts, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(mts[0]->subtype, kSubtypeA);
  EXPECT_EQ(mts[1]->subtype, kSubtypeB);
  // Frees both the structure and its format block. Each entry returned by Next belongs to the
  // caller.
  DeleteMediaType(mts[0]);
  DeleteMediaType(mts[1]);
  types->Reset();
  EXPECT_EQ(types->Skip(1), S_OK);
  ComPtr<IEnumMediaTypes> clone;
  // The original stands after A, so the clone's first item is B. Reading from the clone does not
  // move the original.
  ASSERT_EQ(types->Clone(clone.put()), S_OK);
  ASSERT_EQ(clone->Next(1, mts, nullptr), S_OK);  // the clone continues where we were
  EXPECT_EQ(mts[0]->subtype, kSubtypeB);
  DeleteMediaType(mts[0]);
  EXPECT_EQ(types->Skip(5), S_FALSE);
  // A pin whose offered types change makes old enumerators report it.
  pin_->TypesChanged();
  EXPECT_EQ(types->Next(1, mts, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  // Reset brings the enumerator in line with the pin's present types, after which Next works
  // again.
  types->Reset();
  EXPECT_EQ(types->Next(1, mts, nullptr), S_OK);
  DeleteMediaType(mts[0]);
}

// --- filter state, clock and streaming -------------------------------------------------

TEST_F(DShowLayer, FilterInfoAndGraphJoin) {
  FILTER_INFO info{};
  ASSERT_EQ(Filter()->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"test source");
  EXPECT_EQ(info.pGraph, nullptr);
  ComPtr<IFilterGraph> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.put_void()),
            S_OK);
  // The name given to the graph replaces the one from the constructor in later QueryFilterInfo
  // answers.
  ASSERT_EQ(graph->AddFilter(Filter(), L"named by graph"), S_OK);
  ASSERT_EQ(Filter()->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"named by graph");
  EXPECT_EQ(info.pGraph, graph.get());
  // QueryFilterInfo adds a reference to the graph, so a non-null pointer has to be released by the
  // caller.
  if (info.pGraph) info.pGraph->Release();
  ASSERT_EQ(graph->RemoveFilter(Filter()), S_OK);
  ASSERT_EQ(Filter()->QueryFilterInfo(&info), S_OK);
  // After removal the filter must have dropped its graph pointer.
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(DShowLayer, StreamTimeNeedsAClock) {
  REFERENCE_TIME t = 0;
  EXPECT_EQ(filter_->StreamTime(&t), VFW_E_NO_CLOCK);
  ComPtr<IReferenceClock> clock = SystemClock();
  ASSERT_TRUE(clock);
  Filter()->SetSyncSource(clock.get());
  IReferenceClock* got = nullptr;
  ASSERT_EQ(Filter()->GetSyncSource(&got), S_OK);
  EXPECT_EQ(got, clock.get());
  got->Release();
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  TestSinkPin& sink = sink_;
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  // Started 200 ms in the future, as Wine's graph does: stream time is negative first.
  ASSERT_EQ(Filter()->Run(now + 2000000), S_OK);
  ASSERT_EQ(filter_->StreamTime(&t), S_OK);
  EXPECT_LT(t, 0);
  // Stream time is clock time minus start time, so just after Run it lies near -2000000 and rises.
  // The extra 10000 units allow one millisecond of clock jitter.
  EXPECT_GT(t, -2000000 - 10000);
  Filter()->Stop();
}

TEST_F(DShowLayer, LiveSourceDeliversOnlyWhileRunning) {
  TestSinkPin& sink = sink_;
  ComPtr<IReferenceClock> clock = SystemClock();
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  Filter()->SetSyncSource(clock.get());
  FILTER_STATE state;
  EXPECT_EQ(Filter()->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(Filter()->GetState(0, nullptr), E_POINTER);

  ASSERT_EQ(Filter()->Pause(), S_OK);
  // A live source has no sample to show while paused. This success code says so, and tells a graph
  // not to wait for one.
  EXPECT_EQ(Filter()->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  // The thread is created on the way into the paused state, not by Run.
  EXPECT_EQ(pin_->threadsCreated, 1);
  Sleep(100);
  EXPECT_EQ(sink.SampleCount(), 0u);  // a live source produces nothing while paused

  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  ASSERT_EQ(Filter()->Run(now), S_OK);
  EXPECT_EQ(Filter()->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= 3; }));

  // Pause while streaming: delivery stops, the thread stays.
  ASSERT_EQ(Filter()->Pause(), S_OK);
  // Gives a sample already on its way time to arrive before the count is taken. The check below
  // still allows one late arrival.
  Sleep(30);
  size_t paused = sink.SampleCount();
  Sleep(100);
  EXPECT_LE(sink.SampleCount(), paused + 1);
  EXPECT_EQ(pin_->threadsCreated, 1);

  clock->GetTime(&now);
  // Moves the start time back so that stream time resumes where the samples stopped. After 5
  // samples of 100000 units the start is now - 500000, which makes sample 5 due at once.
  ASSERT_EQ(Filter()->Run(now - pin_->filled * pin_->period), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= paused + 3; }));

  ASSERT_EQ(Filter()->Stop(), S_OK);
  EXPECT_EQ(pin_->threadsDestroyed, 1);
  size_t stopped = sink.SampleCount();
  Sleep(50);
  EXPECT_EQ(sink.SampleCount(), stopped);  // nothing arrives after Stop returned

  // Start and stop times come from the sample number alone, so they must join up even across the
  // pause and the second Run.
  std::lock_guard<std::mutex> g(sink.lock);
  for (size_t i = 1; i < sink.samples.size(); ++i) {
    EXPECT_EQ(sink.samples[i].start, sink.samples[i - 1].stop);
  }
}

TEST_F(DShowLayer, StopReturnsPromptlyWhileFillBufferWaits) {
  TestSinkPin& sink = sink_;
  ComPtr<IReferenceClock> clock = SystemClock();
  // Sample 0 is due at stream time 0 and arrives at once, while sample 1 is due after 10 s.
  // Stopping within 2 s therefore proves that the wait was interrupted.
  pin_->period = 100000000;  // 10 s a sample: the second fill waits long
  ConnectAndRun(sink, clock.get());
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= 1; }));
  DWORD t0 = GetTickCount();
  ASSERT_EQ(Filter()->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - t0, 2000u);
  EXPECT_EQ(pin_->threadsDestroyed, 1);
}

TEST_F(DShowLayer, RestartAfterStopStartsAFreshThread) {
  TestSinkPin& sink = sink_;
  ComPtr<IReferenceClock> clock = SystemClock();
  ConnectAndRun(sink, clock.get());
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= 2; }));
  ASSERT_EQ(Filter()->Stop(), S_OK);
  // Stream time starts again at 0, so the sample number must too, or the next sample would first
  // wait for its old due time. The thread has ended by now, so nothing else is using the counter.
  pin_->filled = 0;
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  // The sink keeps the samples of the first run, so new ones are counted from here.
  size_t before = sink.SampleCount();
  ASSERT_EQ(Filter()->Run(now), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= before + 2; }));
  Filter()->Stop();
  EXPECT_EQ(pin_->threadsCreated, 2);
  EXPECT_EQ(pin_->threadsDestroyed, 2);
}

TEST_F(DShowLayer, EndOfStreamWhenFillBufferEndsOrFails) {
  // Both endings must look the same downstream: three samples, then a single end of stream.
  for (bool fail : {false, true}) {
    HRESULT hr = S_OK;
    auto* source = new TestSource(nullptr, &hr);
    source->NonDelegatingAddRef();
    source->pin->live = false;
    (fail ? source->pin->failAfter : source->pin->endAfter) = 3;
    // A new sink on each pass starts its counters at zero.
    TestSinkPin localSink;
    TestSinkPin& sink = localSink;
    ASSERT_EQ(static_cast<IPin*>(source->pin)->Connect(&sink, nullptr), S_OK);
    // No clock is set. The pin is not live, so FillBuffer never asks for stream time.
    ASSERT_EQ(static_cast<IBaseFilter*>(source)->Run(0), S_OK);
    ASSERT_TRUE(WaitFor([&] { return sink.endOfStreams >= 1; })) << fail;
    // Leaves time for a wrongly repeated end of stream or an extra sample to show up.
    Sleep(50);
    EXPECT_EQ(sink.endOfStreams, 1) << fail;
    EXPECT_EQ(sink.SampleCount(), 3u) << fail;
    EXPECT_EQ(static_cast<IBaseFilter*>(source)->Stop(), S_OK);
    source->NonDelegatingRelease();
  }
}

TEST_F(DShowLayer, FailingThreadStartFailsPauseAndLeavesTheFilterStopped) {
  TestSinkPin& sink = sink_;
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  pin_->createResult = E_ACCESSDENIED;
  // The error from OnThreadCreate travels back from the new thread to the caller of Pause, so
  // Pause has to wait for the thread's first answer.
  EXPECT_EQ(Filter()->Pause(), E_ACCESSDENIED);
  FILTER_STATE state;
  Filter()->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(OutPin()->Disconnect(), S_OK);  // allowed: still stopped
  // Disconnecting the output pin does not tell its peer. The sink has to be cleared as well, or it
  // would refuse the next connection as already connected.
  sink.Disconnect();
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  pin_->createResult = S_OK;
  EXPECT_EQ(Filter()->Pause(), S_OK);
  EXPECT_EQ(Filter()->Stop(), S_OK);
}

TEST_F(DShowLayer, ReleasingARunningFilterStopsItsThread) {
  TestSinkPin& sink = sink_;
  ComPtr<IReferenceClock> clock = SystemClock();
  ConnectAndRun(sink, clock.get());
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= 2; }));
  EXPECT_EQ(OutPin()->Disconnect(), VFW_E_NOT_STOPPED);
  // The peer lets go of our pin and the last reference goes while the thread streams.
  sink.Disconnect();
  source_->NonDelegatingRelease();
  // Keeps TearDown from releasing the source a second time.
  source_ = nullptr;
  // The thread must have ended before the release returned, so the count can no longer grow.
  size_t n = sink.SampleCount();
  Sleep(50);
  EXPECT_EQ(sink.SampleCount(), n);
}

TEST_F(DShowLayer, SourceInAFilterGraphRunsAndStops) {
  // The graph manager drives the state changes and supplies the clock.
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(Filter(), L"src"), S_OK);
  TestSinkPin& sink = sink_;
  // The sink belongs to no filter, so it is connected directly and the graph knows only the
  // source.
  ASSERT_EQ(OutPin()->Connect(&sink, nullptr), S_OK);
  ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
  ASSERT_TRUE(control);
  HRESULT hr = control->Run();
  // Run may report success with S_FALSE while the change of state is still under way, so S_OK is
  // not demanded.
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= 3; }));
  EXPECT_TRUE(SUCCEEDED(control->Stop()));
  graph->RemoveFilter(Filter());
}

// --- registration ----------------------------------------------------------------------

bool KeyExists(HKEY root, const std::wstring& path) {
  // Closes the key again when the function returns.
  UniqueHKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Friendly names of the video input category, as capture clients enumerate it.
std::vector<std::wstring> VideoDeviceNames() {
  std::vector<std::wstring> names;
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.put_void()))) {
    return names;
  }
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and no enumerator. That is a success code, so testing with
  // FAILED would go on to use a null pointer.
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK) return names;
  IMoniker* m = nullptr;
  while (monikers->Next(1, &m, nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) {
      VARIANT v;
      VariantInit(&v);
      // push_back copies the text into a std::wstring before VariantClear frees the original.
      // Devices without a readable name are left out.
      if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) names.push_back(v.bstrVal);
      VariantClear(&v);
    }
    m->Release();
  }
  return names;
}

TEST_F(DShowLayer, RegistrationAddsAndRemovesClassAndCategoryEntry) {
  // GuidText has to produce the registry form of the id, since this path is looked up directly.
  const std::wstring classKey = L"CLSID\\" + GuidText(CLSID_TestSource);
  // Both values of regFilterVersion must give the same visible result: a class entry, and a device
  // listed in the category.
  for (DWORD version : {1u, 2u}) {
    kSetup.regFilterVersion = version;
    // The path is just text stored in the registry. Listing the devices reads their names without
    // creating the filter, so no such file has to exist.
    ASSERT_EQ(RegisterComClass(CLSID_TestSource, L"krv layer test source", L"C:\\x\\test.dll"), S_OK);
    ASSERT_EQ(RegisterFilter(kSetup), S_OK) << version;
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32"));
    wchar_t model[32] = {};
    // In bytes, not characters. RegGetValueW reads it as the capacity and overwrites it with the
    // size used.
    DWORD size = sizeof(model);
    RegGetValueW(HKEY_CLASSES_ROOT, (classKey + L"\\InprocServer32").c_str(), L"ThreadingModel", RRF_RT_REG_SZ,
                 nullptr, model, &size);
    EXPECT_STREQ(model, L"Both");
    auto names = VideoDeviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), L"krv layer test source"), names.end()) << version;

    EXPECT_EQ(UnregisterFilter(kSetup), S_OK);
    EXPECT_EQ(UnregisterComClass(CLSID_TestSource), S_OK);
    // The whole class key has to be gone, not merely its InprocServer32 subkey.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    names = VideoDeviceNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), L"krv layer test source"), names.end()) << version;
  }
  // Removing what is not there is no failure: unregistering twice is harmless.
  EXPECT_EQ(UnregisterFilter(kSetup), S_OK);
  EXPECT_EQ(UnregisterComClass(CLSID_TestSource), S_OK);
  // The table is shared by all tests in this process, so it ends with the value it was defined
  // with.
  kSetup.regFilterVersion = 2;
}

}  // namespace
}  // namespace krv::dshow
