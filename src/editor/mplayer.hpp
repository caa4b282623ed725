#pragma once
// TMPlayer: the controller of the preview player ("mplayer.exe" in slave mode). It builds the
// player's command line, sends slave commands, mirrors the player's state from its answers and
// raises events towards its owner. Everything here runs on the user-interface thread; the
// window, the pipes, the process and the threads live behind MPlayerPlatform.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace krv {

enum class TMPlayerAspect { mpaAutoDetect, mpa40_30, mpa160_90, mpa235_10 };
enum class TMPlayerAudioOut { maoNoSound, maoNull, maoWin32, maoDsSound, maoAuto };
enum class TMPlayerFrameDrop { mfdEnabled, mfdHard, mfdDisabled };

// Every refusal of the controller.
class EMPlayerExeption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sign, at least one integer digit, "." and two decimals, whatever the user's locale:
// 2.5 -> "+2.50", -0.5 -> "-0.50", 150 -> "+150.00".
std::string FormatReal(double x);
// Trimmed text with "." as separator, rounded to two decimals; nothing for any other text.
std::optional<double> ParseReal(const std::string& text);

// Half-to-even rounding to an integer, as the player's numbers are rounded.
int64_t RoundHalfEven(double v);

// True when the bytes are well-formed UTF-8. Our player prints UTF-8 (file names in
// ID_FILENAME); output that is not UTF-8 is read in the ANSI code page as before.
bool IsUtf8(const std::string& bytes);

// The reader's text buffer (TProcessor's Data under FLock): the reader thread appends, the
// user-interface thread takes complete lines.
class PlayerOutputBuffer {
 public:
  // Appends a chunk read from the pipe; text after a zero byte is dropped.
  void Append(const char* bytes, size_t size);
  // ExtractData: the text before the first LF (a CR before it stays), removed with the LF.
  bool ExtractData(std::string& line);

 private:
  std::mutex FLock;
  std::string Data;
};

struct TMediaProp {
  std::string PropLabel;
  std::string PropValue;
};

// The media properties of the current run, from the player's identification lines.
class TMediaPropList {
 public:
  using TMediaPropIndexEvent = std::function<void(int index)>;
  TMediaPropIndexEvent OnChange;

  // True when the line set or confirmed a property ("ID_NAME=value" or the "VO: [" line).
  bool AddInputLine(const std::string& line);
  int Count() const { return static_cast<int>(FList.size()); }
  int IndexOf(const std::string& label) const;
  void Clear();
  void Delete(int index);
  std::string GetPropLabel(int index) const { return FList.at(static_cast<size_t>(index)).PropLabel; }
  std::string GetPropValue(int index) const { return FList.at(static_cast<size_t>(index)).PropValue; }
  std::string GetPropLabelValue(const std::string& label) const;

 protected:
  virtual void DoChange(int index);

 private:
  void SetProp(const std::string& label, const std::string& value);
  bool AddVideoOutLine(const std::string& line);
  std::vector<TMediaProp> FList;
};

// What the controller needs from Windows. One run at a time: StartProcess begins a run, the
// owner calls ProcessEnded on the user-interface thread once the process is gone.
class MPlayerPlatform {
 public:
  virtual ~MPlayerPlatform() = default;
  virtual bool FileExists(const std::string& path) = 0;
  virtual uint32_t TickCount() = 0;
  // Open's short pause that lets pending window messages run.
  virtual void SleepAndPump(uint32_t ms) = 0;
  // The panel window the player draws into.
  virtual uintptr_t PanelHandle() = 0;
  // The panel's parent is on a monitor other than the primary one (index above 0).
  virtual bool OnSecondaryMonitor() = 0;
  // Windows\Fonts\Arial.ttf.
  virtual std::string OsdFontPath() = 0;
  // Creates the pipes, starts the process (no console) and its reader and waiter. False when
  // the process could not be started: the run still ends through ProcessEnded.
  virtual bool StartProcess(const std::string& commandLine, const std::string& currentDirectory) = 0;
  virtual bool InputOpen() = 0;
  // One write of the bytes (ANSI code page) to the player's input.
  virtual void WriteInput(const std::string& utf8) = 0;
  virtual bool ExtractLine(std::string& line) = 0;
  // Terminates the process with exit code -1.
  virtual void KillProcess() = 0;
  // True when the process ended within `ms`.
  virtual bool WaitProcess(uint32_t ms) = 0;
  // Closes both pipe ends and lets the run's threads go.
  virtual void EndRun() = 0;
  virtual void LogAdd(const std::string& line) = 0;
  virtual void UpdateProps(const TMediaPropList& list) = 0;
  virtual void ApplyFullScreen(bool on) = 0;
  // Hide and show the panel so that it repaints in its own colour.
  virtual void RepaintPanel() = 0;
};

