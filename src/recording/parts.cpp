/*
 * Derives the names of a recording's side files from its final path, writes and reads back the
 * part list, and judges whether a join worked. The functions keep no state and touch no disk: the
 * caller stores the list text and runs the command. PartListText and ParsePartList mirror each
 * other, so a change to the format has to be made in both. During a join, output lines go through
 * ReadJoinOutput into one JoinReport; JoinSucceeded judges it once the process has ended, while
 * JoinedFileComplete checks the ends read from the file itself.
 */
#include "recording/parts.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace krv {
namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size check comes first because the subtraction would wrap for a string shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "C:\V.1\clip" is returned unchanged.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string BareName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PartFilePath(const std::string& finalPath, int index) {
  return WithoutExtension(finalPath) + ".part" + std::to_string(index) + ".mp4";
}

std::optional<int> OwnPartIndex(const std::string& finalPath, const std::string& bareName) {
  const std::string prefix = BareName(WithoutExtension(finalPath)) + ".part";
  const std::string suffix = ".mp4";
  // "<=" demands at least one character between prefix and suffix, so digits[0] below exists:
  // "Video_1.part.mp4" is refused here.
  if (bareName.size() <= prefix.size() + suffix.size() || bareName.compare(0, prefix.size(), prefix) != 0 ||
      !EndsWith(bareName, suffix))
    return std::nullopt;
  const std::string digits = bareName.substr(prefix.size(), bareName.size() - prefix.size() - suffix.size());
  // Six digits always fit stoi's int. A leading zero is refused because PartFilePath never writes
  // one, so "part02" does not pass for part 2.
  if (digits.size() > 6 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(digits);
}

std::string JoiningPath(const std::string& finalPath) { return WithoutExtension(finalPath) + ".joining.mp4"; }

std::string PartListPath(const std::string& finalPath) { return WithoutExtension(finalPath) + kPartListSuffix; }

std::optional<std::string> FinalPathOfPartList(const std::string& listPath) {
  const std::string suffix = kPartListSuffix;
  // A bare suffix is refused so that stem.back() below has a character to read.
  if (!EndsWith(listPath, suffix) || listPath.size() == suffix.size()) return std::nullopt;
  const std::string stem = listPath.substr(0, listPath.size() - suffix.size());
  if (stem.back() == '\\' || stem.back() == '/') return std::nullopt;
  return stem + ".mp4";
}

std::string PartListText(const std::vector<RecordedPart>& parts) {
  std::string text = "ffconcat version 1.0\n";
  for (const auto& part : parts) {
    // Inside single quotes every character is literal; a quote closes, is escaped, reopens.
    std::string quoted = "'";
    for (char c : BareName(part.path)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += "file " + quoted + "'\n";
    if (part.end) {
      char buf[40];
      // Six decimals keep microseconds; ParsePartList refuses ends below that step or above 1e7
      // seconds.
      std::snprintf(buf, sizeof buf, "outpoint %.6f\n", *part.end);
      text += buf;
    }
  }
  return text;
}

std::string PartListText(const std::vector<std::string>& partPaths) {
  std::vector<RecordedPart> parts;
  for (const auto& path : partPaths) parts.push_back({path, std::nullopt});
  return PartListText(parts);
}

// One unknown line rejects the whole text, while blank lines and CRLF endings are tolerated.
std::optional<std::vector<RecordedPart>> ParsePartList(const std::string& text) {
  std::vector<RecordedPart> parts;
  size_t pos = 0;
  bool header = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line == "ffconcat version 1.0") {
      header = true;
      continue;
    }
    if (line.rfind("outpoint ", 0) == 0) {
      // Only as we write it: a plain number of seconds after its part.
      const std::string value = line.substr(9);
      char* stop = nullptr;
      const double seconds = std::strtod(value.c_str(), &stop);
      // An end needs a part before it that has none yet. The negated comparison also turns away
      // NaN, which "seconds < 1e-6" would let through.
      if (parts.empty() || parts.back().end || value.empty() || *stop != '\0' || !(seconds >= 1e-6) ||
          seconds > 1e7)
        return std::nullopt;
      parts.back().end = seconds;
      continue;
    }
    if (line.rfind("file ", 0) != 0) return std::nullopt;
    // Quoted runs and escaped characters, as the list was written.
    std::string name;
    bool quoted = false;
    // Undoes the quoting of PartListText: 'it'\''s' closes after "it", takes the escaped quote,
    // reopens for "s" and gives "it's".
    for (size_t i = 5; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '\'') quoted = false;
        else name += c;
      } else if (c == '\'') {
        quoted = true;
      } else if (c == '\\' && i + 1 < line.size()) {
        name += line[++i];
      } else {
        name += c;
      }
    }
    // A separator would let the list point outside its own folder. This also catches a lone
    // backslash at the end of a line, which the loop keeps as a character.
    if (quoted || name.empty() || name.find_first_of("\\/") != std::string::npos) return std::nullopt;
    parts.push_back({name, std::nullopt});
  }
  if (!header || parts.empty()) return std::nullopt;
  return parts;
}

