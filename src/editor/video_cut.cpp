/*
 * Turns two times of day into a cut range in whole seconds, checks it, picks a free output name
 * and builds the encoder's command line. Further functions filter the encoder's output for the log
 * and the progress display, and judge how the run ended. Nothing here touches files or processes;
 * CutOutputName asks its callback whether a name is taken.
 */
#include "editor/video_cut.hpp"

#include <cmath>

#include "editor/mplayer.hpp"
#include "platform/strings.hpp"

namespace krv {

TimeOfDaySecs SecsToTime(double seconds) {
  // Must come before the rounding, as NaN and infinity have no integer value. 3725.4 becomes 3725
  // and so 1:02:05, while 86399.6 rounds to a full day and gives the default value.
  if (!std::isfinite(seconds)) return {};
  const int64_t s = RoundHalfEven(seconds);
  if (s < 0 || s >= 24 * 3600) return {};
  return {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

CutRange MakeCutRange(const TimeOfDaySecs& start, const TimeOfDaySecs& end) {
  CutRange r;
  r.CutStartSecs = start.Seconds();
  r.CutEndSecs = end.Seconds();
  // May be zero or negative; CheckCutRange tells these cases apart.
  r.CutDurationSecs = r.CutEndSecs - r.CutStartSecs;
  // As a fraction of a day: 43200 seconds give 0.5.
  r.CutDuration = static_cast<double>(r.CutDurationSecs) / 86400.0;
  return r;
}

bool RangeReachesEnd(const CutRange& r, double mediaLength) {
  // The length is rounded as in SecsToTime, so an end of 90 reaches the end of a 90.4 second
  // video.
  return mediaLength > 0 && r.CutDurationSecs > 0 && r.CutEndSecs >= SecsToTime(mediaLength).Seconds();
}

CutRangeProblem CheckCutRange(const CutRange& r) {
  if (r.CutDurationSecs == 0) return CutRangeProblem::Empty;
  if (r.CutDurationSecs < 0) return CutRangeProblem::Reversed;
  return CutRangeProblem::None;
}

namespace {

size_t NameStart(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? 0 : sep + 1;
}

}  // namespace

std::string FileExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder, so "a.b\clip" has no extension.
  if (dot == std::string::npos || dot < NameStart(path)) return {};
  return path.substr(dot);
}

// For clip.mp4 tries clip_edit.mp4, then clip_edit_1.mp4 up to clip_edit_100.mp4, and gives up if
// all are taken.
std::optional<std::string> CutOutputName(const std::string& source,
                                         const std::function<bool(const std::string&)>& exists) {
  const std::string ext = FileExtension(source);
  const std::string stem = source.substr(0, source.size() - ext.size()) + "_edit";
  std::string out = stem + ext;
  if (!exists(out)) return out;
  for (int i = 1; i <= 100; ++i) {
    out = stem + "_" + std::to_string(i) + ext;
    if (!exists(out)) return out;
  }
  return std::nullopt;
}

std::string CutCommandLine(const std::string& encoderPath, const CutRange& r, const std::string& source,
                           const std::string& output) {
  // -t takes a length, not an end time: a cut from 10 to 25 gives -ss 10 and -t 15. Without it the
  // copy runs to the end.
  const std::string duration = r.CutToEnd ? std::string() : " -t " + std::to_string(r.CutDurationSecs);
  return "\"" + encoderPath + "\" -ss " + std::to_string(r.CutStartSecs) + " -y -i \"" + source + "\" -c copy" +
         duration + " \"" + output + "\"";
}

std::optional<std::string> CutLogLine(const std::string& s) {
  if (Trim(s, " \t\r\n").empty() || Contains(s, "Past duration ")) return std::nullopt;
  return s;
}

// "time=00:01:05.32 bitrate" gives "00:01:05". With no blank after the value the result is an
// empty string, unlike the nullopt for a line without "time=".
std::optional<std::string> CutProgressText(const std::string& s) {
  const size_t at = s.find("time=");
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + 5;
  const size_t blank = s.find(' ', from);
  std::string v = blank == std::string::npos ? std::string() : Trim(s.substr(from, blank - from), " \t\r\n");
  const size_t dot = v.find('.');
  if (dot != std::string::npos) v = Trim(v.substr(0, dot), " \t\r\n");
  return v;
}

CutEnd DecideCutEnd(uint32_t exitCode, bool programExiting) {
  // An exit code of 0 does not count while the program is closing.
  const bool finished = exitCode == 0 && !programExiting;
  return CutEnd{finished, finished};
}

}  // namespace krv
