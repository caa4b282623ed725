/*
 * Runs a streaming thread for each active source pin and drives it by commands whose sender waits
 * for the answer. Active commits the allocator, starts the thread and sends kInit and kPause;
 * ThreadProc then enters DoBufferProcessingLoop, which gets, fills and delivers samples until a
 * command is pending. Sender and worker share command_ and result_, handed over through the
 * request_ and reply_ events. Inactive decommits first, then sends kStop and kExit and waits for
 * the thread to end.
 */
#include "dshow/source.hpp"

namespace krv::dshow {

SourceFilter::SourceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid) : BaseFilter(name, outer, clsid) {}

SourceFilter::~SourceFilter() {
  // A filter released while streaming must not leave a thread behind that uses it.
  Stop();
  for (SourceStream* pin : pins_) delete pin;
}

int SourceFilter::PinCount() { return static_cast<int>(pins_.size()); }

BasePin* SourceFilter::PinAt(int index) {
  return (index >= 0 && index < PinCount()) ? pins_[static_cast<size_t>(index)] : nullptr;
}

SourceStream* SourceFilter::StreamAt(int index) {
  return (index >= 0 && index < PinCount()) ? pins_[static_cast<size_t>(index)] : nullptr;
}

// Called while the pin is still being constructed, so only its address may be used here.
void SourceFilter::AddPin(SourceStream* pin) {
  AutoLock lock(FilterLock());
  pins_.push_back(pin);
  PinsChanged();
}

// ---------------------------------------------------------------------------------------

StreamThread::StreamThread() = default;

StreamThread::~StreamThread() { CloseWorker(); }

DWORD WINAPI StreamThread::Entry(void* self) { return static_cast<StreamThread*>(self)->ThreadProc(); }