std::string JoinCommandLine(const std::string& encoderPath, const std::string& listPath, const std::string& outputPath) {
  // "-y" overwrites a leftover output instead of asking, and "-map 0" takes every stream where the
  // default would pick one of each type.
  return "\"" + encoderPath + "\" -y -f concat -safe 0 -i \"" + listPath + "\" -map 0 -c copy \"" + outputPath + "\"";
}

std::string ElapsedText(double seconds) {
  // Negative values and NaN count as 0 and fractions are cut: 3661.9 gives "01:01:01". Hours may
  // grow past two digits.
  const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::optional<double> ParseEncoderTime(const std::string& text) {
  int h = 0, m = 0;
  double s = 0;
  char tail = 0;
  // The extra %c detects trailing text: "01:02:03.5" converts three fields and gives 3723.5, while
  // "01:02:03.5x" converts four and is refused.
  if (std::sscanf(text.c_str(), "%d:%d:%lf%c", &h, &m, &s, &tail) != 3) return std::nullopt;
  if (h < 0 || m < 0 || m > 59 || s < 0 || s >= 60) return std::nullopt;
  return h * 3600.0 + m * 60.0 + s;
}

void ReadJoinOutput(const std::string& line, JoinReport& report) {
  // "    Stream #0:1 -> #0:1 (copy)"
  const size_t arrow = line.find("-> #0:");
  if (arrow != std::string::npos && line.find("(copy)", arrow) != std::string::npos) {
    int stream = -1;
    // 6 is the length of "-> #0:". Repeated stream numbers are skipped because JoinSucceeded
    // compares the count.
    if (std::sscanf(line.c_str() + arrow + 6, "%d", &stream) == 1 && stream >= 0 &&
        std::find(report.copiedStreams.begin(), report.copiedStreams.end(), stream) == report.copiedStreams.end())
      report.copiedStreams.push_back(stream);
  }
  const size_t t = line.find("time=");
  if (t != std::string::npos) {
    const size_t end = line.find(' ', t);
    // Text that is not a time, such as "N/A", leaves the last good value in place.
    if (const auto v = ParseEncoderTime(line.substr(t + 5, end == std::string::npos ? std::string::npos : end - t - 5)))
      report.seconds = *v;
  }
}

bool JoinedFileComplete(std::optional<double> videoEnd, std::optional<double> audioEnd, bool withSound,
                        double recordedSeconds) {
  // A missing end fails, and the bounds are exclusive: for 60 s recorded, 60.9 passes and 61.0
  // does not.
  const auto near = [&](std::optional<double> end) {
    return end && *end - recordedSeconds > -1.0 && *end - recordedSeconds < 1.0;
  };
  return near(videoEnd) && (!withSound || near(audioEnd));
}

bool JoinSucceeded(uint32_t exitCode, const JoinReport& report, int expectedStreams, double recordedSeconds) {
  // The count must match exactly, so a join that dropped the sound (1 of 2 streams) fails even
  // with exit code 0.
  if (exitCode != 0 || static_cast<int>(report.copiedStreams.size()) != expectedStreams) return false;
  const double diff = report.seconds - recordedSeconds;
  return diff > -1.0 && diff < 1.0;
}

}  // namespace krv
