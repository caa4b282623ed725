/*
 * Plays zero samples on the default wave device from a background thread until stopped or
 * replaced. Create starts the thread, which owns its TSilenceThread and checks two shared atomics,
 * the stop flag and the generation, before each buffer. RequestStop only sets the flag, so the
 * thread ends a little later.
 */
#include "recording/silence_win.hpp"

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/log.hpp"

namespace krv {
namespace {

std::atomic<bool> g_silenceStopRequested{true};
// Each keeper belongs to one start; a newer start retires the older keeper.
std::atomic<unsigned> g_generation{0};

constexpr DWORD kRate = 44100;
constexpr DWORD kSamples = 88200;  // two seconds
constexpr GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

}  // namespace

void TSilenceThread::Create() {
  // Raised before the flag is cleared: a keeper 1 still asleep after a stop then finds generation
  // 2 and ends, instead of playing on beside the new one.
  const unsigned generation = ++g_generation;
  g_silenceStopRequested = false;
  auto* keeper = new TSilenceThread(generation);
  // The thread deletes the keeper; if it never starts, that falls to this function. Closing the
  // handle does not end the thread.
  HANDLE h = CreateThread(nullptr, 0, &TSilenceThread::ThreadEntry, keeper, 0, nullptr);
  if (h)
    CloseHandle(h);
  else
    delete keeper;
}

DWORD WINAPI TSilenceThread::ThreadEntry(void* param) {
  std::unique_ptr<TSilenceThread> self(static_cast<TSilenceThread*>(param));
  // An exception leaving the thread function would end the whole process.
  try {
    self->Execute();
  } catch (...) {
  }
  return 0;
}

void TSilenceThread::RequestStop() { g_silenceStopRequested = true; }

bool TSilenceThread::StopRequested() { return g_silenceStopRequested; }

void TSilenceThread::Execute() {
  // 32-bit PCM is described the way Windows documents samples above 16 bits; the plain
  // PCM tag with 32 bits is refused by some wave mappers (Wine's among them).
  WAVEFORMATEXTENSIBLE fmt{};
  fmt.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  fmt.Format.nChannels = 1;
  fmt.Format.nSamplesPerSec = kRate;
  fmt.Format.wBitsPerSample = 32;
  fmt.Format.nBlockAlign = 4;
  fmt.Format.nAvgBytesPerSec = kRate * 4;
  fmt.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  fmt.Samples.wValidBitsPerSample = 32;
  fmt.dwChannelMask = SPEAKER_FRONT_CENTER;
  fmt.SubFormat = kSubtypePcm;
  std::vector<int32_t> silence(kSamples, 0);

  HWAVEOUT out = nullptr;
  if (waveOutOpen(&out, WAVE_MAPPER, &fmt.Format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR)
    WriteLog("Inf - Silence...");
  else
    out = nullptr;

  while (!g_silenceStopRequested && g_generation == generation_) {
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(silence.data());
    hdr.dwBufferLength = kSamples * 1 * 4;
    if (out) {
      waveOutPrepareHeader(out, &hdr, sizeof hdr);
      waveOutWrite(out, &hdr, sizeof hdr);
    }
    // Wakes before the two-second buffer ends, then polls, because hdr and its samples must stay
    // valid until the driver is done with them.
    Sleep(1800);
    if (out)
      while (waveOutUnprepareHeader(out, &hdr, sizeof hdr) == WAVERR_STILLPLAYING) Sleep(100);
  }
  WriteLog("Inf - Silence stopped.");
  if (out) waveOutClose(out);
}

}  // namespace krv
