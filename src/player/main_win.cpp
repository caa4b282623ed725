// The preview player: speaks the slave protocol on standard input/output, decodes through
// the encoder beside it and draws into the host's window.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/audio_output_win.hpp"
#include "player/child_process_win.hpp"
#include "player/clock.hpp"
#include "player/command_reader_win.hpp"
#include "player/media_info.hpp"
#include "player/player_core.hpp"
#include "player/player_options.hpp"
#include "player/slave_command.hpp"
#include "player/video_decoder_win.hpp"
#include "player/video_window_win.hpp"

using namespace krv::player;

namespace {

int64_t NowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<int64_t>(c.QuadPart * 1000 / freq.QuadPart);
}

// Every line goes out whole and at once: the host reads answers from the same pipe.
class Output {
 public:
  void Line(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    const std::string s = text + "\n";
    DWORD n = 0;
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
  }

 private:
  std::mutex lock_;
};

Output out;

std::wstring OwnFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// The encoder's description of the file (it ends at once: no output is named).
MediaInfo Probe(const std::string& ffmpeg, const std::string& file) {
  ChildProcess probe;
  if (!probe.Start(Widen(ProbeCommand(ffmpeg, file)), true, 64 * 1024)) {
    MediaInfo m;
    m.error = "cannot run the decoder " + ffmpeg + " (error " + std::to_string(probe.LastError()) + ")";
    return m;
  }
  std::string text;
  std::thread reader([&] {
    char buf[4096];
    DWORD n = 0;
    while (text.size() < (1 << 20) && ReadFile(probe.Output(), buf, sizeof buf, &n, nullptr) && n > 0)
      text.append(buf, n);
  });
  // A file that never finishes opening (a device, a stalled share) must not hang the player.
  const bool done = WaitForSingleObject(probe.Process(), 30000) == WAIT_OBJECT_0;
  if (!done) TerminateProcess(probe.Process(), 1);
  reader.join();
  MediaInfo m = ParseEncoderDescription(text);
  if (!done) {
    m.ok = false;
    m.error = "the decoder did not finish reading the file";
  }
  return m;
}

class Player {
 public:
  Player(PlayerOptions o, MediaInfo m, std::string ffmpeg)
      : opts_(std::move(o)),
        info_(std::move(m)),
        ffmpeg_(std::move(ffmpeg)),
        wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        reader_(GetStdHandle(STD_INPUT_HANDLE), wake_.get()),
        video_(wake_.get()),
        core_(info_.length, opts_.file, InitialSettings(opts_)) {}

  int Run();

 private:
  static PlayerSettings InitialSettings(const PlayerOptions& o) {
    PlayerSettings s;
    s.frameDrop = o.frameDrop ? FrameDropMode::Enabled : FrameDropMode::Disabled;
    return s;
  }
  // Where playback is, as answers report it: the frame on screen when there is a picture (so
  // a paused picture and its time agree even when decoding lags), else the clock.
  double Now() {
    if (preroll_) return seekPos_;
    if (info_.hasVideo && shownTime_ >= 0) return shownTime_;
    return clock_.Position(NowMs());
  }
  // Moves playback to `pos`; the decoders restart in ApplyRestarts, once per batch of commands.
  void StartDecoding(double pos);
  void ApplyRestarts();
  void RestartVideo(double pos);
  void RestartAudio(double pos);
  void SetPaused(bool paused);
  void ResyncSound(double pos);
  void Handle(const std::string& line, bool* quit, int* exitCode);
  void ShowNext();
  void Present(Frame&& f);
  // Returns the wait until something is due; sets `ended` at the end of the file.
  int64_t Tick(bool* ended);

  PlayerOptions opts_;
  MediaInfo info_;
  std::string ffmpeg_;
  krv::UniqueHandle wake_;
  CommandReader reader_;
  VideoDecoder video_;
  AudioOutput audio_;
  VideoWindow window_;
  PlayerCore core_;
  PlaybackClock clock_;
  bool soundOn_ = false;
  bool videoDue_ = false, audioDue_ = false;  // restarts waiting for the end of the batch
  double restartAt_ = 0;
  bool soundStale_ = false;  // sound not restarted after a seek while paused
  bool preroll_ = true;
  int64_t prerollStart_ = 0;
  double seekPos_ = 0;
  bool showWhilePaused_ = false;  // the next decoded frame goes on screen even while paused
  int stepsPending_ = 0;
  int64_t resizeAt_ = -1;
  int64_t lastHostCheck_ = 0;
  int64_t lastRedraw_ = 0;
  int64_t seekIssued_ = -1;
  double lastFrameTime_ = 0;  // media time of the last frame taken off the queue
  int64_t lastCatchUp_ = 0;
  int64_t shown_ = 0, dropped_ = 0, catchUps_ = 0;
  double shownTime_ = -1;          // media time of the frame on screen; -1 before the first of a run
  bool shownSinceCatchUp_ = true;  // when the last seek arrived, until its first frame is shown
  PictureRect decodedRect_;
};

