#pragma once
// Push-source building blocks.
//
// SourceFilter owns an array of SourceStream output pins. Each SourceStream runs a
// streaming thread while the filter is active (paused or running); the thread obeys the
// commands Init, Pause, Run, Stop and Exit and, while streaming, takes a sample from the
// allocator, calls FillBuffer and delivers the sample downstream, until a command
// arrives. FillBuffer returning S_FALSE ends the stream (end-of-stream goes downstream);
// an error ends it too and reports EC_ERRORABORT to the graph.
//
// Live sources (capture devices) should produce nothing while paused: FillBuffer waits
// with WaitForRunning / WaitForStreamTime, which also return as soon as a command is
// pending so that Stop never waits for a frame.
#include <windows.h>
#include <dshow.h>

#include <memory>
#include <mutex>
#include <vector>

#include "dshow/filter.hpp"
#include "dshow/pin.hpp"
#include "dshow/sync.hpp"

namespace krv::dshow {

class SourceStream;

class SourceFilter : public BaseFilter {
 public:
  SourceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
  // Stops streaming before the pins go away.
  ~SourceFilter() override;

  int PinCount() override;
  BasePin* PinAt(int index) override;
  // Called by the SourceStream constructor; the filter owns and deletes its pins.
  void AddPin(SourceStream* pin);
  SourceStream* StreamAt(int index);

 private:
  std::vector<SourceStream*> pins_;
};

// A worker thread that takes one command at a time from other threads.
class StreamThread {
 public:
  enum Command : DWORD { kInit, kPause, kRun, kStop, kExit };

  StreamThread();
  virtual ~StreamThread();
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  HRESULT CreateWorker();
  bool WorkerExists() const { return thread_ != nullptr; }
  // Sends a command and waits for the worker's reply (E_FAIL if the worker has ended).
  HRESULT CallWorker(Command command);
  // Waits for the worker to end and closes it.
  void CloseWorker();

 protected:
  // Worker side: waits for and takes the next command.
  Command GetRequest();
  // Worker side: true (and the command) when one is pending; it stays pending.
  bool CheckRequest(Command* command) const;
  void Reply(HRESULT result);
  // Signalled while a command is pending.
  HANDLE RequestEvent() const { return request_.get(); }

  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD WINAPI Entry(void* self);
  HANDLE thread_ = nullptr;
  Event request_{true};
  Event reply_{false};
  std::mutex callLock_;
  volatile Command command_ = kStop;
  volatile HRESULT result_ = S_OK;
};

class SourceStream : public OutputPin, protected StreamThread {
 public:
  // Adds itself to the filter. *hr is left unchanged on success.
  SourceStream(const wchar_t* name, SourceFilter* filter, HRESULT* hr);
  ~SourceStream() override;

  HRESULT Active() override;
  HRESULT Inactive() override;

 protected:
  // Fills one sample: data, actual length and times. S_OK delivers it, S_FALSE ends the
  // stream, an error aborts it.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  // On the streaming thread: once when it starts (a failure fails the filter's Pause), and
  // before it ends.
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  // On the streaming thread, each time it starts delivering.
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  enum class Wake { kReady, kCommand };
  // Waits until the filter runs; kCommand when a command (e.g. Stop) is pending instead.
  Wake WaitForRunning();
  // Waits until the filter runs and its stream time has reached 'time'. Without a clock
  // it only waits for running.
  Wake WaitForStreamTime(REFERENCE_TIME time);
  // True when Stop or Exit is pending: long work in FillBuffer should give up.
  bool StopPending() const;

  SourceFilter* Source() const { return source_; }

 private:
  DWORD ThreadProc() override;
  HRESULT DoBufferProcessingLoop();
  SourceFilter* source_;
};

}  // namespace krv::dshow