class TMPlayer {
 public:
  using TNotifyEvent = std::function<void()>;

  explicit TMPlayer(MPlayerPlatform& platform, std::string mplayerPath = {});
  virtual ~TMPlayer() = default;

  // Events (owner callbacks).
  TNotifyEvent OnChangeAudioDelay, OnChangeFrameDrop, OnChangeSpeed, OnChangeVolume, OnFailedOpen, OnLogAdd,
      OnPlayEnd, OnProgress, OnStartPlay, OnTimer;
  std::function<void(int index)> OnChangeProp;

  void Open();
  void Close();
  void CloseForced();
  void SendPause();
  void SendQuit();
  void SendSeek(double value, bool usePercent);
  void SendSeekAbsolute(double value);
  void SendFrameStep();
  void SendGetTimePos();
  void SendGetPercentPos();
  void SendGrabFrames();
  void SendMute(bool value);
  void SendMuteToogle();
  void SendOsd(int32_t value);
  void SendOsdToogle();
  void SendSpeedSet(double value);
  void SendSpeedIncr(double value);
  void SendSpeedMult(double value);
  void SendAudioDelay(double value);
  void SendFrameDrop(int32_t value);
  void SendFrameDropToogle();
  void SendCommandCustom(const std::string& command) { SendCommand(command); }
  bool MPlayerExists();
  bool SpeedChanged() const { return FSpeedChanged; }
  bool BrightnessDefault() const { return FBrightness == -85; }
  bool ContrastDefault() const { return FContrast == 0; }
  bool SaturationDefault() const { return FSaturation == 0; }
  void BrightnessReset();
  void ContrastReset();
  void SaturationReset();
  bool ColorsDefault() const { return BrightnessDefault() && ContrastDefault() && SaturationDefault(); }
  void ColorsReset();

  // The command line Open starts the player with.
  std::string CommandLine();

  // Properties.
  bool Active() const { return FActive; }
  void SetActive(bool v);
  bool Paused() const { return FPaused; }
  void SetPaused(bool v);
  bool FullScreen() const { return FFullScreen; }
  void SetFullScreen(bool v);
  const std::string& MediaAddr() const { return FMediaAddr; }
  void SetMediaAddr(const std::string& v);
  const std::string& MPlayerPath() const { return FMPlayerPath; }
  void SetMPlayerPath(const std::string& v);
  const std::string& Params() const { return FParams; }
  void SetParams(const std::string& v);
  bool ReIndex() const { return FReIndex; }
  void SetReIndex(bool v);
  TMPlayerAspect Aspect() const { return FAspect; }
  void SetAspect(TMPlayerAspect v);
  TMPlayerAudioOut AudioOut() const { return FAudioOut; }
  void SetAudioOut(TMPlayerAudioOut v);
  double Volume() const { return FVolume; }
  void SetVolume(double v);
  double Speed() const { return FSpeed; }
  void SetSpeed(double v);
  double AudioDelay() const { return FAudioDelay; }
  void SetAudioDelay(double v);
  int32_t Brightness() const { return FBrightness; }
  void SetBrightness(int32_t v);
  int32_t Contrast() const { return FContrast; }
  void SetContrast(int32_t v);
  int32_t Saturation() const { return FSaturation; }
  void SetSaturation(int32_t v);
  bool Mute() const { return FMute; }
  void SetMute(bool v);
  int32_t OsdLevel() const { return FOsdLevel; }
  void SetOsdLevel(int32_t v);
  TMPlayerFrameDrop FrameDrop() const { return FFrameDrop; }
  void SetFrameDrop(TMPlayerFrameDrop v);
  double TimePosition();
  void SetTimePosition(double v);
  int32_t PercentPosition() const { return FActive ? FProgressPosition : 0; }
  void SetPercentPosition(int32_t v);
  double SecsLength() const;
  bool FailedOpen() const { return FFailedOpen; }
  // The last Open could not start the process (its run ended at once).
  bool StartFailed() const { return FStartFailed; }
  bool HaveAudio() const { return FActive && FMediaPropList.IndexOf("AUDIO_ID") >= 0; }
  bool HaveVideo() const { return FActive && FMediaPropList.IndexOf("VIDEO_ID") >= 0; }
  const TMediaPropList& MediaPropList() const { return FMediaPropList; }

