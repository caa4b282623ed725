#pragma once
// The player's state as the slave protocol sees it, and what each command does to it. The
// Windows shell carries out the effects (restart decoding, pause the sound, draw the OSD).
#include <optional>
#include <string>
#include <vector>

#include "player/slave_command.hpp"

namespace krv::player {

enum class FrameDropMode { Disabled = 0, Enabled = 1, Hard = 2 };

struct PlayerSettings {
  double volume = 100.0;  // 0..100, applied to the samples
  bool mute = false;
  double speed = 1.0;     // 0.01..100
  FrameDropMode frameDrop = FrameDropMode::Disabled;
  double audioDelay = 0;  // seconds, -100..100; positive plays the sound later
  int brightness = 0, contrast = 0, saturation = 0;  // -100..100
  int osdLevel = 1;       // 0..3
};

// What a command asks of the shell besides the printed answers.
enum class PauseEffect { Keep, Toggle, Resume, Step };

struct Effects {
  std::vector<std::string> output;       // lines to print (answers)
  std::optional<double> seekTo;          // restart decoding at this media time
  PauseEffect pause = PauseEffect::Keep;
  bool speedChanged = false;             // sound restarts with the new tempo
  bool coloursChanged = false;           // picture restarts with the new adjustment
  bool quit = false;
  int exitCode = 0;
  std::optional<std::string> osdText;    // shown over the picture for osdMs
  int osdMs = 0;
};

// Where playback is when a command arrives.
struct PlaybackState {
  double position = 0;
  bool paused = false;
};

class PlayerCore {
 public:
  PlayerCore(double length, std::string fileName, PlayerSettings initial = {});

  Effects Execute(const Command& c, const PlaybackState& now);
  const PlayerSettings& Settings() const { return s_; }
  double Length() const { return length_; }

  // The text of a property as get_property prints it; nothing for an unknown name.
  std::optional<std::string> PropertyText(const std::string& name, const PlaybackState& now) const;
  // Replaces each "${name}" by the property's text.
  std::string ExpandProperties(const std::string& text, const PlaybackState& now) const;

  static std::string TimePositionAnswer(double seconds);
  static std::string PercentPositionAnswer(double seconds, double length);

 private:
  bool SetProperty(const std::string& name, const std::string& value, Effects* e);
  void SetVolume(double v);
  void SetSpeed(double v, Effects* e);

  double length_;
  std::string fileName_;
  PlayerSettings s_;
};

// Lines the player prints at the end of a run.
std::vector<std::string> ExitLines(bool endOfFile);

}  // namespace krv::player
