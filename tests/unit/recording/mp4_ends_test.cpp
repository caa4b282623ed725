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

// While recording the encoder writes fragments (one every two seconds), so that a file whose
// writer died plays up to its last whole fragment.
class FragmentedMp4 : public ::testing::Test {
 protected:
  // Picture 15360ths (id 1), sound 48 kHz (id 2, 1024 samples a frame by default), a time code.
  const std::string head = kFtyp + BoxOf("moov", TimeBox("mvhd", 1000, 0) + FragmentedTrack("vide", 15360, 1) +
                                                     FragmentedTrack("soun", 48000, 2) + FragmentedTrack("tmcd", 600, 3) +
                                                     BoxOf("mvex", Trex(1, 512) + Trex(2, 1024) + Trex(3, 20)));
  // Two seconds each: 60 pictures of their own lengths, sound of trex's default, or tfhd's.
  std::string Second(int64_t n, bool soundLengthInTfhd = false) const {
    std::vector<uint32_t> pictures(60, 512);
    return Fragment({{1, n * 30720, pictures},
                     {2, n * 96000, {}, 94, soundLengthInTfhd ? 1024 : -1},
                     {3, n * 1200, {}, 100}});
  }
};

TEST_F(FragmentedMp4, TheFragmentsSayWhereEachStreamEnds) {
  const auto ends = Read(head + Second(0) + Second(1) + Second(2, true));
  ASSERT_TRUE(ends);
  EXPECT_DOUBLE_EQ(*ends->video, 6.0);
  EXPECT_DOUBLE_EQ(*ends->audio, (2 * 96000 + 94 * 1024) / 48000.0);
  // A fragment without its decode time goes on where the one before ended; a finished file's
  // random access index after the last fragment is no fragment.
  const auto chained = Read(head + Second(0) + Fragment({{1, -1, std::vector<uint32_t>(30, 512)}, {2, -1, {}, 10}}) +
                            BoxOf("mfra", FullBox("mfro", 0, Be(16, 4))));
  ASSERT_TRUE(chained);
  EXPECT_DOUBLE_EQ(*chained->video, 3.0);
  EXPECT_DOUBLE_EQ(*chained->audio, (94 + 10) * 1024 / 48000.0);
}

TEST_F(FragmentedMp4, TheEditListPlacesEachStream) {
  // The index written with the first fragment: the sound began 0.978 s after the picture (an
  // empty edit, then its media to the end); the picture leaves out a reordering delay of two
  // frames. Edits of length 0 run to the end of what the fragments hold.
  const std::string movie =
      kFtyp + BoxOf("moov", TimeBox("mvhd", 1000, 0) + FragmentedTrack("vide", 15360, 1, Edits({{0, 1024}})) +
                                FragmentedTrack("soun", 48000, 2, Edits({{978, -1}, {0, 0}})) +
                                BoxOf("mvex", Trex(1, 512) + Trex(2, 1024)));
  const auto ends = Read(movie + Fragment({{1, 0, std::vector<uint32_t>(62, 512)}, {2, 0, {}, 48}}) +
                         Fragment({{1, 62 * 512, std::vector<uint32_t>(60, 512)}, {2, 48 * 1024, {}, 94}}));
  ASSERT_TRUE(ends);
  EXPECT_DOUBLE_EQ(*ends->video, (122 * 512 - 1024) / 15360.0);
  EXPECT_DOUBLE_EQ(*ends->audio, 0.978 + 142 * 1024 / 48000.0);
}

TEST_F(FragmentedMp4, AWriterThatDiedLeavesWhatItFinished) {
  const std::string whole = head + Second(0) + Second(1);
  const std::string third = Second(2);
  struct Case {
    const char* name;
    std::string file;
    double video;
  } cases[] = {
      {"killed inside the third fragment's media", whole + third.substr(0, third.size() - 5), 4.0},
      {"killed inside its fragment header", whole + third.substr(0, 100), 4.0},
      {"half a box header at the end", whole + third.substr(0, 5), 4.0},
      {"killed before the first fragment", head, 0.0},
      {"a damaged fragment: what comes before it counts",
       whole + BoxOf("moof", BoxOf("traf", BoxOf("tfhd", std::string(3, '\0')))) + BoxOf("mdat", "") + Second(2), 4.0},
  };
  for (const auto& c : cases) {
    const auto ends = Read(c.file);
    ASSERT_TRUE(ends) << c.name;
    EXPECT_DOUBLE_EQ(ends->video.value_or(-1), c.video) << c.name;
  }
  // A run that claims more samples than its box holds.
  std::string lying = Second(2);
  const auto trun = lying.find("trun");
  lying.replace(trun + 8, 4, Be(100000, 4));
  EXPECT_DOUBLE_EQ(Read(whole + lying)->video.value_or(-1), 4.0);
}

}  // namespace
}  // namespace krv
