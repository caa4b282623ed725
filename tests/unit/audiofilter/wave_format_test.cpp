/*
 * Checks how a device's float mix format becomes 16-bit PCM, by two routes. OutputFormatFromMix
 * builds a separate plain PCM format, which MakeAudioMediaType and MakeStreamCaps then describe to
 * the outside. DeriveCaptureFormat instead changes the given format itself, keeps the extensible
 * layout if there is one, and refuses integer formats. ParseWaveFormat and StoreWaveFormat carry
 * formats from and to raw bytes, and the tests watch the edges of those blocks.
 */
#include "audiofilter/wave_format.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace krv::audio {
namespace {

WaveFormat FloatMix(uint16_t channels, uint32_t rate, bool extensible) {
  WaveFormat f;
  f.formatTag = extensible ? kWaveFormatExtensible : kWaveFormatIeeeFloat;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = 32;
  f.blockAlign = static_cast<uint16_t>(channels * 4);
  f.avgBytesPerSec = f.blockAlign * rate;
  if (extensible) {
    f.cbSize = kExtensibleTailBytes;
    f.validBitsPerSample = 32;
    // The mask holds one bit per speaker: 0x3 sets two for stereo, 0x3F sets six.
    f.channelMask = channels == 2 ? 0x3 : 0x3F;
    f.subFormat = kSubtypeIeeeFloat;
  }
  return f;
}

// The block layout GetMixFormat hands out: the extensible format as 40 little-endian bytes.
std::vector<uint8_t> Block(const WaveFormat& f, size_t size) {
  // The 0xEE filling shows which bytes StoreWaveFormat left alone. A size below 40 yields a block
  // that is cut short.
  std::vector<uint8_t> b(size, 0xEE);
  StoreWaveFormat(f, b.data(), b.size());
  return b;
}

TEST(OutputFormat, IsSixteenBitPcmAtTheMixFormatsChannelsAndRate) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t blockAlign;
    uint32_t avgBytes;
  } cases[] = {{2, 48000, 4, 192000}, {6, 44100, 12, 529200}, {1, 8000, 2, 16000}};
  // For the second row, 6 channels × 2 bytes = 12 bytes a frame, and 12 × 44100 = 529200 bytes a
  // second.
  for (const auto& c : cases) {
    const WaveFormat out = OutputFormatFromMix(FloatMix(c.channels, c.rate, true));
    EXPECT_EQ(out.formatTag, kWaveFormatPcm);
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.samplesPerSec, c.rate);
    EXPECT_EQ(out.bitsPerSample, 16);
    EXPECT_EQ(out.blockAlign, c.blockAlign);
    EXPECT_EQ(out.avgBytesPerSec, c.avgBytes);
    // The mix had an extensible tail, but the plain PCM output carries no extra bytes.
    EXPECT_EQ(out.cbSize, 0);
  }
}

TEST(OutputFormat, MediaTypeCarriesThe18ByteWaveFormatEx) {
  const MediaType mt = MakeAudioMediaType(OutputFormatFromMix(FloatMix(2, 48000, true)));
  EXPECT_EQ(mt.majorType, kMediaTypeAudio);
  EXPECT_EQ(mt.subType, kSubtypePcm);
  EXPECT_EQ(mt.formatType, kFormatWaveFormatEx);
  EXPECT_TRUE(mt.fixedSizeSamples);
  EXPECT_FALSE(mt.temporalCompression);
  EXPECT_EQ(mt.sampleSize, 4u);
  // The fields in little-endian order: tag 1, 2 channels, 48000 as 0x0000BB80, 192000 as
  // 0x0002EE00, block align 4, 16 bits, and a cbSize of 0.
  const std::vector<uint8_t> expected = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 0, 0};
  EXPECT_EQ(mt.format, expected);
  EXPECT_EQ(AvgBytesPerSec(mt), 192000u);
}

TEST(CaptureFormat, FloatMixFormatsBecomeSixteenBitPcm) {
  WaveFormat plain = FloatMix(2, 48000, false);
  ASSERT_EQ(DeriveCaptureFormat(plain), hr::kOk);
  EXPECT_EQ(plain.formatTag, kWaveFormatPcm);
  EXPECT_EQ(plain.bitsPerSample, 16);
  EXPECT_EQ(plain.blockAlign, 4);
  EXPECT_EQ(plain.avgBytesPerSec, 192000u);

  WaveFormat ext = FloatMix(6, 44100, true);
  ASSERT_EQ(DeriveCaptureFormat(ext), hr::kOk);
  // With an extensible format the tag stays and the subformat changes to PCM. The channel mask and
  // the tail size must survive, since the tail is still there.
  EXPECT_EQ(ext.formatTag, kWaveFormatExtensible);
  EXPECT_EQ(ext.subFormat, kSubtypePcm);
  EXPECT_EQ(ext.bitsPerSample, 16);
  // The valid bits have to shrink together with the sample size; 32 valid bits would not fit in a
  // 16-bit sample.
  EXPECT_EQ(ext.validBitsPerSample, 16);
  EXPECT_EQ(ext.blockAlign, 12);
  EXPECT_EQ(ext.avgBytesPerSec, 529200u);
  EXPECT_EQ(ext.channelMask, 0x3Fu);
  EXPECT_EQ(ext.cbSize, kExtensibleTailBytes);
}