void Player::RestartVideo(double pos) {
  if (!info_.hasVideo) return;
  lastFrameTime_ = pos;
  const PictureRect p = window_.Picture();
  decodedRect_ = p;
  if (p.w < 2 || p.h < 2) {
    video_.Stop();
    return;
  }
  const auto& s = core_.Settings();
  video_.Start(Widen(VideoDecoderCommand(ffmpeg_, opts_.file, pos, p.w, p.h, info_.fps,
                                         {s.brightness, s.contrast, s.saturation})),
               p.w, p.h, pos, info_.fps);
}

void Player::RestartAudio(double pos) {
  if (!soundOn_) return;
  const auto& s = core_.Settings();
  audio_.SetGain(s.volume, s.mute);
  audio_.Start(Widen(AudioDecoderCommand(ffmpeg_, opts_.file, pos, 48000, std::min(info_.channels, 2), s.speed)),
               pos, s.speed);
}

void Player::StartDecoding(double pos) {
  seekPos_ = pos;
  shownTime_ = -1;
  lastFrameTime_ = pos;
  preroll_ = true;
  prerollStart_ = NowMs();
  clock_.Reset(pos, prerollStart_);
  videoDue_ = audioDue_ = true;
  restartAt_ = pos;
}

void Player::ApplyRestarts() {
  // A burst of seeks starts the decoders once, for the last one; the picture's decoder first,
  // and while paused the sound waits for playback to resume.
  if (videoDue_) {
    videoDue_ = false;
    RestartVideo(restartAt_);
  }
  if (audioDue_) {
    audioDue_ = false;
    if (clock_.Paused()) {
      audio_.Stop();
      soundStale_ = soundOn_;
    } else {
      soundStale_ = false;
      RestartAudio(restartAt_);
    }
  }
}

void Player::SetPaused(bool paused) {
  if (paused == clock_.Paused()) return;
  const int64_t now = NowMs();
  clock_.SetPaused(paused, now);
  if (!soundOn_ || preroll_) return;
  if (paused) {
    audio_.Pause();
  } else if (soundStale_) {
    soundStale_ = false;
    ResyncSound(clock_.Position(now));
  } else if (audio_.Active() && std::fabs(audio_.Position() - clock_.Position(now)) > 0.1) {
    // Frame steps moved the picture without the sound: bring the sound to the picture.
    ResyncSound(clock_.Position(now));
  } else {
    audio_.Resume();
  }
}

void Player::ResyncSound(double pos) {
  if (!soundOn_) return;
  RestartAudio(pos);
  // The clock waits at `pos` for the new sound's first samples; the decoded frames stay.
  seekPos_ = pos;
  preroll_ = true;
  prerollStart_ = NowMs();
  clock_.Reset(pos, prerollStart_);
}

void Player::ShowNext() {
  Frame f;
  if (!video_.Take(&f)) return;
  clock_.Reset(f.time, NowMs());
  Present(std::move(f));
}

void Player::Present(Frame&& f) {
  shownTime_ = f.time;
  shownSinceCatchUp_ = true;
  video_.Recycle(window_.Show(std::move(f)));
  ++shown_;
  if (seekIssued_ >= 0) {
    if (opts_.verbose) out.Line("V: first frame " + std::to_string(NowMs() - seekIssued_) + " ms after the seek");
    seekIssued_ = -1;
  }
}

