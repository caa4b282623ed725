#pragma once
// What the player learns about a file from the encoder's description of its input, and the
// identification lines it prints from that.
#include <string>
#include <string_view>
#include <vector>

namespace krv::player {

struct MediaInfo {
  bool ok = false;            // at least one video or audio stream
  std::string error;          // the encoder's reason when it could not open the file
  std::string demuxer;
  double length = 0;          // seconds; 0 when unknown
  double startTime = 0;
  bool hasVideo = false;
  std::string videoCodec;
  int width = 0, height = 0;
  double fps = 0;
  double sampleAspect = 1.0;  // pixel aspect (SAR)
  bool hasAudio = false;
  std::string audioCodec;
  int sampleRate = 0;
  int channels = 0;
};

// Parses the text the encoder prints about its first input ("Input #0 ...", "Duration: ...",
// "Stream #0:n: Video: ...", "Stream #0:n: Audio: ...").
MediaInfo ParseEncoderDescription(std::string_view text);

// The display size of the picture: the coded size with the pixel aspect (or an override
// aspect when above 0) applied to the width.
void DisplaySize(const MediaInfo& m, double aspectOverride, int* w, int* h);

// The identification lines ("ID_...=") the player prints with -identify.
std::vector<std::string> IdentifyLines(const MediaInfo& m, std::string_view fileName);

// The video output line: "VO: [krv] WxH => DWxDH BGRA".
std::string VideoOutLine(const MediaInfo& m, double aspectOverride);

}  // namespace krv::player