TEST(CaptureFormat, IntegerMixFormatsAreRefusedUntouched) {
  WaveFormat pcm = FloatMix(2, 48000, false);
  pcm.formatTag = kWaveFormatPcm;
  pcm.bitsPerSample = 16;
  WaveFormat extPcm = FloatMix(2, 48000, true);
  // Still 32 bits per sample, so only the subformat tells this one from a float mix.
  extPcm.subFormat = kSubtypePcm;
  // An extensible tag without room for its tail cannot name a float subformat.
  WaveFormat shortExt = FloatMix(2, 48000, true);
  shortExt.cbSize = 0;
  // The loop copies each format because DeriveCaptureFormat takes it as input and output at once.
  for (WaveFormat f : {pcm, extPcm, shortExt}) {
    const WaveFormat before = f;
    EXPECT_EQ(DeriveCaptureFormat(f), hr::kUnexpected);
    EXPECT_EQ(f.formatTag, before.formatTag);
    EXPECT_EQ(f.bitsPerSample, before.bitsPerSample);
  }
}

TEST(CaptureFormat, DerivedInPlaceInTheMixFormatsOwnBlock) {
  // Four bytes more than the format needs: indexes 40 to 43 serve as a guard zone behind it.
  std::vector<uint8_t> block = Block(FloatMix(2, 48000, true), kWaveFormatExtensibleBytes + 4);
  WaveFormat f;
  ASSERT_TRUE(ParseWaveFormat(block.data(), block.size(), f));
  EXPECT_EQ(f.subFormat, kSubtypeIeeeFloat);
  EXPECT_EQ(f.channelMask, 0x3u);
  ASSERT_EQ(DeriveCaptureFormat(f), hr::kOk);
  // DeriveCaptureFormat changed only the parsed copy; the block itself changes here.
  StoreWaveFormat(f, block.data(), block.size());

  WaveFormat back;
  ASSERT_TRUE(ParseWaveFormat(block.data(), block.size(), back));
  EXPECT_EQ(back.subFormat, kSubtypePcm);
  EXPECT_EQ(back.bitsPerSample, 16);
  EXPECT_EQ(back.validBitsPerSample, 16);
  EXPECT_EQ(back.blockAlign, 4);
  // Bytes past the format are not ours.
  EXPECT_EQ(block[40], 0xEE);
  EXPECT_EQ(block[43], 0xEE);
}

TEST(CaptureFormat, ShortBlocksAreNotRead) {
  // One byte short of the 18-byte basic format, so there is nothing complete to parse.
  std::vector<uint8_t> block(17, 0);
  WaveFormat f;
  EXPECT_FALSE(ParseWaveFormat(block.data(), block.size(), f));
  EXPECT_FALSE(ParseWaveFormat(nullptr, 40, f));
  // A block cut after the 18-byte part cannot be read as extensible.
  std::vector<uint8_t> cut = Block(FloatMix(2, 48000, true), kWaveFormatExBytes);
  // The basic part parses even though its tag says extensible. HasExtensibleTail must then be
  // false, or a caller would rely on a subformat that the block did not contain.
  ASSERT_TRUE(ParseWaveFormat(cut.data(), cut.size(), f));
  EXPECT_FALSE(f.HasExtensibleTail());
}

TEST(StreamCaps, DescribeTheOneFormat) {
  const AudioStreamCaps c = MakeStreamCaps(OutputFormatFromMix(FloatMix(6, 44100, false)));
  EXPECT_EQ(c.guid, kMediaTypeAudio);
  // Minimum and maximum agree for channels, bits and rate because a single format is on offer.
  EXPECT_EQ(c.minimumChannels, 6u);
  EXPECT_EQ(c.maximumChannels, 6u);
  EXPECT_EQ(c.channelsGranularity, 1u);
  EXPECT_EQ(c.minimumBitsPerSample, 16u);
  EXPECT_EQ(c.maximumBitsPerSample, 16u);
  EXPECT_EQ(c.bitsPerSampleGranularity, 16u);
  EXPECT_EQ(c.minimumSampleFrequency, 44100u);
  EXPECT_EQ(c.maximumSampleFrequency, 44100u);
  EXPECT_EQ(c.sampleFrequencyGranularity, 11025u);
}

TEST(Guids, RegistryFormIsUpperCaseInBraces) {
  EXPECT_EQ(GuidToString(kClsidAudioRecorder), "{630F6DDC-989C-4576-A15B-DC340397EC06}");
  // Two groups start with zeros, 0353 and 0000C0CC16BA, which a formatter without padding would
  // shorten.
  EXPECT_EQ(GuidToString(kPinCategoryCapture), "{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
  EXPECT_EQ(GuidToString(kAudioInputDeviceCategory), "{33D9A762-90C8-11D0-BD43-00A0C911CE86}");
}

}  // namespace
}  // namespace krv::audio
