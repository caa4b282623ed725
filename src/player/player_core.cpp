/*
 * Holds the player's settings and turns each parsed command into a change of those settings plus
 * an Effects value for the caller to carry out. Execute is the entry point: it takes the playback
 * position and pause state from the caller, since neither is stored here, and hands set_property,
 * get_property and OSD text on to the property methods. Volume and speed go through one setter
 * each, so commands and properties share the same limits. Answers are collected as lines in
 * Effects rather than printed.
 */
#include "player/player_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/strings.hpp"

namespace krv::player {
namespace {

// snprintf stops at the end of buf, so a very large value is cut short instead of running past it.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Accepts fractions and rounds halves away from zero: with limits -100 and 100, "12.5" gives 13
// and "250" gives 100. Text that is not a number gives nothing, so callers can tell a bad value
// from one that is out of range.
std::optional<int> ClampedInt(const std::string& text, int lo, int hi) {
  auto v = ParseNumber(text);
  if (!v) return std::nullopt;
  // Clamped before the conversion: a value beyond the int range must land on the nearer end.
  return static_cast<int>(std::lround(std::clamp(*v, static_cast<double>(lo), static_cast<double>(hi))));
}

}  // namespace

PlayerCore::PlayerCore(double length, std::string fileName, PlayerSettings initial)
    : length_(length), fileName_(std::move(fileName)), s_(initial) {}

std::string PlayerCore::TimePositionAnswer(double seconds) { return "ANS_TIME_POSITION=" + Fixed(seconds, 1); }

// The cast drops the fraction, so 59.9 s of 60 s is 99, not 100. A length of 0 means unknown and
// answers 0, which also avoids the division.
std::string PlayerCore::PercentPositionAnswer(double seconds, double length) {
  const int pct = length > 0 ? std::clamp(static_cast<int>(seconds * 100.0 / length), 0, 100) : 0;
  return "ANS_PERCENT_POSITION=" + std::to_string(pct);
}

void PlayerCore::SetVolume(double v) { s_.volume = std::clamp(v, 0.0, 100.0); }

// Compares after clamping, so the sound is restarted only for a real change: at speed 100,
// doubling gives 200, clamps back to 100 and leaves speedChanged unset.
void PlayerCore::SetSpeed(double v, Effects* e) {
  v = std::clamp(v, 0.01, 100.0);
  if (v != s_.speed) {
    s_.speed = v;
    e->speedChanged = true;
  }
}

// Covers more names than SetProperty: time_pos, percent_pos, length, pause and filename can be
// read but not set. Execute relies on that difference to choose its error answer, so a new
// property must be added here even if its main use is setting.
std::optional<std::string> PlayerCore::PropertyText(const std::string& name, const PlaybackState& now) const {
  if (name == "volume") return Fixed(s_.volume, 6);
  if (name == "speed") return Fixed(s_.speed, 2);
  if (name == "mute") return std::string(s_.mute ? "yes" : "no");
  if (name == "framedropping") return std::to_string(static_cast<int>(s_.frameDrop));
  if (name == "audio_delay") return Fixed(s_.audioDelay, 6);
  if (name == "brightness") return std::to_string(s_.brightness);
  if (name == "contrast") return std::to_string(s_.contrast);
  if (name == "saturation") return std::to_string(s_.saturation);
  if (name == "osdlevel") return std::to_string(s_.osdLevel);
  if (name == "time_pos") return Fixed(now.position, 2);
  if (name == "percent_pos")
    return std::to_string(length_ > 0 ? std::clamp(static_cast<int>(now.position * 100 / length_), 0, 100) : 0);
  if (name == "length") return Fixed(length_, 2);
  if (name == "pause") return std::string(now.paused ? "yes" : "no");
  if (name == "filename") return fileName_;
  return std::nullopt;
}

// Copies plain text and replacements in one pass from left to right. With the position at 12.5,
// "at ${time_pos}s" becomes "at 12.50s". Replacement text is not scanned again, so a file name
// containing "${" is shown as it stands.
std::string PlayerCore::ExpandProperties(const std::string& text, const PlaybackState& now) const {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find("${", i);
    const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
    // Reached both when no "${" is left and when the last one has no closing brace; either way the
    // rest is copied unchanged.
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    auto v = PropertyText(text.substr(open + 2, close - open - 2), now);
    // An unknown name, including the empty one in "${}", leaves a visible marker instead of
    // failing the whole text.
    out += v ? *v : "(unavailable)";
    i = close + 1;
  }
  return out;
}

// Each branch validates before it stores, so a false return leaves the settings as they were.
// Out-of-range numbers are clamped for volume, speed, audio_delay and the colours, but refused for
// framedropping and osdlevel, where the number selects a mode.
bool PlayerCore::SetProperty(const std::string& name, const std::string& value, Effects* e) {
  if (name == "volume") {
    auto v = ParseNumber(value);
    if (!v) return false;
    SetVolume(*v);
  } else if (name == "speed") {
    auto v = ParseNumber(value);
    if (!v || *v <= 0) return false;
    SetSpeed(*v, e);
  } else if (name == "mute") {
    const std::string t = ToLowerAscii(value);
    if (t == "1" || t == "yes") s_.mute = true;
    else if (t == "0" || t == "no") s_.mute = false;
    else return false;
  } else if (name == "framedropping") {
    auto v = ParseInteger(value);
    if (!v || *v < 0 || *v > 2) return false;
    s_.frameDrop = static_cast<FrameDropMode>(*v);
  } else if (name == "audio_delay") {
    auto v = ParseNumber(value);
    if (!v) return false;
    s_.audioDelay = std::clamp(*v, -100.0, 100.0);
  } else if (name == "brightness" || name == "contrast" || name == "saturation") {
    auto v = ClampedInt(value, -100, 100);
    if (!v) return false;
    int& field = name == "brightness" ? s_.brightness : name == "contrast" ? s_.contrast : s_.saturation;
    // Must be compared before the store below; setting the value already in use then does not
    // restart the picture.
    if (field != *v) e->coloursChanged = true;
    field = *v;
  } else if (name == "osdlevel") {
    auto v = ParseInteger(value);
    if (!v || *v < 0 || *v > 3) return false;
    s_.osdLevel = *v;
  } else {
    return false;
  }
  return true;
}

