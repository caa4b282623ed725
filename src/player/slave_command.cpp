/*
 * Turns one line of slave protocol text into a Command, or into nothing plus an error text.
 * ParseCommand trims the line, finds its first word in the command table, splits the rest into
 * arguments, checks their number and then converts them as the command requires. It checks syntax
 * and small ranges only; PlayerCore applies the limits that depend on the settings. The two number
 * parsers also serve property values and command line options.
 */
#include "player/slave_command.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace krv::player {
namespace {

// Splits arguments at blanks; a double-quoted argument may hold blanks ("\"" escapes a quote).
std::optional<std::vector<std::string>> SplitArgs(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    // A quote is special only at the start of an argument; inside an unquoted one it is an
    // ordinary character. An empty pair of quotes yields an empty argument, which still counts.
    if (s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        // Only an escaped quote or backslash loses its backslash; before any other character it is
        // kept, so a path like "C:\dir" survives.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
          arg += s[i + 1];
          i += 2;
        } else if (s[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          arg += s[i++];
        }
      }
      // The only failure: the text ended inside quotes.
      if (!closed) return std::nullopt;
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') arg += s[i++];
    }
    out.push_back(std::move(arg));
  }
  return out;
}

// One row per command word, with the inclusive range of its argument count.
struct Spec {
  const char* name;
  CommandKind kind;
  size_t minArgs, maxArgs;
};

// ParseCommand trusts these counts: where minArgs is at least 1, its switch reads the first
// argument without checking. Lowering a minimum therefore needs a check in the matching case.
constexpr Spec kCommands[] = {
    {"pause", CommandKind::Pause, 0, 0},
    {"seek", CommandKind::Seek, 1, 2},
    {"frame_step", CommandKind::FrameStep, 0, 0},
    {"get_time_pos", CommandKind::GetTimePos, 0, 0},
    {"get_percent_pos", CommandKind::GetPercentPos, 0, 0},
    {"get_property", CommandKind::GetProperty, 1, 1},
    {"set_property", CommandKind::SetProperty, 2, 2},
    {"volume", CommandKind::Volume, 1, 2},
    {"mute", CommandKind::Mute, 0, 1},
    {"speed_set", CommandKind::SpeedSet, 1, 1},
    {"speed_incr", CommandKind::SpeedIncr, 1, 1},
    {"speed_mult", CommandKind::SpeedMult, 1, 1},
    {"audio_delay", CommandKind::AudioDelay, 1, 2},
    {"frame_drop", CommandKind::FrameDrop, 0, 1},
    {"osd", CommandKind::Osd, 0, 1},
    {"osd_show_property_text", CommandKind::OsdShowPropertyText, 1, 3},
    {"grab_frames", CommandKind::GrabFrames, 0, 0},
    {"quit", CommandKind::Quit, 0, 1},
};

// Lets a caller pass a null error when it does not want the text.
std::optional<Command> Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return std::nullopt;
}

}  // namespace

// Accepts a decimal number, optionally signed or with an exponent, and only if the whole token is
// used: "1.5" and "-2e3" pass, "1-2" does not.
std::optional<double> ParseNumber(std::string_view token) {
  if (token.empty() || token.size() > 64) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise.
  std::string t(token);
  // strtod would take hex, inf and nan, which no command means.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
      return std::nullopt;
  // strtod sets errno only on failure, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Takes digits with an optional sign and nothing else: "+5" is 5, while "1.0", a lone sign and
// blanks are refused.
std::optional<int> ParseInteger(std::string_view token) {
  if (token.empty() || token.size() > 10) return std::nullopt;
  size_t i = (token[0] == '-' || token[0] == '+') ? 1 : 0;
  if (i == token.size()) return std::nullopt;
  long v = 0;
  for (size_t k = i; k < token.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(token[k]))) return std::nullopt;
    v = v * 10 + (token[k] - '0');
  }
  if (v > 0x7FFFFFFFL) return std::nullopt;
  return static_cast<int>(token[0] == '-' ? -v : v);
}