void Player::Handle(const std::string& line, bool* quit, int* exitCode) {
  std::string error;
  auto cmd = ParseCommand(line, &error);
  if (!cmd) {
    out.Line(error);
    return;
  }
  const Effects e = core_.Execute(*cmd, {Now(), clock_.Paused()});
  for (const auto& l : e.output) out.Line(l);
  const auto& s = core_.Settings();
  audio_.SetGain(s.volume, s.mute);
  if (e.quit) {
    *quit = true;
    *exitCode = e.exitCode;
    return;
  }
  if (e.speedChanged) {
    const double pos = Now();
    clock_.SetSpeed(s.speed, NowMs());
    ResyncSound(pos);
  }
  if (e.seekTo) {
    seekIssued_ = NowMs();
    StartDecoding(*e.seekTo);
    showWhilePaused_ = true;
    stepsPending_ = 0;
  } else if (e.coloursChanged) {
    videoDue_ = true;
    restartAt_ = Now();
    showWhilePaused_ = true;
  }
  switch (e.pause) {
    case PauseEffect::Toggle:
      SetPaused(!clock_.Paused());
      break;
    case PauseEffect::Resume:
      SetPaused(false);
      break;
    case PauseEffect::Step:
      SetPaused(true);
      ++stepsPending_;
      break;
    case PauseEffect::Keep:
      break;
  }
  if (e.osdText) window_.SetOsd(*e.osdText, NowMs() + e.osdMs);
}

int64_t Player::Tick(bool* ended) {
  const int64_t now = NowMs();
  int64_t wait = 100;
  window_.ExpireOsd(now);
  if (window_.OsdUntil() >= 0) wait = std::min<int64_t>(wait, std::max<int64_t>(1, window_.OsdUntil() - now));

  if (now - lastHostCheck_ >= 100) {
    lastHostCheck_ = now;
    if (window_.FollowHost()) resizeAt_ = now + 250;
  }
  if (resizeAt_ >= 0 && now >= resizeAt_) {
    resizeAt_ = -1;
    const PictureRect p = window_.Picture();
    if (p.w != decodedRect_.w || p.h != decodedRect_.h) {
      RestartVideo(Now());
      showWhilePaused_ = clock_.Paused();
    }
  }

  if (preroll_) {
    const bool videoReady = !info_.hasVideo || video_.Count() > 0 || video_.Ended();
    const bool audioReady = !soundOn_ || audio_.Ready();
    if (showWhilePaused_ && clock_.Paused() && video_.Count() > 0) {
      showWhilePaused_ = false;
      ShowNext();
    }
    if ((videoReady && audioReady) || now - prerollStart_ > 8000) {
      preroll_ = false;
      clock_.Reset(seekPos_, now);
      if (soundOn_ && !clock_.Paused()) {
        if (soundStale_) {
          // Resumed while the picture was still coming: now the sound follows.
          soundStale_ = false;
          ResyncSound(seekPos_);
          return 10;
        }
        audio_.Resume();
      }
    } else {
      return 10;
    }
  }

  if (clock_.Paused()) {
    if ((stepsPending_ > 0 || showWhilePaused_) && video_.Count() > 0) {
      if (stepsPending_ > 0) --stepsPending_;
      showWhilePaused_ = false;
      ShowNext();
      lastRedraw_ = now;
    } else if (now - lastRedraw_ >= 500) {
      // The host paints its own background when it repaints; a still picture is put back.
      window_.Redraw();
      lastRedraw_ = now;
    }
    return wait;
  }
  showWhilePaused_ = false;
  stepsPending_ = 0;

  if (soundOn_ && audio_.Active() && !audio_.Finished()) clock_.Follow(audio_.Position(), now);
  const auto& s = core_.Settings();
  // A positive audio delay plays the sound later, so the picture runs ahead of the sound's clock.
  const double target = clock_.Position(now) + s.audioDelay;
  const bool dropAllowed = s.frameDrop != FrameDropMode::Disabled;
  double frameTime = 0;
  while (video_.PeekTime(&frameTime)) {
    const FrameAction a = DecideFrame(frameTime, target, 1.0 / info_.fps, dropAllowed, video_.Count() > 1);
    if (a == FrameAction::Wait) {
      const int64_t ms = clock_.MsUntil(frameTime - s.audioDelay, now);
      wait = std::min<int64_t>(wait, std::max<int64_t>(1, ms));
      break;
    }
    Frame f;
    video_.Take(&f);
    if (a == FrameAction::Show) {
      Present(std::move(f));
    } else {
      ++dropped_;
      video_.Recycle(std::move(f.pixels));
    }
    lastFrameTime_ = frameTime;
  }
  // The decoder cannot keep up (a high speed, a busy machine): rather than show a picture
  // that falls further behind, decoding starts again a little ahead of the clock.
  // A restart has to show a frame before the next one, or a slow start would chase the clock forever.
  if (dropAllowed && info_.hasVideo && shownSinceCatchUp_ && video_.Count() == 0 && !video_.Ended() &&
      target - lastFrameTime_ > 1.5 && now - lastCatchUp_ > 3000) {
    lastCatchUp_ = now;
    shownSinceCatchUp_ = false;
    ++catchUps_;
    lastFrameTime_ = target + s.speed;
    RestartVideo(std::min(lastFrameTime_, info_.length > 0 ? info_.length : lastFrameTime_));
  }
  // With no picture decoded (no video, or a window too small to draw in) and no sound, the
  // clock alone tells where the file ends.
  const bool clockDone = info_.length <= 0 || clock_.AtEnd(now);
  const bool videoDone = !info_.hasVideo || (decodedRect_.w < 2 ? clockDone : video_.Ended());
  const bool audioDone = !soundOn_ || audio_.Finished();
  if (!info_.hasVideo && !soundOn_) *ended = clockDone;
  else *ended = videoDone && audioDone;
  return wait;
}

