#pragma once
// A paused recording is made of parts: each pause finishes the encoder's current file, each
// resume starts the next one, and Stop joins them without re-encoding into the recording's
// own file. The parts lie beside that file with a list file naming them, written before each
// part starts, so that parts left by a program that ended during a pause or a join are found
// and joined at the next start.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krv {

// "C:\V\Video_1.mp4", 2 -> "C:\V\Video_1.part2.mp4" (parts count from 1).
std::string PartFilePath(const std::string& finalPath, int index);
// "C:\V\Video_1.mp4" -> "C:\V\Video_1.parts.txt".
std::string PartListPath(const std::string& finalPath);
// The recording's own file of a list file: "C:\V\Video_1.parts.txt" -> "C:\V\Video_1.mp4";
// nullopt for a name that is not a list file's.
std::optional<std::string> FinalPathOfPartList(const std::string& listPath);
inline constexpr const char* kPartListSuffix = ".parts.txt";
// The folder of a path, with its trailing backslash ("" for a bare name).
std::string FolderOf(const std::string& path);

// Which part of `finalPath`'s recording a bare file name is by the program's own pattern
// ("Video_1.part2.mp4" -> 2 for "C:\V\Video_1.mp4"); nullopt for any other name. A list
// found at the start names only such files when the program wrote it: anything else it names
// belongs to somebody else and is never joined or removed.
std::optional<int> OwnPartIndex(const std::string& finalPath, const std::string& bareName);

// A finished part and where the join is to end it (where its shorter stream ends, so that the
// sound of the next part starts with its picture); no end: the part is taken whole.
struct RecordedPart {
  std::string path;
  std::optional<double> end;
  bool operator==(const RecordedPart& o) const { return path == o.path && end == o.end; }
};

// The list in the encoder's concat format: the parts by their bare names (they lie beside the
// list), UTF-8, each quoted so that any character of a file name stays literal, each with its end.
std::string PartListText(const std::vector<RecordedPart>& parts);
std::string PartListText(const std::vector<std::string>& partPaths);
// The parts of a list file's text (bare names, in order, with their ends); nullopt when it is not one.
std::optional<std::vector<RecordedPart>> ParsePartList(const std::string& text);

// Where a join writes before its result is checked: "C:\V\Video_1.mp4" -> "C:\V\Video_1.joining.mp4".
// Only a joined file whose index reads back whole takes the recording's name, so a join cut
// off by a crash or a power cut never leaves a broken file under that name.
std::string JoiningPath(const std::string& finalPath);

// Joins the parts named by the list file into `outputPath` by copying the streams.
std::string JoinCommandLine(const std::string& encoderPath, const std::string& listPath, const std::string& outputPath);

// What the join run's output said: the streams it copied and the time it reached.
struct JoinReport {
  std::vector<int> copiedStreams;  // output stream numbers reported as copied, each once
  double seconds = 0;              // the last "time=" of its progress
};
// Reads one output line of the join run into the report.
void ReadJoinOutput(const std::string& line, JoinReport& report);
// Whole seconds as "hh:mm:ss" (the recording panel's elapsed time).
std::string ElapsedText(double seconds);
// "hh:mm:ss.xx" as seconds; nullopt when it is not such a time.
std::optional<double> ParseEncoderTime(const std::string& text);

// A join counts only when the encoder ended well, copied every stream the parts have, and
// the joined length is the recorded length (within a second: each part starts on a frame).
bool JoinSucceeded(uint32_t exitCode, const JoinReport& report, int expectedStreams, double recordedSeconds);

// The joined file's own index agrees: it has the picture (and the sound when recorded), and each
// ends where the recorded time does, within a second. `videoEnd`/`audioEnd` as read from it.
bool JoinedFileComplete(std::optional<double> videoEnd, std::optional<double> audioEnd, bool withSound,
                        double recordedSeconds);

// What a pause command does in each state of a recording. The encoder's file can only be
// finished between parts, so a command that arrives while a part ends or starts is kept
// (the wish) and carried out when the part has ended or started.
enum class PartState {
  Starting,   // the encoder runs and has not reported progress yet
  Running,    // recording a part
  Finishing,  // "q" sent: the part's file is being finished
  Paused,     // between parts: no encoder runs
  Joining,    // Stop: the parts are being joined
};

}  // namespace krv
