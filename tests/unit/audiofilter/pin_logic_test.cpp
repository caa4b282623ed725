/*
 * Tests the decisions behind the audio filter's output pin: which media type and stream caps it
 * offers, which types it accepts, how buffer sizes are settled, and how the pin category and the
 * filter state are reported. The audio device and the allocator are replaced by two fakes whose
 * public fields set the answer and record the request. The offered type is worked out from the
 * reader's mix format at the time of the call, so a test can change the fake between two calls and
 * compare. Several refused calls are also checked for outputs that must keep their old value.
 */
#include "audiofilter/pin_logic.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace krv::audio {
namespace {

class FakeMixReader : public MixFormatReader {
 public:
  // A failure code here makes ReadMixFormat return it and leave the caller's format as it was.
  HResult result = hr::kOk;
  WaveFormat mix;
  int reads = 0;

  FakeMixReader(uint16_t channels, uint32_t rate) {
    mix.formatTag = kWaveFormatExtensible;
    mix.channels = channels;
    mix.samplesPerSec = rate;
    mix.bitsPerSample = 32;
    // Four bytes per 32-bit sample: 2 channels give 8 bytes a frame, and 8 × 48000 = 384000 bytes
    // a second.
    mix.blockAlign = static_cast<uint16_t>(channels * 4);
    mix.avgBytesPerSec = mix.blockAlign * rate;
    mix.cbSize = kExtensibleTailBytes;
    mix.subFormat = kSubtypeIeeeFloat;
  }
  HResult ReadMixFormat(WaveFormat& out) override {
    ++reads;
    if (hr::Succeeded(result)) out = mix;
    return result;
  }
};

constexpr HResult kElementNotFound = static_cast<HResult>(0x80070490);

TEST(GetMediaType, OffersOneTypeAtPositionZero) {
  FakeMixReader reader(2, 48000);
  MediaType mt;
  ASSERT_EQ(GetMediaTypeAt(0, reader, mt), hr::kOk);
  // The 32-bit float mix is offered as 16-bit PCM, so the numbers are half of the mix's: 2
  // channels × 2 bytes = 4 bytes a frame, and 4 × 48000 = 192000 bytes a second.
  EXPECT_EQ(AvgBytesPerSec(mt), 192000u);
  EXPECT_EQ(mt.sampleSize, 4u);

  MediaType untouched;
  // 77 is a marker: neither the position past the end nor the negative one may write to the type.
  untouched.sampleSize = 77;
  EXPECT_EQ(GetMediaTypeAt(1, reader, untouched), hr::kNoMoreItems);
  EXPECT_EQ(GetMediaTypeAt(-1, reader, untouched), hr::kInvalidArg);
  EXPECT_EQ(untouched.sampleSize, 77u);
  EXPECT_TRUE(untouched.format.empty());
  // The one read belongs to the successful call above, so a bad position is refused before the
  // reader is asked.
  EXPECT_EQ(reader.reads, 1);
}

TEST(GetMediaType, FollowsTheCurrentMixFormat) {
  FakeMixReader reader(2, 48000);
  MediaType first, second;
  ASSERT_EQ(GetMediaTypeAt(0, reader, first), hr::kOk);
  // Only channels and rate change, while the mix keeps its stereo blockAlign and avgBytesPerSec.
  // The expected values therefore prove that both are computed afresh: 6 × 2 = 12 bytes a frame,
  // 12 × 44100 = 529200 bytes a second.
  reader.mix.channels = 6;
  reader.mix.samplesPerSec = 44100;
  ASSERT_EQ(GetMediaTypeAt(0, reader, second), hr::kOk);
  EXPECT_EQ(AvgBytesPerSec(second), 529200u);
  EXPECT_EQ(second.sampleSize, 12u);
  EXPECT_FALSE(SameMediaType(first, second));
}

TEST(GetMediaType, NoEndpointPassesItsResultOn) {
  FakeMixReader reader(2, 48000);
  reader.result = kElementNotFound;
  MediaType mt;
  EXPECT_EQ(GetMediaTypeAt(0, reader, mt), kElementNotFound);
  EXPECT_TRUE(mt.format.empty());
  MediaType current, out;
  AudioStreamCaps caps;
  // No format has been set in current, and the caps query also returns the reader's failure code
  // unchanged.
  EXPECT_EQ(GetStreamCapsAt(0, current, reader, out, &caps), kElementNotFound);
}

TEST(CheckMediaType, AcceptsOnlyTheCurrentTypeByteForByte) {
  FakeMixReader reader(2, 48000);
  MediaType current;
  ASSERT_EQ(SetAudioFormat(reader, current), hr::kOk);
  EXPECT_EQ(CheckMediaType(current, current), hr::kOk);

  // Same rate and channels, 24-bit samples.
  WaveFormat f24 = OutputFormatFromMix(reader.mix);
  // Three bytes per sample give 2 × 3 = 6 bytes a frame.
  f24.bitsPerSample = 24;
  f24.blockAlign = 6;
  f24.avgBytesPerSec = 6 * 48000;
  MediaType wider = MakeAudioMediaType(f24);
  MediaType otherSub = current;
  otherSub.subType = kSubtypeIeeeFloat;
  MediaType otherFormatType = current;
  otherFormatType.formatType = kGuidNull;
  MediaType longerBlock = current;
  // The original bytes still match here, so the comparison has to take the length of the block
  // into account.
  longerBlock.format.push_back(0);
  MediaType otherMajor = current;
  otherMajor.majorType = kGuidNull;
  // Every variant departs from current in one compared part, so a check that skipped that part
  // would let its variant through.
  for (const MediaType& mt : {wider, otherSub, otherFormatType, longerBlock, otherMajor})
    EXPECT_EQ(CheckMediaType(current, mt), hr::kInvalidArg);

  // Fields outside the compared ones do not matter.
  MediaType looser = current;
  looser.sampleSize = 0;
  looser.fixedSizeSamples = false;
  EXPECT_EQ(CheckMediaType(current, looser), hr::kOk);
}

TEST(GetStreamCaps, IndexZeroOnlyAndARecordIsNeeded) {
  FakeMixReader reader(6, 44100);
  MediaType current;
  ASSERT_EQ(SetAudioFormat(reader, current), hr::kOk);
  MediaType out;
  AudioStreamCaps caps;
  EXPECT_EQ(GetStreamCapsAt(-1, current, reader, out, &caps), hr::kInvalidArg);
  // Past the end the answer is kFalse, whereas GetMediaTypeAt reports kNoMoreItems for the same
  // position.
  EXPECT_EQ(GetStreamCapsAt(1, current, reader, out, &caps), hr::kFalse);
  EXPECT_EQ(GetStreamCapsAt(0, current, reader, out, nullptr), hr::kPointer);
  ASSERT_EQ(GetStreamCapsAt(0, current, reader, out, &caps), hr::kOk);
  EXPECT_TRUE(SameMediaType(out, current));
  EXPECT_EQ(caps.maximumChannels, 6u);
  EXPECT_EQ(caps.minimumSampleFrequency, 44100u);
}

TEST(SuggestAllocatorProperties, TotalsAndLimits) {
  struct Case {
    // The fields run buffers, bufferSize, align, prefix. Negative buffers count as one and a
    // negative prefix as none, so {-1, 96000, -1, -1} totals 96000. The prefix is added once and
    // not per buffer: 2 × 400000 + 100 = 800100.
    AllocatorProps props;
    HResult result;
    int32_t stored;  // SampleBufferSize afterwards, starting from 1,048,576
  } cases[] = {
      {{4, 300000, 0, 0}, hr::kFail, 1048576},     // 1,200,000: too big
      {{-1, 96000, -1, -1}, hr::kOk, 96000},       // ffmpeg's -audio_buffer_size
      {{2, 400000, 0, 100}, hr::kOk, 800100},      // buffers × size + prefix
      {{1, 1048576, 512, 0}, hr::kOk, 1048576},    // exactly the capture buffer; align ignored
      {{1, 1048576, 0, 1}, hr::kFail, 1048576},    // one byte over
      {{0, 0, 0, 0}, hr::kFail, 1048576},          // zero is no usable buffer
      {{-1, -1, -1, -1}, hr::kFail, 1048576},
      {{3, -100, 0, 50}, hr::kFail, 1048576},
      {{2, 0x7FFFFFFF, 0, 0}, hr::kFail, 1048576}, // no 32-bit wrap into a small total
  };
  for (const auto& c : cases) {
    // Set again for each row, because a refused request must leave the old size standing. The same
    // number is the largest total that is accepted.
    int32_t size = 1048576;
    EXPECT_EQ(SuggestAllocatorProperties(&c.props, size), c.result) << c.props.buffers << " x " << c.props.bufferSize;
    EXPECT_EQ(size, c.stored) << c.props.buffers << " x " << c.props.bufferSize;
  }
  int32_t size = 5;
  EXPECT_EQ(SuggestAllocatorProperties(nullptr, size), hr::kPointer);
  EXPECT_EQ(size, 5);
}

// Plays an allocator that grants the request as it stands, or another buffer size when grant is
// zero or more.
class FakeAllocator : public AllocatorSetter {
 public:
  HResult result = hr::kOk;
  int32_t grant = -1;  // -1: grants what is asked
  AllocatorProps asked;
  HResult SetProperties(const AllocatorProps& request, AllocatorProps& actual) override {
    asked = request;
    actual = request;
    if (grant >= 0) actual.bufferSize = grant;
    return result;
  }
};

TEST(DecideBufferSize, AsksForOneBufferOfSampleBufferSize) {
  FakeAllocator alloc;
  // The zero count and size are to be replaced by 1 and 96000, while align 8 and prefix 16 must
  // reach the allocator unchanged.
  AllocatorProps props{0, 0, 8, 16};
  int32_t granted = 0;
  ASSERT_EQ(DecideBufferSize(&alloc, &props, 96000, &granted), hr::kOk);
  EXPECT_EQ(alloc.asked.buffers, 1);
  EXPECT_EQ(alloc.asked.bufferSize, 96000);
  EXPECT_EQ(alloc.asked.align, 8);
  EXPECT_EQ(alloc.asked.prefix, 16);
  EXPECT_EQ(granted, 96000);
}

TEST(DecideBufferSize, StingyOrFailingAllocatorsAndNullArguments) {
  FakeAllocator stingy;
  // SetProperties succeeds here but grants less than asked, so DecideBufferSize must compare the
  // granted size with the request itself. The output stays 0 in that case.
  stingy.grant = 65536;
  AllocatorProps props{};
  int32_t granted = 0;
  EXPECT_EQ(DecideBufferSize(&stingy, &props, 1048576, &granted), hr::kFail);
  EXPECT_EQ(granted, 0);

  FakeAllocator generous;
  // More than was asked is fine, and the size reported is the granted one, not the requested one.
  generous.grant = 2000000;
  ASSERT_EQ(DecideBufferSize(&generous, &props, 1048576, &granted), hr::kOk);
  EXPECT_EQ(granted, 2000000);

  FakeAllocator refusing;
  refusing.result = static_cast<HResult>(0x8004020F);  // VFW_E_BADALIGN
  EXPECT_EQ(DecideBufferSize(&refusing, &props, 1048576, &granted), static_cast<HResult>(0x8004020F));

  EXPECT_EQ(DecideBufferSize(nullptr, &props, 1048576, &granted), hr::kPointer);
  EXPECT_EQ(DecideBufferSize(&generous, nullptr, 1048576, &granted), hr::kPointer);
}

TEST(PinCategory, GetAnswersCaptureForThePinPropertyOnly) {
  uint8_t data[32];
  uint32_t returned = 0;
  struct Case {
    Guid set;
    uint32_t id;
    bool withData;
    uint32_t dataSize;
    bool withReturned;
    HResult result;
    // 16 is the size of the category GUID. It is reported for a size query and also when the
    // 8-byte buffer is too small, so the caller learns how much room is needed.
    uint32_t returnedAfter;
    bool written;
  } cases[] = {
      {kPropSetPin, 0, true, 16, true, hr::kOk, 16, true},
      {kPropSetPin, 0, true, 32, false, hr::kOk, 0, true},
      {kPropSetPin, 0, false, 0, true, hr::kOk, 16, false},  // size query
      {kPropSetPin, 0, true, 8, true, hr::kUnexpected, 16, false},
      {kPropSetPin, 0, false, 0, false, hr::kPointer, 0, false},
      {kPropSetPin, 1, true, 16, true, hr::kPropIdUnsupported, 0, false},
      {kMediaTypeAudio, 0, true, 16, true, hr::kPropSetUnsupported, 0, false},
  };
  for (const auto& c : cases) {
    // Both outputs are cleared for each row, since a GUID left over from an earlier row would look
    // like a fresh write.
    std::memset(data, 0, sizeof data);
    returned = 0;
    EXPECT_EQ(GetPinCategory(c.set, c.id, c.withData ? data : nullptr, c.dataSize, c.withReturned ? &returned : nullptr),
              c.result);
    EXPECT_EQ(returned, c.returnedAfter);
    Guid got;
    std::memcpy(&got, data, sizeof got);
    EXPECT_EQ(got == kPinCategoryCapture, c.written);
  }
}

TEST(PinCategory, QuerySupportedReportsGetOnly) {
  uint32_t support = 0;
  EXPECT_EQ(QueryPinCategorySupport(kPropSetPin, 0, &support), hr::kOk);
  EXPECT_EQ(support, kPropertySupportGet);
  // A caller may ask whether the property exists without wanting the flags, so a null pointer is
  // no error here.
  EXPECT_EQ(QueryPinCategorySupport(kPropSetPin, 0, nullptr), hr::kOk);
  EXPECT_EQ(QueryPinCategorySupport(kPropSetPin, 1, &support), hr::kPropIdUnsupported);
  EXPECT_EQ(QueryPinCategorySupport(kGuidNull, 0, &support), hr::kPropSetUnsupported);
}

TEST(FilterState, PausedCannotCue) {
  // In DirectShow a live source has no data to deliver while paused, and this code tells the graph
  // not to wait for a first sample.
  EXPECT_EQ(GetStateResult(FilterState::Paused), hr::kCantCue);
  EXPECT_EQ(GetStateResult(FilterState::Running), hr::kOk);
  EXPECT_EQ(GetStateResult(FilterState::Stopped), hr::kOk);
}

}  // namespace
}  // namespace krv::audio
