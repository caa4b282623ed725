#pragma once
// The slave protocol the editor speaks: one command per LF-terminated line on standard input.
#include <optional>
#include <string>
#include <string_view>

namespace krv::player {

enum class CommandKind {
  Pause,
  Seek,
  FrameStep,
  GetTimePos,
  GetPercentPos,
  GetProperty,
  SetProperty,
  Volume,
  Mute,
  SpeedSet,
  SpeedIncr,
  SpeedMult,
  AudioDelay,
  FrameDrop,
  Osd,
  OsdShowPropertyText,
  GrabFrames,
  Quit,
};

enum class SeekType { Relative = 0, Percent = 1, Absolute = 2 };

struct Command {
  CommandKind kind = CommandKind::Pause;
  double value = 0;        // seek target, volume, speed, delay
  int integer = -1;        // seek type, frame-drop mode, OSD level, mute flag, quit code; -1: not given
  bool absolute = false;   // volume / audio_delay: set instead of add
  std::string name;        // property name
  std::string text;        // property value (set_property) or OSD text
  int durationMs = 1000;   // osd_show_property_text
  int level = 0;           // osd_show_property_text: lowest OSD level that shows it
};

// A parsed command, or nothing with `error` set for an unknown command or a bad argument.
std::optional<Command> ParseCommand(std::string_view line, std::string* error = nullptr);

// Strict numbers: the whole token must convert ("." separator), finite.
std::optional<double> ParseNumber(std::string_view token);
std::optional<int> ParseInteger(std::string_view token);

}  // namespace krv::player