HRESULT StreamThread::CreateWorker() {
  if (thread_) return S_FALSE;
  // Clears signals left by an earlier worker, which the new one would take for a command.
  request_.Reset();
  reply_.Reset();
  thread_ = CreateThread(nullptr, 0, &StreamThread::Entry, this, 0, nullptr);
  return thread_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT StreamThread::CallWorker(Command command) {
  // command_ and result_ hold one entry each, so senders take turns. The worker must not call this
  // itself: it would wait for its own reply.
  std::lock_guard<std::mutex> guard(callLock_);
  if (!thread_) return E_FAIL;
  command_ = command;
  // Both steps come before request_ is set: the worker must find the new command, and its reply
  // must not be erased.
  reply_.Reset();
  request_.Set();
  // Waiting on the thread too prevents a hang if the worker ends without replying. With both
  // signalled the lower index wins, so a reply to kExit still counts.
  HANDLE waits[2] = {reply_.get(), thread_};
  DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (r != WAIT_OBJECT_0) {
    request_.Reset();
    return E_FAIL;
  }
  return result_;
}

// Only waits, so kExit must have been sent before; ThreadProc leaves its loop on nothing else.
void StreamThread::CloseWorker() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

StreamThread::Command StreamThread::GetRequest() {
  WaitForSingleObject(request_.get(), INFINITE);
  // Stable to read, as the sender stays blocked until Reply.
  Command c = command_;
  request_.Reset();
  return c;
}

bool StreamThread::CheckRequest(Command* command) const {
  if (!request_.IsSet()) return false;
  if (command) *command = command_;
  return true;
}

void StreamThread::Reply(HRESULT result) {
  // Stored before the event is set, because the sender reads it as soon as it wakes.
  result_ = result;
  reply_.Set();
}

// ---------------------------------------------------------------------------------------

SourceStream::SourceStream(const wchar_t* name, SourceFilter* filter, HRESULT*)
    : OutputPin(name, filter), source_(filter) {
  filter->AddPin(this);
}

SourceStream::~SourceStream() {
  if (WorkerExists()) {
    CallWorker(kExit);
    CloseWorker();
  }
}

HRESULT SourceStream::Active() {
  HRESULT hr = OutputPin::Active();
  if (FAILED(hr)) return hr;
  if (WorkerExists()) return S_FALSE;
  hr = CreateWorker();
  if (FAILED(hr)) {
    OutputPin::Inactive();
    return hr;
  }
  hr = CallWorker(kInit);
  if (FAILED(hr)) {
    // After a failed kInit the worker still waits for commands, so it has to be told to exit
    // before it is joined.
    CallWorker(kExit);
    CloseWorker();
    OutputPin::Inactive();
    return hr;
  }
  // The worker replies before it starts streaming, so this does not wait for the first sample.
  return CallWorker(kPause);
}

HRESULT SourceStream::Inactive() {
  // Decommit first: it frees a worker blocked in GetBuffer.
  HRESULT hr = OutputPin::Inactive();
  if (WorkerExists()) {
    // kStop brings the worker out of the streaming loop; kExit then ends the thread.
    CallWorker(kStop);
    CallWorker(kExit);
    CloseWorker();
  }
  return hr;
}

DWORD SourceStream::ThreadProc() {
  // The streaming thread talks to COM objects of other apartments' threads.
  HRESULT comHr = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  bool created = false;
  for (;;) {
    Command c = GetRequest();
    if (c == kExit) {
      // Runs only if OnThreadCreate succeeded.
      if (created) OnThreadDestroy();
      Reply(S_OK);
      break;
    }
    if (c == kInit) {
      HRESULT hr = OnThreadCreate();
      created = SUCCEEDED(hr);
      Reply(hr);
    } else if (c == kPause || c == kRun) {
      // Replies first, because the loop may last as long as the stream.
      Reply(created ? S_OK : E_UNEXPECTED);
      if (created) DoBufferProcessingLoop();
    } else {
      Reply(S_OK);
    }
  }
  // Balances only a successful CoInitializeEx.
  if (SUCCEEDED(comHr)) CoUninitialize();
  return 0;
}

HRESULT SourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  for (;;) {
    Command c = kStop;
    while (!CheckRequest(&c)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted: the filter is stopping; wait for its command.
        WaitForSingleObject(RequestEvent(), 50);
        // The wait ends with a command or after 50 ms, so a failing allocator is not polled in a
        // tight loop.
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        // Deliver leaves our reference alone; releasing it lets the buffer return to the
        // allocator.
        sample->Release();
        // S_FALSE: downstream wants no more; an error: it failed. Either way stop pushing
        // until the next command.
        if (hr != S_OK) return hr;
      } else if (hr == S_FALSE) {
        sample->Release();
        // A fill that gave way to a Run or Pause command is no end of the stream.
        Command pending = kStop;
        // The command stays pending, so the while condition ends the inner loop and the code below
        // answers it.
        if (CheckRequest(&pending) && (pending == kRun || pending == kPause)) continue;
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        Source()->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    if (c == kRun || c == kPause) {
      // Takes the command and goes on streaming; OnThreadStartPlay is not called again.
      GetRequest();
      Reply(S_OK);
    } else if (c == kStop || c == kExit) {
      return S_OK;  // the thread's command loop takes it
    } else {
      GetRequest();
      Reply(E_UNEXPECTED);
    }
  }
}

SourceStream::Wake SourceStream::WaitForRunning() {
  // The request comes first, so a pending command wins when the filter is running as well.
  HANDLE waits[2] = {RequestEvent(), Source()->RunningEvent()};
  DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return r == WAIT_OBJECT_0 + 1 ? Wake::kReady : Wake::kCommand;
}

SourceStream::Wake SourceStream::WaitForStreamTime(REFERENCE_TIME time) {
  for (;;) {
    if (WaitForRunning() == Wake::kCommand) return Wake::kCommand;
    REFERENCE_TIME now = 0;
    if (FAILED(Source()->StreamTime(&now))) return Wake::kReady;
    if (now >= time) return Wake::kReady;
    // Round up so we never wake early and spin; re-check running after each wait.
    LONGLONG ms = (time - now + 9999) / 10000;
    // Times are in 100 ns units, 10000 to a millisecond: 25000 units left give 34999 / 10000 = 3
    // ms. The cap of 1000 ms makes long waits read the clock again.
    DWORD wait = static_cast<DWORD>(ms > 1000 ? 1000 : ms);
    if (WaitForSingleObject(RequestEvent(), wait) == WAIT_OBJECT_0) return Wake::kCommand;
  }
}

bool SourceStream::StopPending() const {
  Command c;
  // A pending Run or Pause gives false, as streaming continues after those.
  return CheckRequest(&c) && (c == kStop || c == kExit);
}

}  // namespace krv::dshow
