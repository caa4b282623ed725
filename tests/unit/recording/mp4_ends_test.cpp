#include "recording/mp4_ends.hpp"

#include "recording/mp4_fixture.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

using namespace mp4fixture;

std::optional<Mp4StreamEnds> Read(const std::string& file) {
  return ReadMp4StreamEnds([&](uint64_t offset, size_t size) -> std::optional<std::string> {
    return offset >= file.size() ? std::string() : file.substr(offset, size);
  });
}

TEST(Mp4Ends, WhereThePictureAndTheSoundEnd) {
  // Video: 30 fps in 15360ths with a reordering edit; audio: 48 kHz with the priming samples
  // edited out (as the encoder writes them); a track of another kind is ignored.
  const std::string video = Track("vide", 15360, 76800, Edits({{5000, 1024}}));
  const std::string audio = Track("soun", 48000, 253952 + 1024, Edits({{5291, 1024}}));
  const auto ends = Read(kFtyp + kMdat + Movie(video + audio + Track("tmcd", 1000, 9999)));
  ASSERT_TRUE(ends);
  EXPECT_DOUBLE_EQ(*ends->video, 5.0);
  EXPECT_DOUBLE_EQ(*ends->audio, 5.291);
  EXPECT_EQ(CommonEnd(*ends), 5.0);

  // No edit list: the media's own length; 64-bit times; an empty edit (a delay) counts.
  const auto plain = Read(kFtyp + Movie(Track("vide", 600, 2400, "", 1) + Track("soun", 44100, 44100, Edits({{250, -1}, {1000, 0}}))));
  ASSERT_TRUE(plain);
  EXPECT_DOUBLE_EQ(*plain->video, 4.0);
  EXPECT_DOUBLE_EQ(*plain->audio, 1.25);
  EXPECT_EQ(CommonEnd(*plain), 1.25);

  // A recording without sound has no common end: its part is taken whole.
  const auto silent = Read(kFtyp + kMdat + Movie(Track("vide", 15360, 76800)));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->audio);
  EXPECT_EQ(CommonEnd(*silent), std::nullopt);
  // Nor one whose sound holds nothing: the part is not cut away.
  EXPECT_EQ(CommonEnd({4.0, 0.0}), std::nullopt);
}

TEST(Mp4Ends, FilesWithoutAReadableIndex) {
  const std::string good = kFtyp + kMdat + Movie(Track("vide", 1000, 5000) + Track("soun", 48000, 48000));
  ASSERT_TRUE(Read(good));
  std::string tooSmall = good;
  tooSmall.replace(kFtyp.size() + kMdat.size() + 8, 4, Be(4, 4));  // mvhd smaller than its header
  std::string pastItsParent = good;
  pastItsParent.replace(kFtyp.size() + kMdat.size() + 8, 4, Be(1 << 20, 4));
  const std::string bigEdits = BoxOf("edts", FullBox("elst", 0, Be(1000, 4) + Be(1, 4)));  // 1000 entries, 4 bytes
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"no index yet (killed while recording)", kFtyp + kMdat},
      {"the index cut short", good.substr(0, good.size() - 20)},
      {"a box smaller than its header", tooSmall},
      {"a box larger than its parent", pastItsParent},
      {"no timescale", kFtyp + BoxOf("moov", TimeBox("mvhd", 0, 5000) + Track("vide", 1000, 5000))},
      {"an edit list longer than its box", kFtyp + Movie(Track("vide", 1000, 5000, bigEdits))},
      {"not an MP4", std::string(64, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.file), std::nullopt) << c.name;
  // A file that can't be read at all.
  EXPECT_EQ(ReadMp4StreamEnds([](uint64_t, size_t) { return std::optional<std::string>(); }), std::nullopt);
}

}  // namespace
}  // namespace krv
