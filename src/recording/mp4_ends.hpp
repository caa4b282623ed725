#pragma once
// Where the picture and the sound of a finished MP4 end, read from its index alone (the moov
// box), so that the parts of a paused recording can be joined with both streams cut at the
// same moment: the encoder stops its inputs when asked, not in step, and a part whose sound
// runs on past its picture (or stops short of it) would shift the sound of every later part.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace krv {

// Reads up to `size` bytes at `offset`; fewer at the end of the file, nullopt when it can't.
using ReadFileAt = std::function<std::optional<std::string>(uint64_t offset, size_t size)>;

struct Mp4StreamEnds {
  std::optional<double> video;  // seconds on the file's timeline, as a player presents them
  std::optional<double> audio;
};

// nullopt when the file has no readable index (not an MP4, cut short, still being written).
std::optional<Mp4StreamEnds> ReadMp4StreamEnds(const ReadFileAt& read);

// Where a part is to end in the join: where its shorter stream ends; nullopt when it has only
// one, or one that holds nothing.
std::optional<double> CommonEnd(const Mp4StreamEnds& ends);

}  // namespace krv