// Changes to the settings take hold here at once, while pausing, seeking, drawing and quitting are
// only requested through the returned Effects.
Effects PlayerCore::Execute(const Command& c, const PlaybackState& now) {
  Effects e;
  // A command resumes a paused player, as the controller expects (it marks itself unpaused
  // after them); pause toggles, frame_step stays paused, and queries and the OSD text leave
  // the state alone so that asking where a paused player is does not start it.
  switch (c.kind) {
    case CommandKind::Pause:
      e.pause = PauseEffect::Toggle;
      break;
    case CommandKind::FrameStep:
      e.pause = PauseEffect::Step;
      break;
    case CommandKind::GetTimePos:
      e.output.push_back(TimePositionAnswer(now.position));
      break;
    case CommandKind::GetPercentPos:
      e.output.push_back(PercentPositionAnswer(now.position, length_));
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::Seek: {
      double target = now.position;
      switch (static_cast<SeekType>(c.integer < 0 ? 0 : c.integer)) {
        case SeekType::Relative: target = now.position + c.value; break;
        // Scales by the length: 50 percent of 200 s is 100 s. With an unknown length of 0 the
        // target is the start.
        case SeekType::Percent: target = length_ * c.value / 100.0; break;
        case SeekType::Absolute: target = c.value; break;
      }
      target = std::max(0.0, target);
      // The upper limit applies only when the length is known; otherwise a length of 0 would pull
      // each seek back to the start. With a length of 100, seeking +10 from 95 lands on 100.
      if (length_ > 0) target = std::min(target, length_);
      e.seekTo = target;
      e.pause = PauseEffect::Resume;
      break;
    }
    case CommandKind::GetProperty: {
      auto v = PropertyText(c.name, now);
      e.output.push_back(v ? "ANS_" + c.name + "=" + *v : "ANS_ERROR=PROPERTY_UNKNOWN");
      break;
    }
    case CommandKind::SetProperty: {
      // A refused value changes nothing; the previous value stays.
      if (!SetProperty(c.name, c.text, &e)) {
        e.coloursChanged = false;
        e.speedChanged = false;
        // A name that can be read but was refused is an error in the value or a read-only
        // property; a name that cannot be read either is unknown.
        e.output.push_back(PropertyText(c.name, now) ? "ANS_ERROR=PROPERTY_ERROR" : "ANS_ERROR=PROPERTY_UNKNOWN");
        break;
      }
      e.pause = PauseEffect::Resume;
      break;
    }
    case CommandKind::Volume:
      // The relative sum may leave the range, as 90 + 20 does; SetVolume brings it back to 100.
      SetVolume(c.absolute ? c.value : s_.volume + c.value);
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::Mute:
      // A negative integer stands for a missing argument and toggles; 0 and 1 set the state
      // directly.
      s_.mute = c.integer < 0 ? !s_.mute : c.integer != 0;
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::SpeedSet:
      SetSpeed(c.value, &e);
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::SpeedIncr:
      // A large negative step can take the sum below zero; SetSpeed then holds it at 0.01.
      SetSpeed(s_.speed + c.value, &e);
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::SpeedMult:
      SetSpeed(s_.speed * c.value, &e);
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::AudioDelay:
      s_.audioDelay = std::clamp(c.absolute ? c.value : s_.audioDelay + c.value, -100.0, 100.0);
      break;
    case CommandKind::FrameDrop:
      // Without an argument the mode cycles 0, 1, 2, 0. The direct cast relies on ParseCommand
      // having limited the argument to 0..2.
      s_.frameDrop = c.integer < 0 ? static_cast<FrameDropMode>((static_cast<int>(s_.frameDrop) + 1) % 3)
                                   : static_cast<FrameDropMode>(c.integer);
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::Osd:
      // Cycles through the four levels, so 3 wraps to 0.
      s_.osdLevel = c.integer < 0 ? (s_.osdLevel + 1) % 4 : c.integer;
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::OsdShowPropertyText:
      // The text appears only if the current OSD level reaches the level the command asks for; a
      // duration of 0 shows nothing.
      if (s_.osdLevel >= c.level && c.durationMs > 0) {
        e.osdText = ExpandProperties(c.text, now);
        e.osdMs = c.durationMs;
      }
      break;
    case CommandKind::GrabFrames:
      e.pause = PauseEffect::Resume;
      break;
    case CommandKind::Quit:
      e.quit = true;
      e.exitCode = c.integer < 0 ? 0 : c.integer;
      break;
  }
  return e;
}

// The empty first string puts a blank line before the exit message.
std::vector<std::string> ExitLines(bool endOfFile) {
  if (endOfFile) return {"", "Exiting... (End of file)", "ID_EXIT=EOF"};
  return {"", "Exiting... (Quit)", "ID_EXIT=QUIT"};
}

}  // namespace krv::player