// On success the error text is left untouched, so callers must go by the returned value. An empty
// line fails as an unknown command with an empty name.
std::optional<Command> ParseCommand(std::string_view line, std::string* error) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const size_t sp = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, sp);
  const Spec* spec = nullptr;
  for (const auto& s : kCommands)
    if (word == s.name) spec = &s;
  if (!spec) return Fail(error, "Command '" + std::string(word) + "' is unknown.");
  // Without a blank, sp is npos and substr would throw, so a bare word gets an empty argument
  // text.
  auto args = SplitArgs(sp == std::string_view::npos ? std::string_view{} : line.substr(sp));
  if (!args) return Fail(error, "Command '" + std::string(word) + "': unbalanced quotes.");
  // Must come before the switch, which indexes the arguments on the strength of this check.
  if (args->size() < spec->minArgs || args->size() > spec->maxArgs)
    return Fail(error, "Command '" + std::string(word) + "': wrong number of arguments.");
  const auto& a = *args;
  const std::string bad = "Command '" + std::string(word) + "': bad argument.";

  Command c;
  c.kind = spec->kind;
  auto number = [&](size_t i) { return ParseNumber(a[i]); };
  // Limits are inclusive; a value outside them is refused, not clamped.
  auto integer = [&](size_t i, int lo, int hi) -> std::optional<int> {
    auto v = ParseInteger(a[i]);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
  };

  switch (spec->kind) {
    case CommandKind::Seek: {
      auto v = number(0);
      if (!v) return Fail(error, bad);
      c.value = *v;
      // Type 0 applies when the second argument is missing.
      c.integer = 0;
      if (a.size() > 1) {
        auto t = integer(1, 0, 2);
        if (!t) return Fail(error, bad);
        c.integer = *t;
      }
      break;
    }
    case CommandKind::GetProperty:
      c.name = a[0];
      break;
    case CommandKind::SetProperty:
      c.name = a[0];
      c.text = a[1];
      break;
    case CommandKind::Volume:
    case CommandKind::AudioDelay: {
      auto v = number(0);
      if (!v) return Fail(error, bad);
      c.value = *v;
      if (a.size() > 1) {
        auto abs = ParseInteger(a[1]);
        if (!abs) return Fail(error, bad);
        // Any nonzero second argument makes the value absolute: "volume 50 1" sets 50, whereas
        // "volume 50 0" adds 50.
        c.absolute = *abs != 0;
      }
      break;
    }
    case CommandKind::SpeedSet:
    case CommandKind::SpeedMult: {
      auto v = number(0);
      // Zero or a negative makes no sense as a speed or factor, but speed_incr below accepts
      // negatives to slow down.
      if (!v || *v <= 0) return Fail(error, bad);
      c.value = *v;
      break;
    }
    case CommandKind::SpeedIncr: {
      auto v = number(0);
      if (!v) return Fail(error, bad);
      c.value = *v;
      break;
    }
    case CommandKind::Mute:
    case CommandKind::FrameDrop:
    case CommandKind::Osd: {
      // Without an argument the integer keeps its initial value; PlayerCore toggles or cycles when
      // it is negative.
      if (a.empty()) break;
      // The upper limits match what PlayerCore stores: on or off for mute, modes 0..2 for
      // frame_drop and levels 0..3 for osd. It uses the number without another check, so both
      // sides must change together.
      const int hi = spec->kind == CommandKind::Mute ? 1 : spec->kind == CommandKind::FrameDrop ? 2 : 3;
      auto v = integer(0, 0, hi);
      if (!v) return Fail(error, bad);
      c.integer = *v;
      break;
    }
    case CommandKind::OsdShowPropertyText: {
      c.text = a[0];
      if (a.size() > 1) {
        // The duration is in milliseconds, at most 600000, which is ten minutes.
        auto d = integer(1, 0, 600000);
        if (!d) return Fail(error, bad);
        c.durationMs = *d;
      }
      if (a.size() > 2) {
        auto l = integer(2, 0, 3);
        if (!l) return Fail(error, bad);
        c.level = *l;
      }
      break;
    }
    case CommandKind::Quit:
      c.integer = 0;
      if (!a.empty()) {
        auto v = integer(0, 0, 255);
        if (!v) return Fail(error, bad);
        c.integer = *v;
      }
      break;
    // The remaining commands take no arguments, so the kind alone is enough.
    default:
      break;
  }
  return c;
}

}  // namespace krv::player
