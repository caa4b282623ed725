#pragma once
// The silence keeper: plays digital silence on the default output while a recording with
// audio runs, so the desktop-audio loopback always has packets to deliver.

namespace krv {

class TSilenceThread {
 public:
  // Clears SilenceStopRequested and starts a keeper thread; nobody waits for it.
  static void Create();
  // Sets SilenceStopRequested; the keeper closes its device within about 2 seconds.
  static void RequestStop();
  static bool StopRequested();

 private:
  explicit TSilenceThread(unsigned generation) : generation_(generation) {}
  static unsigned long __stdcall ThreadEntry(void* param);
  void Execute();
  unsigned generation_;
};

}  // namespace krv
