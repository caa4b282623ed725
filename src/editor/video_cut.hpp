#pragma once
// The cut job's arithmetic and texts: the range in whole seconds, the "_edit" output name, the
// encoder's stream-copy command line and the progress text of its output lines.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace krv {

// A picker's time of day as whole seconds of the day (milliseconds dropped).
struct TimeOfDaySecs {
  int hour = 0, minute = 0, second = 0;
  int64_t Seconds() const { return int64_t{hour} * 3600 + minute * 60 + second; }
};

// SecsToTime: seconds rounded half to even into a time of day; 00:00:00 at 24 hours or more
// (or below zero), where no time of day exists.
TimeOfDaySecs SecsToTime(double seconds);

// The range handed from the editor to the cut job.
struct CutRange {
  int64_t CutStartSecs = 0;
  int64_t CutEndSecs = 0;
  int64_t CutDurationSecs = 0;
  double CutDuration = 0;  // days, for display
  // The range ends where the media ends: the pickers hold whole seconds, so a 9.4 s file
  // shows its end as 00:00:09, and the cut keeps everything to the end instead.
  bool CutToEnd = false;
};
CutRange MakeCutRange(const TimeOfDaySecs& start, const TimeOfDaySecs& end);
// The range runs to the media's end (its length in seconds; 0 when unknown): CutToEnd.
bool RangeReachesEnd(const CutRange& r, double mediaLength);

// What is wrong with a range before the encoder runs; nothing when it can be cut.
enum class CutRangeProblem { None, Empty, Reversed };
CutRangeProblem CheckCutRange(const CutRange& r);

// The extension of the file name (from its last "." on), "" when there is none.
std::string FileExtension(const std::string& path);

// source with "_edit" before the extension; when that exists, "_edit_1" ... "_edit_100". Nothing
// when every candidate exists: no file is overwritten.
std::optional<std::string> CutOutputName(const std::string& source, const std::function<bool(const std::string&)>& exists);

// "<encoder>" -ss S -y -i "<source>" -c copy -t D "<output>"; without "-t D" when the range
// runs to the end.
std::string CutCommandLine(const std::string& encoderPath, const CutRange& r, const std::string& source,
                           const std::string& output);

// The cut's output line as the log keeps it (nothing for blank lines and "Past duration ").
std::optional<std::string> CutLogLine(const std::string& s);
// The "time=" value of an output line without its fraction; nothing when the line has none.
std::optional<std::string> CutProgressText(const std::string& s);

// What the end of a cut leaves: a failed cut, or one cut short by the program's exit, keeps no
// output; only a finished cut offers its preview.
struct CutEnd {
  bool keepOutput = false;
  bool offerPreview = false;
};
CutEnd DecideCutEnd(uint32_t exitCode, bool programExiting);

}  // namespace krv