  // The 500 ms tick: dispatch every complete line, then the time query and OnTimer.
  void TimerTick();
  // The end of the run, on the user-interface thread (after the waiter saw the process end).
  void ProcessEnded();
  // Escape while in full screen leaves it; true when the key was used.
  bool DialogChar(int ch);

  // Line dispatch (answers, identification, log) for one complete output line.
  virtual void DoInputLine(const std::string& line);

 protected:
  virtual void DoAudioDelay(double x);
  virtual void DoChangeProp(int index);
  virtual void DoFailedOpen();
  virtual void DoFrameDrop(TMPlayerFrameDrop mode);
  virtual void DoFullScreen(bool on);
  virtual void DoMute(bool flag);
  virtual void DoOnTimer();
  virtual void DoPercentPosition(double x);
  virtual void DoPlayEnd();
  virtual void DoProgress();
  virtual void DoSpeed(double x);
  virtual void DoStartPlay();
  virtual void DoTimePosition(double t);
  virtual void DoVolume(double x);

 private:
  void ResetRunState();
  void SendCommand(const std::string& text);
  void SendGetProperty(const std::string& name);
  void SendSetProperty(const std::string& name, const std::string& value);
  void CheckNotActive();
  void CheckInstalled();
  void KillProcess();
  static std::string QuotePath(const std::string& text);
  void SetColour(const char* name, int32_t v, int32_t& field);

  MPlayerPlatform& platform_;
  bool FActive = false;
  // From Open until ProcessEnded: a start that failed still has a run to end.
  bool FRunPending = false;
  bool FStartFailed = false;
  // Expires with this object: Open's pump may run a handler that frees it.
  std::shared_ptr<int> FLifetime = std::make_shared<int>(0);
  double FAudioDelay = 0;
  TMPlayerAudioOut FAudioOut = TMPlayerAudioOut::maoAuto;
  TMPlayerAspect FAspect = TMPlayerAspect::mpaAutoDetect;
  int32_t FBrightness = -85;
  int32_t FContrast = 0;
  bool FFailedOpen = false;
  bool FFirstChance = false;
  TMPlayerFrameDrop FFrameDrop = TMPlayerFrameDrop::mfdEnabled;
  bool FFullScreen = false;
  std::string FMediaAddr;
  TMediaPropList FMediaPropList;
  std::string FMPlayerPath;
  bool FMute = false;
  int32_t FOsdLevel = 1;
  bool FPaused = false;
  std::string FParams;
  int32_t FProgressPosition = 0;
  bool FReIndex = false;
  int32_t FSaturation = 0;
  double FSpeed = 1.0;
  bool FSpeedChanged = false;
  double FTimePosition = 0;
  uint32_t FTimeQueryTick = 0;
  double FVolume = 10.0;
};

}  // namespace krv