int Player::Run() {
  int dw = 0, dh = 0;
  DisplaySize(info_, opts_.aspect, &dw, &dh);
  if (info_.hasVideo) {
    if (!window_.Create(reinterpret_cast<HWND>(static_cast<uintptr_t>(opts_.wid)), dw, dh, opts_.colorKey)) {
      out.Line("Cannot create the video window.");
      out.Line("Failed to open " + opts_.file + ".");
      return 1;
    }
    out.Line(VideoOutLine(info_, opts_.aspect));
  } else {
    out.Line("Video: no video");
  }
  if (info_.hasAudio && !opts_.noSound) {
    std::string error;
    soundOn_ = audio_.Open(48000, std::min(info_.channels, 2), &error);
    if (soundOn_) out.Line("AO: [win32] 48000Hz " + std::to_string(std::min(info_.channels, 2)) + "ch s16le (2 bytes per sample)");
    else out.Line("Audio: no sound (" + error + ")");
  } else {
    out.Line("Audio: no sound");
  }
  clock_.SetLength(info_.length);
  reader_.Start();
  StartDecoding(0);
  ApplyRestarts();
  out.Line("Starting playback...");

  bool quit = false, ended = false;
  int exitCode = 0;
  int64_t wait = 10;
  while (!quit && !ended) {
    HANDLE h = wake_.get();
    MsgWaitForMultipleObjects(1, &h, FALSE, static_cast<DWORD>(std::clamp<int64_t>(wait, 1, 100)), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessageW(&msg);
    }
    for (const auto& line : reader_.Take()) {
      Handle(line, &quit, &exitCode);
      if (quit) break;
    }
    if (quit) break;
    ApplyRestarts();
    if (info_.hasVideo && window_.HostGone()) {
      quit = true;
      break;
    }
    wait = Tick(&ended);
  }
  video_.Stop();
  audio_.Stop();
  if (opts_.verbose)
    out.Line("V: frames shown " + std::to_string(shown_) + ", dropped " + std::to_string(dropped_) +
             ", decoder restarts to catch up " + std::to_string(catchUps_));
  for (const auto& l : ExitLines(ended && !quit)) out.Line(l);
  return exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Our standard handles are the host's pipe ends: no child of ours may hold them open.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  PlayerOptions opts = ParsePlayerArgs(args);
  for (const auto& m : opts.messages) out.Line(m);
  if (opts.file.empty()) {
    out.Line("No file given.");
    out.Line("usage: mplayer [-slave] [-quiet] [-identify] [-wid HWND] [-nosound] file");
    return 1;
  }
  const std::string ffmpeg = Narrow(OwnFolder()) + "\\ffmpeg.exe";
  if (GetFileAttributesW(Widen(ffmpeg).c_str()) == INVALID_FILE_ATTRIBUTES) {
    out.Line("Cannot find the decoder " + ffmpeg + ".");
    out.Line("Failed to open " + opts.file + ".");
    return 1;
  }
  MediaInfo info = Probe(ffmpeg, opts.file);
  if (!info.ok) {
    out.Line(info.error);
    out.Line("Failed to open " + opts.file + ".");
    for (const auto& l : ExitLines(true)) out.Line(l);
    return 1;
  }
  if (opts.identify)
    for (const auto& l : IdentifyLines(info, opts.file)) out.Line(l);
  Player player(std::move(opts), std::move(info), ffmpeg);
  return player.Run();
}
