/*
 * Drives one mplayer.exe run at a time through text commands and mirrors its state from the lines
 * it prints. Open builds the command line and starts the process; the timer tick then drains
 * finished lines into DoInputLine, which updates fields, fires events or fills the property list.
 * Most setters only send a command plus a query, and the field changes when the answer comes back
 * on a later tick. Closing only asks the process to end: the active flag falls in ProcessEnded,
 * which also resets the mirrored state and reports the end of play.
 */
#include "editor/mplayer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/strings.hpp"

namespace krv {

int64_t RoundHalfEven(double v) {
  // The default rounding mode rounds to nearest with ties to even.
  const double r = std::nearbyint(v);
  // NaN has no integer value and becomes 0; casting it, or a value outside the int64_t range,
  // would be undefined behaviour.
  if (std::isnan(r)) return 0;
  // INT64_MAX is not representable as a double, and the literal rounds up to 2^63, so >= catches
  // the first value that would overflow the cast.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// Decodes each sequence into cp, because a correct bit pattern alone does not prove a legal code
// point. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9. An empty string counts as
// valid.
bool IsUtf8(const std::string& bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + len is the index of the last continuation byte, so it must lie below n before the loop
    // reads that far.
    if (i + len >= n) return false;  // cut short
    for (size_t k = 1; k <= len; ++k) {
      const auto d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode.
    if ((len == 2 && cp < 0x800) || (len == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len + 1;
  }
  return true;
}

std::string FormatReal(double x) {
  char digits[32];
  // Works in whole hundredths, padded to three digits so that one digit always remains before the
  // point: 0.05 gives 5, then "005", then "+0.05". The sign is taken from x itself, so -0.001
  // prints as "-0.00".
  const int n = std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(RoundHalfEven(std::fabs(x) * 100)));
  const std::string d(digits, static_cast<size_t>(n > 0 ? n : 0));
  return std::string(x < 0 ? "-" : "+") + d.substr(0, d.size() - 2) + "." + d.substr(d.size() - 2);
}

std::optional<double> ParseReal(const std::string& text) {
  std::string t = Trim(text, " ");
  if (t.empty()) return std::nullopt;
  // The conversion takes a leading "+" as the run-time library does; "." is the only separator.
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // std::from_chars rejects a leading "+", so it is skipped here; a lone "+" or a second one is
  // refused on the next line.
  if (*b == '+') ++b;
  if (b == e || *b == '+') return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  // The whole text must be consumed, so "12abc" yields nothing; std::from_chars also accepts "inf"
  // and "nan", which the finite test turns away.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return std::nullopt;
  return static_cast<double>(RoundHalfEven(v * 100)) / 100;
}

// ---------------------------------------------------------------------------------------
void PlayerOutputBuffer::Append(const char* bytes, size_t size) {
  // The scan touches only the caller's chunk, so it runs before the lock is taken and keeps the
  // other thread waiting for less time.
  size_t n = 0;
  while (n < size && bytes[n] != '\0') ++n;
  std::lock_guard<std::mutex> lock(FLock);
  Data.append(bytes, n);
}

bool PlayerOutputBuffer::ExtractData(std::string& line) {
  std::lock_guard<std::mutex> lock(FLock);
  const size_t lf = Data.find('\n');
  // An unfinished line stays in the buffer until a later chunk brings its LF; the caller's string
  // is left untouched.
  if (lf == std::string::npos) return false;
  line = Data.substr(0, lf);
  Data.erase(0, lf + 1);
  return true;
}

// ---------------------------------------------------------------------------------------
bool TMediaPropList::AddInputLine(const std::string& line) {
  if (AddVideoOutLine(line)) return true;
  const std::string t = Trim(line, " \t\r\n");
  // The shortest accepted line is "ID_A=1", six characters.
  if (t.size() < 6 || t.compare(0, 3, "ID_") != 0) return false;
  const size_t eq = t.find('=');
  // The first "=" splits the line, so a value may contain further ones. It must sit at index 4 or
  // later to leave a label after "ID_", and something must follow it.
  if (eq == std::string::npos || eq < 4 || eq + 1 >= t.size()) return false;
  const std::string label = Trim(t.substr(3, eq - 3), " \t");
  const std::string value = Trim(t.substr(eq + 1), " \t");
  if (label.empty() || value.empty()) return false;
  SetProp(label, value);
  return true;
}

// Takes the output size behind the arrow: "VO: [x] 640x480 => 720x480 Planar" stores 720 and 480.
// A blank must follow the size, and a line that fails any check changes nothing.
bool TMediaPropList::AddVideoOutLine(const std::string& line) {
  if (line.compare(0, 5, "VO: [") != 0) return false;
  const size_t arrow = line.find(" => ");
  if (arrow == std::string::npos) return false;
  std::string rest = line.substr(arrow + 4);
  const size_t blank = rest.find(' ');
  if (blank == std::string::npos) return false;
  rest.resize(blank);
  const size_t x = rest.find('x');
  if (x == std::string::npos) return false;
  // Accepts a string only if all of it is an integer, so "48a" fails instead of being read as 48.
  auto toInt = [](const std::string& s) -> std::optional<int> {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto w = toInt(rest.substr(0, x));
  const auto h = toInt(rest.substr(x + 1, 5));
  // Both sides are checked before either is stored, so the list never gets a width from a line
  // with a bad height.
  if (!w || !h || *w < 16 || *w > 4095 || *h < 16 || *h > 4095) return false;
  SetProp("VIDEONATIVE_WIDTH", std::to_string(*w));
  SetProp("VIDEONATIVE_HEIGHT", std::to_string(*h));
  return true;
}

// Labels are compared case-sensitively after trimming the argument; an empty label or an unknown
// one gives -1.
int TMediaPropList::IndexOf(const std::string& label) const {
  const std::string l = Trim(label, " \t");
  if (l.empty()) return -1;
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].PropLabel == l) return static_cast<int>(i);
  return -1;
}

std::string TMediaPropList::GetPropLabelValue(const std::string& label) const {
  const int i = IndexOf(label);
  return i < 0 ? std::string() : FList[static_cast<size_t>(i)].PropValue;
}

void TMediaPropList::Clear() {
  if (FList.empty()) return;
  FList.clear();
  // -1 tells listeners that the whole list changed; an already empty list raises no event.
  DoChange(-1);
}

void TMediaPropList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  FList.erase(FList.begin() + index);
  // The event comes after the erase, so the index now names the following entry, or equals Count()
  // if the last one was removed.
  DoChange(index);
}

// Keeps labels unique by updating an existing entry in place, and raises a change event only for a
// new label or a different value, so repeated identification lines stay silent.
void TMediaPropList::SetProp(const std::string& label, const std::string& value) {
  const int i = IndexOf(label);
  if (i < 0) {
    FList.push_back({label, value});
    DoChange(Count() - 1);
  } else if (FList[static_cast<size_t>(i)].PropValue != value) {
    FList[static_cast<size_t>(i)].PropValue = value;
    DoChange(i);
  }
}

void TMediaPropList::DoChange(int index) {
  if (OnChange) OnChange(index);
}

// ---------------------------------------------------------------------------------------
namespace {

// Calling an empty std::function throws, so events without a handler are skipped here.
void Fire(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

TMPlayer::TMPlayer(MPlayerPlatform& platform, std::string mplayerPath)
    : platform_(platform), FMPlayerPath(std::move(mplayerPath)) {
  // Routes list changes through the virtual DoChangeProp, so a derived player can intercept them.
  FMediaPropList.OnChange = [this](int index) { DoChangeProp(index); };
}

// Puts the mirrored fields back to the values assumed for a fresh process. FPaused is left alone
// because Open reads it to decide whether the new run starts paused.
void TMPlayer::ResetRunState() {
  FAudioDelay = 0;
  FBrightness = -85;
  FContrast = 0;
  FFrameDrop = TMPlayerFrameDrop::mfdEnabled;
  FMute = false;
  FOsdLevel = 1;
  FProgressPosition = 0;
  FSaturation = 0;
  FSpeed = 1.0;
  FTimePosition = 0;
  FVolume = 10.0;
}

std::string TMPlayer::QuotePath(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// The separator is added here, so the stored folder must not end in a backslash.
bool TMPlayer::MPlayerExists() { return platform_.FileExists(FMPlayerPath + "\\mplayer.exe"); }

void TMPlayer::CheckNotActive() {
  if (FActive) throw EMPlayerExeption("media open, close first");
}

void TMPlayer::CheckInstalled() {
  if (!MPlayerExists())
    throw EMPlayerExeption("The software is not installed correctly.\r       Please reinstall the software.");
}

// Options left on automatic add nothing, so the player's own choice applies. FParams goes in
// unquoted, as it may hold several options, and the media address comes last.
std::string TMPlayer::CommandLine() {
  std::string c = QuotePath(FMPlayerPath + "\\mplayer.exe");
  c += " -quiet -slave -identify";
  c.append(" -wid ").append(std::to_string(static_cast<uint64_t>(platform_.PanelHandle())));
  c += " -colorkey 0x101010";
  c += " -framedrop -autosync 100";
  if (platform_.OnSecondaryMonitor()) c += " -vo direct3d";
  const std::string font = platform_.OsdFontPath();
  if (!font.empty() && platform_.FileExists(font)) c.append(" -font ").append(QuotePath(font));
  if (FReIndex) c += " -idx";
  switch (FAudioOut) {
    case TMPlayerAudioOut::maoNoSound: c += " -nosound"; break;
    case TMPlayerAudioOut::maoNull: c += " -ao null"; break;
    case TMPlayerAudioOut::maoWin32: c += " -ao win32"; break;
    case TMPlayerAudioOut::maoDsSound: c += " -ao dsound"; break;
    case TMPlayerAudioOut::maoAuto: break;
  }
  switch (FAspect) {
    case TMPlayerAspect::mpa40_30: c += " -aspect 4:3"; break;
    case TMPlayerAspect::mpa160_90: c += " -aspect 16:9"; break;
    case TMPlayerAspect::mpa235_10: c += " -aspect 2.35:1"; break;
    case TMPlayerAspect::mpaAutoDetect: break;
  }
  if (!FParams.empty()) c.append(" ").append(FParams);
  c.append(" ").append(QuotePath(FMediaAddr));
  return c;
}

void TMPlayer::Open() {
  // The pump can run a handler that destroys this object. The weak pointer is a local copy, so it
  // can still be tested afterwards without touching a member.
  const std::weak_ptr<int> alive = FLifetime;
  platform_.SleepAndPump(50);
  if (alive.expired()) return;  // a handler freed the player during the pump
  CheckInstalled();
  if (FMediaAddr.empty()) throw EMPlayerExeption("media data not found");
  // Checked after the pump, because a handler run there may already have opened the player.
  CheckNotActive();
  ResetRunState();
  FFailedOpen = false;
  FFirstChance = true;
  const std::string cmd = CommandLine();
  platform_.LogAdd("command line:");
  platform_.LogAdd(cmd);
  platform_.LogAdd("");
  // Set before the start, so that ProcessEnded does its work even if the process could not be
  // started.
  FRunPending = true;
  FActive = platform_.StartProcess(cmd, FMPlayerPath + "\\");
  FStartFailed = !FActive;
  if (FFullScreen) DoFullScreen(true);
  // A pause requested while no run was active takes effect now, by pausing the fresh process.
  if (FPaused && FActive) SendCommand("pause");
}

void TMPlayer::KillProcess() {
  if (FActive) platform_.KillProcess();
}

// The first call of a run asks the player to quit; if it is still running at the next call, that
// one terminates it. FActive stays true either way until ProcessEnded.
void TMPlayer::Close() {
  if (FFirstChance) {
    SendCommand("quit");
    FFirstChance = false;
  } else {
    KillProcess();
  }
}

void TMPlayer::CloseForced() {
  if (FFirstChance) {
    SendCommand("quit");
    FFirstChance = false;
    // Gives the player up to one second to act on quit, blocking the caller meanwhile, and
    // terminates it only if that was not enough.
    if (platform_.WaitProcess(1000)) return;
  }
  KillProcess();
}

void TMPlayer::ProcessEnded() {
  // The flag lets each run end once: a repeated notification finds it cleared and does not fire
  // OnPlayEnd again.
  if (!FRunPending) return;
  FRunPending = false;
  // Cleared before DoPlayEnd, so handlers of the end event already see an inactive player.
  FActive = false;
  platform_.EndRun();
  DoPlayEnd();
}

void TMPlayer::SendCommand(const std::string& text) {
  if (!FActive || !platform_.InputOpen())
    throw EMPlayerExeption("Player not active, can't send command\r\n" + text);
  // The newline completes the command; the player reads its slave input line by line.
  platform_.WriteInput(text + "\n");
}

// Only sends the question. The reply arrives as an "ANS_" line and reaches the matching field
// through DoInputLine.
void TMPlayer::SendGetProperty(const std::string& name) {
  if (!FActive || !platform_.InputOpen())
    throw EMPlayerExeption("Player is not active, can't get property\r\n" + name);
  SendCommand("get_property " + name);
}

void TMPlayer::SendSetProperty(const std::string& name, const std::string& value) {
  if (!FActive || !platform_.InputOpen()) throw EMPlayerExeption("Player not active, can't set property\r\n" + name);
  SendCommand("set_property " + name + " " + value);
}

void TMPlayer::SendPause() {
  SendCommand("get_time_pos");
  SendCommand("pause");
  // "pause" is a toggle in slave mode, so this flag has to flip with each one sent.
  FPaused = !FPaused;
  // Without a stamp TimePosition stops adding elapsed time, so the reported position stands still
  // during the pause.
  if (FPaused) FTimeQueryTick = 0;
}

void TMPlayer::SendQuit() { SendCommand("quit"); }

void TMPlayer::SendSeek(double value, bool usePercent) {
  const bool wasPaused = FPaused;
  // Without a suffix the value is a relative offset in seconds, with " 1" a percentage: 2.5 sends
  // "seek +2.50", and 50 with usePercent sends "seek +50.00 1".
  SendCommand("seek " + FormatReal(value) + (usePercent ? " 1" : ""));
  SendCommand("get_time_pos");
  // MPlayer resumes on a slave command that carries no pausing prefix, so a paused player has to
  // be paused again after the seek.
  if (wasPaused) SendCommand("pause");
  FPaused = wasPaused;
}

void TMPlayer::SendSeekAbsolute(double value) {
  const bool wasPaused = FPaused;
  // Mode 2 makes the value an absolute position in seconds.
  SendCommand("seek " + FormatReal(value) + " 2");
  SendCommand("get_time_pos");
  if (wasPaused) SendCommand("pause");
  FPaused = wasPaused;
}

void TMPlayer::SendFrameStep() {
  SendCommand("get_time_pos");
  SendCommand("frame_step");
  FTimeQueryTick = 0;
  FPaused = true;
}

void TMPlayer::SendGetTimePos() {
  SendCommand("get_time_pos");
  // The stamp marks when the position was asked for; TimePosition extrapolates from it.
  FTimeQueryTick = platform_.TickCount();
  // A zero stamp means "no extrapolation"; the tick count passes zero once in 49 days.
  if (FTimeQueryTick == 0) FTimeQueryTick = 1;
  // The command carries no pausing prefix and so resumes a paused player; the flag follows. The
  // same holds for the other senders that clear it.
  FPaused = false;
}

void TMPlayer::SendGetPercentPos() {
  SendCommand("get_percent_pos");
  FPaused = false;
}

void TMPlayer::SendGrabFrames() {
  SendCommand("grab_frames");
  FPaused = false;
}

void TMPlayer::SendMute(bool value) {
  SendCommand(std::string("mute ") + (value ? "1" : "0"));
  // The new state is read back instead of assumed, so FMute changes only when DoMute receives the
  // answer.
  SendGetProperty("mute");
  FPaused = false;
}

void TMPlayer::SendMuteToogle() {
  SendCommand("mute");
  SendGetProperty("mute");
  FPaused = false;
}

void TMPlayer::SendOsd(int32_t value) {
  const int32_t v = std::clamp(value, 0, 3);
  SendCommand("osd " + std::to_string(v));
  FOsdLevel = v;
  FPaused = false;
}

void TMPlayer::SendOsdToogle() {
  SendCommand("osd");
  // The level runs through 0 to 3 and wraps, so 3 is followed by 0. It is tracked locally, since
  // no query is sent.
  FOsdLevel = (FOsdLevel + 1) % 4;
  FPaused = false;
}

void TMPlayer::SendSpeedSet(double value) {
  SendCommand("speed_set " + FormatReal(value));
  SendGetProperty("speed");
  FPaused = false;
  // Compared in hundredths, the precision that is sent: 1.004 goes out as "+1.00" and so does not
  // count as changed.
  FSpeedChanged = RoundHalfEven(value * 100) != 100;
}

void TMPlayer::SendSpeedIncr(double value) {
  SendCommand("speed_incr " + FormatReal(value));
  SendGetProperty("speed");
  FPaused = false;
  // The resulting speed is not known yet, so a change is assumed until DoSpeed sets the flag from
  // the answer.
  FSpeedChanged = true;
}

void TMPlayer::SendSpeedMult(double value) {
  SendCommand("speed_mult " + FormatReal(value));
  SendGetProperty("speed");
  FPaused = false;
  FSpeedChanged = true;
}

void TMPlayer::SendAudioDelay(double value) { SendCommand("audio_delay " + FormatReal(value)); }

void TMPlayer::SendFrameDrop(int32_t value) {
  SendCommand("frame_drop " + std::to_string(value));
  SendGetProperty("framedropping");
  FPaused = false;
}

void TMPlayer::SendFrameDropToogle() {
  SendCommand("frame_drop");
  SendGetProperty("framedropping");
  FPaused = false;
}

void TMPlayer::BrightnessReset() {
  if (!BrightnessDefault()) SetBrightness(-85);
}
void TMPlayer::ContrastReset() {
  if (!ContrastDefault()) SetContrast(0);
}
void TMPlayer::SaturationReset() {
  if (!SaturationDefault()) SetSaturation(0);
}
void TMPlayer::ColorsReset() {
  BrightnessReset();
  ContrastReset();
  SaturationReset();
}

// ---------------------------------------------------------------------------------------
void TMPlayer::SetActive(bool v) {
  if (v == FActive) return;
  if (v) Open();
  else Close();
}

void TMPlayer::SetPaused(bool v) {
  if (v == FPaused) return;
  // A running player is toggled at once; otherwise the wish is only stored, and Open applies it.
  if (FActive) SendPause();
  else FPaused = v;
}

void TMPlayer::SetFullScreen(bool v) {
  if (v == FFullScreen) return;
  FFullScreen = v;
  if (FActive) DoFullScreen(v);
}

// This value and those of the setters below are used only when a run starts, so changing one
// during a run throws. Setting the current value again is accepted at any time.
void TMPlayer::SetMediaAddr(const std::string& v) {
  if (v == FMediaAddr) return;
  CheckNotActive();
  FMediaAddr = v;
}
void TMPlayer::SetMPlayerPath(const std::string& v) {
  if (v == FMPlayerPath) return;
  CheckNotActive();
  FMPlayerPath = v;
}
void TMPlayer::SetParams(const std::string& v) {
  if (v == FParams) return;
  CheckNotActive();
  FParams = v;
}
void TMPlayer::SetReIndex(bool v) {
  if (v == FReIndex) return;
  CheckNotActive();
  FReIndex = v;
}
void TMPlayer::SetAspect(TMPlayerAspect v) {
  if (v == FAspect) return;
  CheckNotActive();
  FAspect = v;
}
void TMPlayer::SetAudioOut(TMPlayerAudioOut v) {
  if (v == FAudioOut) return;
  CheckNotActive();
  FAudioOut = v;
}

void TMPlayer::SetVolume(double v) {
  if (v == FVolume) return;
  // The trailing 1 makes the volume absolute instead of a step. It is sent as a whole number, so
  // 42.5 goes out as 42.
  SendCommand("volume " + std::to_string(RoundHalfEven(v)) + " 1");
  if (FOsdLevel > 0) SendCommand("osd_show_property_text \"Volume:${volume}\"");
  SendGetProperty("volume");
  FPaused = false;
}

void TMPlayer::SetSpeed(double v) {
  if (v == FSpeed) return;
  SendSetProperty("speed", FormatReal(v));
  SendGetProperty("speed");
  FPaused = false;
}

void TMPlayer::SetAudioDelay(double v) {
  const double c = std::clamp(v, -10.0, 10.0);
  if (c == FAudioDelay) return;
  SendSetProperty("audio_delay", FormatReal(c));
  SendGetProperty("audio_delay");
  FPaused = false;
}

// Shared by the three picture controls; field is the mirror that belongs to name. The value is
// limited to -100..100 first, so 130 is sent as 100, or not at all if the field already holds 100.
void TMPlayer::SetColour(const char* name, int32_t v, int32_t& field) {
  const int32_t c = std::clamp(v, -100, 100);
  if (c == field) return;
  SendSetProperty(name, std::to_string(c));
  if (FOsdLevel > 0) SendCommand(std::string("osd_show_property_text ") + name + ":" + std::to_string(c));
  // Stored without waiting for an answer, but only after sending, so a refused command leaves the
  // old value in place.
  field = c;
  FPaused = false;
}

void TMPlayer::SetBrightness(int32_t v) { SetColour("brightness", v, FBrightness); }
void TMPlayer::SetContrast(int32_t v) { SetColour("contrast", v, FContrast); }
void TMPlayer::SetSaturation(int32_t v) { SetColour("saturation", v, FSaturation); }

void TMPlayer::SetMute(bool v) {
  if (v != FMute) SendMuteToogle();
}

void TMPlayer::SetOsdLevel(int32_t v) {
  if (v != FOsdLevel) SendOsd(v);
}

void TMPlayer::SetFrameDrop(TMPlayerFrameDrop v) {
  if (v == FFrameDrop) return;
  switch (v) {
    // These numbers are the ones DoInputLine maps back when the answer arrives; FFrameDrop itself
    // changes only then.
    case TMPlayerFrameDrop::mfdEnabled: SendFrameDrop(1); break;
    case TMPlayerFrameDrop::mfdHard: SendFrameDrop(2); break;
    case TMPlayerFrameDrop::mfdDisabled: SendFrameDrop(0); break;
  }
}

// Adds the playing time since the last query to the last reported position. With 10 s reported,
// 500 ms elapsed and speed 2, it returns 10 + 1000 / 1000 = 11.
double TMPlayer::TimePosition() {
  if (!FActive) return 0;
  double t = FTimePosition;
  if (FTimeQueryTick != 0) {
    // Unsigned subtraction stays correct when the tick count wraps between the two readings.
    const uint32_t elapsed = platform_.TickCount() - FTimeQueryTick;
    double factor = FSpeed;
    // Limits the assumed rate per frame-drop mode: at speed 8 with mfdEnabled the factor is 6, so
    // 500 ms adds 3 s. In mfdHard the full speed is used.
    if (FFrameDrop == TMPlayerFrameDrop::mfdEnabled) factor = std::min(factor, 6.0);
    else if (FFrameDrop == TMPlayerFrameDrop::mfdDisabled) factor = std::min(factor, 4.0);
    t += static_cast<double>(RoundHalfEven(elapsed * factor)) / 1000;
  }
  return t;
}

void TMPlayer::SetTimePosition(double v) {
  // Turned into a relative seek: at 30 s, a target of 45 sends "seek +15.00".
  if (FActive) SendSeek(v - TimePosition(), false);
}

void TMPlayer::SetPercentPosition(int32_t v) {
  if (!FActive) return;
  // Stops at 99, so a request never targets the very end. With a length of 200 s, 50 seeks to 100
  // s.
  const int32_t c = std::clamp(v, 0, 99);
  if (c != PercentPosition()) SetTimePosition(SecsLength() * c / 100);
}

// Returns 0 for an unknown length as well as for an inactive player, so callers must test it
// before dividing.
double TMPlayer::SecsLength() const {
  if (!FActive) return 0;
  const int i = FMediaPropList.IndexOf("LENGTH");
  if (i < 0) return 0;
  return ParseReal(FMediaPropList.GetPropValue(i)).value_or(0);
}

// ---------------------------------------------------------------------------------------
void TMPlayer::TimerTick() {
  std::string line;
  while (platform_.ExtractLine(line)) DoInputLine(line);
  // Cleared first, so a paused or inactive player, which gets no new query, is not extrapolated
  // from an old stamp.
  FTimeQueryTick = 0;
  if (FActive && !FPaused) {
    try {
      SendGetTimePos();
    } catch (const EMPlayerExeption&) {
      // The input pipe closed under a player that is ending: its end event follows.
    }
  }
  DoOnTimer();
}

bool TMPlayer::DialogChar(int ch) {
  if (FFullScreen && FActive && ch == 27) {
    SetFullScreen(false);
    return true;
  }
  return false;
}

namespace {

// The key matches the line's first characters, compared upper-cased.
bool HasKey(const std::string& line, const char* key) {
  // Only the line is upper-cased, so the key must be given in capitals or it will never match.
  const size_t n = std::char_traits<char>::length(key);
  return line.size() >= n && ToUpperAscii(line.substr(0, n)) == key;
}

// The trimmed text after the first "=" behind the key; nothing when absent or empty.
std::optional<std::string> AnswerValue(const std::string& line, size_t keyLength) {
  const std::string rest = line.substr(keyLength);
  const size_t eq = rest.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string v = Trim(rest.substr(eq + 1), " \t\r\n");
  if (v.empty()) return std::nullopt;
  return v;
}

std::optional<double> RealAnswer(const std::string& line, const char* key) {
  if (!HasKey(line, key)) return std::nullopt;
  const auto v = AnswerValue(line, std::char_traits<char>::length(key));
  return v ? ParseReal(*v) : std::nullopt;
}

}  // namespace

void TMPlayer::DoInputLine(const std::string& line) {
  // After a failed open the remaining output is ignored until the next Open clears the flag.
  if (FFailedOpen) return;
  // Recognised answers return at once and never reach the log; an answer whose value cannot be
  // read falls through and is logged like ordinary output.
  if (auto v = RealAnswer(line, "ANS_TIME_POSITION")) return DoTimePosition(*v);
  if (auto v = RealAnswer(line, "ANS_PERCENT_POSITION")) return DoPercentPosition(*v);
  if (HasKey(line, "ANS_MUTE")) {
    // 8 is the length of "ANS_MUTE", as 17 below is that of "ANS_FRAMEDROPPING"; each must change
    // with its key. Any value other than "no" counts as muted.
    if (auto v = AnswerValue(line, 8)) return DoMute(ToUpperAscii(*v) != "NO");
  }
  if (auto v = RealAnswer(line, "ANS_SPEED")) return DoSpeed(*v);
  if (HasKey(line, "ANS_FRAMEDROPPING")) {
    const auto v = AnswerValue(line, 17);
    if (v && v->size() == 1) {
      if (*v == "0") return DoFrameDrop(TMPlayerFrameDrop::mfdDisabled);
      if (*v == "1") return DoFrameDrop(TMPlayerFrameDrop::mfdEnabled);
      if (*v == "2") return DoFrameDrop(TMPlayerFrameDrop::mfdHard);
    }
  }
  if (auto v = RealAnswer(line, "ANS_VOLUME")) return DoVolume(*v);
  if (HasKey(line, "STARTING PLAYBACK")) return DoStartPlay();
  if (auto v = RealAnswer(line, "ANS_AUDIO_DELAY")) return DoAudioDelay(*v);

  platform_.LogAdd(line);
  // Runs before OnLogAdd, so a handler already sees the property this line brought.
  FMediaPropList.AddInputLine(line);
  Fire(OnLogAdd);
  if (Trim(line, " \t\r\n").compare(0, 14, "Failed to open") == 0) DoFailedOpen();
}

void TMPlayer::DoAudioDelay(double x) {
  FAudioDelay = x;
  if (FOsdLevel > 0) SendCommand("osd_show_property_text AudioDelay:" + FormatReal(x));
  Fire(OnChangeAudioDelay);
}

void TMPlayer::DoVolume(double x) {
  FVolume = x;
  if (FOsdLevel > 0) SendCommand("osd_show_property_text volume:" + FormatReal(x));
  Fire(OnChangeVolume);
}

void TMPlayer::DoSpeed(double x) {
  FSpeed = x;
  // ParseReal has rounded x to hundredths, so a speed of one arrives as exactly 1.0 and the direct
  // comparison holds.
  FSpeedChanged = x != 1.0;
  Fire(OnChangeSpeed);
}

void TMPlayer::DoFrameDrop(TMPlayerFrameDrop mode) {
  FFrameDrop = mode;
  Fire(OnChangeFrameDrop);
}

void TMPlayer::DoMute(bool flag) { FMute = flag; }

void TMPlayer::DoFailedOpen() {
  // Set before the event, so the handler can already query FailedOpen().
  FFailedOpen = true;
  Fire(OnFailedOpen);
}

void TMPlayer::DoStartPlay() { Fire(OnStartPlay); }
void TMPlayer::DoProgress() { Fire(OnProgress); }
void TMPlayer::DoOnTimer() { Fire(OnTimer); }

void TMPlayer::DoChangeProp(int index) {
  // The platform's view is refreshed before the owner's handler runs; index is -1 when the list
  // was cleared.
  platform_.UpdateProps(FMediaPropList);
  if (OnChangeProp) OnChangeProp(index);
}

void TMPlayer::DoPercentPosition(double x) {
  // An exception from a progress handler is dropped here, so it cannot break off the tick's loop
  // over the remaining lines.
  try {
    FProgressPosition = static_cast<int32_t>(RoundHalfEven(x));
    DoProgress();
  } catch (...) {
  }
}

void TMPlayer::DoTimePosition(double t) {
  FTimePosition = t;
  const double len = SecsLength();
  // 30 s of 120 s gives 25. An unknown length counts as 0 percent, which avoids the division.
  const int32_t pct = len != 0 ? static_cast<int32_t>(RoundHalfEven(t * 100 / len)) : 0;
  // OnProgress fires only when the whole percentage moves, not for each position answer.
  if (pct != FProgressPosition) {
    FProgressPosition = pct;
    try {
      DoProgress();
    } catch (...) {
    }
  }
}

void TMPlayer::DoPlayEnd() {
  ResetRunState();
  FSpeedChanged = false;
  // Raises DoChangeProp(-1) if there were entries, so property listeners are told before OnPlayEnd
  // fires.
  FMediaPropList.Clear();
  Fire(OnPlayEnd);
  platform_.RepaintPanel();
  // Leaves full screen on the platform but keeps FFullScreen set, so the next Open enters it
  // again.
  if (FFullScreen) DoFullScreen(false);
}

void TMPlayer::DoFullScreen(bool on) { platform_.ApplyFullScreen(on); }

}  // namespace krv
