/*
 * Translates between raw format blocks and WaveFormat, and derives from the mix format both the
 * PCM format the pin offers and the format used for capture. Blocks are read and written byte by
 * byte at fixed offsets, so neither alignment nor host byte order matters. The media type and the
 * capability record are then built from the derived PCM format.
 */
#include "audiofilter/wave_format.hpp"

#include <cstdio>

namespace krv::audio {
namespace {

// Low byte first: the bytes 80 BB give 0xBB80, which is 48000.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The first three fields are little-endian numbers, while the last eight bytes are copied in the
// order they stand.
Guid GetGuid(const uint8_t* p) {
  Guid g;
  g.data1 = Get32(p);
  g.data2 = Get16(p + 4);
  g.data3 = Get16(p + 6);
  std::memcpy(g.data4, p + 8, 8);
  return g;
}
void PutGuid(uint8_t* p, const Guid& g) {
  Put32(p, g.data1);
  Put16(p + 4, g.data2);
  Put16(p + 6, g.data3);
  std::memcpy(p + 8, g.data4, 8);
}

}  // namespace

std::string GuidToString(const Guid& g) {
  // The text takes 38 characters and a terminator, so 40 bytes hold it without truncation.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.data1),
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return buf;
}

bool ParseWaveFormat(const uint8_t* bytes, size_t size, WaveFormat& out) {
  if (!bytes || size < kWaveFormatExBytes) return false;
  WaveFormat f;
  f.formatTag = Get16(bytes);
  f.channels = Get16(bytes + 2);
  f.samplesPerSec = Get32(bytes + 4);
  f.avgBytesPerSec = Get32(bytes + 8);
  f.blockAlign = Get16(bytes + 12);
  f.bitsPerSample = Get16(bytes + 14);
  f.cbSize = Get16(bytes + 16);
  // The tag, the declared tail length and the real block size must all agree before the tail is
  // read. An 18-byte block that claims a 22-byte tail would otherwise be read past its end.
  if (f.formatTag == kWaveFormatExtensible && f.cbSize >= kExtensibleTailBytes && size >= kWaveFormatExtensibleBytes) {
    f.validBitsPerSample = Get16(bytes + 18);
    f.channelMask = Get32(bytes + 20);
    f.subFormat = GetGuid(bytes + 24);
  } else if (f.formatTag == kWaveFormatExtensible) {
    // A tag that promises a tail the block does not hold is no usable extensible format.
    f.cbSize = 0;
  }
  out = f;
  return true;
}

void StoreWaveFormat(const WaveFormat& f, uint8_t* bytes, size_t size) {
  if (!bytes || size < kWaveFormatExBytes) return;
  Put16(bytes, f.formatTag);
  Put16(bytes + 2, f.channels);
  Put32(bytes + 4, f.samplesPerSec);
  Put32(bytes + 8, f.avgBytesPerSec);
  Put16(bytes + 12, f.blockAlign);
  Put16(bytes + 14, f.bitsPerSample);
  Put16(bytes + 16, f.cbSize);
  if (f.HasExtensibleTail() && size >= kWaveFormatExtensibleBytes) {
    Put16(bytes + 18, f.validBitsPerSample);
    Put32(bytes + 20, f.channelMask);
    PutGuid(bytes + 24, f.subFormat);
  }
}

std::array<uint8_t, kWaveFormatExBytes> EncodeWaveFormatEx(const WaveFormat& f) {
  std::array<uint8_t, kWaveFormatExBytes> out{};
  WaveFormat plain = f;
  // The encoded block ends after 18 bytes, so it must not announce a tail.
  plain.cbSize = 0;
  StoreWaveFormat(plain, out.data(), out.size());
  return out;
}

WaveFormat OutputFormatFromMix(const WaveFormat& mix) {
  WaveFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = mix.channels;
  f.samplesPerSec = mix.samplesPerSec;
  f.bitsPerSample = 16;
  // Two channels give 2 * 16 / 8 = 4 bytes per frame, and at 48000 Hz the next line gives 192000
  // bytes per second.
  f.blockAlign = static_cast<uint16_t>(mix.channels * 16 / 8);
  f.avgBytesPerSec = f.blockAlign * mix.samplesPerSec;
  f.cbSize = 0;
  return f;
}

HResult DeriveCaptureFormat(WaveFormat& format) {
  // Changes are made to a copy, so a refused format is still intact for the caller.
  WaveFormat f = format;
  if (f.formatTag == kWaveFormatIeeeFloat) {
    f.formatTag = kWaveFormatPcm;
    f.bitsPerSample = 16;
  } else if (f.HasExtensibleTail() && f.subFormat == kSubtypeIeeeFloat) {
    // Only the sample encoding changes; cbSize and the channel mask stay, so the extensible tail
    // remains valid.
    f.subFormat = kSubtypePcm;
    f.bitsPerSample = 16;
    f.validBitsPerSample = 16;
  } else {
    return hr::kUnexpected;
  }
  // Both values depend on the sample width and must follow it. 32-bit float stereo at 48000 Hz
  // goes from 8 to 4 bytes per frame and from 384000 to 192000 bytes per second.
  f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
  format = f;
  return hr::kOk;
}

MediaType MakeAudioMediaType(const WaveFormat& pcm) {
  MediaType mt;
  mt.majorType = kMediaTypeAudio;
  mt.subType = kSubtypePcm;
  mt.fixedSizeSamples = true;
  mt.temporalCompression = false;
  // One sample here is a whole frame across the channels, for example 4 bytes for 16-bit stereo.
  mt.sampleSize = pcm.blockAlign;
  mt.formatType = kFormatWaveFormatEx;
  const auto block = EncodeWaveFormatEx(pcm);
  mt.format.assign(block.begin(), block.end());
  return mt;
}

bool SameMediaType(const MediaType& a, const MediaType& b) {
  // Types that differ only in their flags or sample size count as the same. Blocks of different
  // length never match, even if they describe the same audio.
  return a.majorType == b.majorType && a.subType == b.subType && a.formatType == b.formatType && a.format == b.format;
}

uint32_t AvgBytesPerSec(const MediaType& mt) {
  WaveFormat f;
  // An empty format block is rejected by the parser's size check, so it also ends in 0.
  if (!(mt.formatType == kFormatWaveFormatEx) || !ParseWaveFormat(mt.format.data(), mt.format.size(), f)) return 0;
  return f.avgBytesPerSec;
}

AudioStreamCaps MakeStreamCaps(const WaveFormat& pcm) {
  AudioStreamCaps c;
  c.guid = kMediaTypeAudio;
  // Minimum and maximum are equal throughout, so the record describes exactly one format and the
  // granularities have no range to step through.
  c.minimumChannels = c.maximumChannels = pcm.channels;
  c.channelsGranularity = 1;
  c.minimumBitsPerSample = c.maximumBitsPerSample = 16;
  c.bitsPerSampleGranularity = 16;
  c.minimumSampleFrequency = c.maximumSampleFrequency = pcm.samplesPerSec;
  c.sampleFrequencyGranularity = 11025;
  return c;
}

}  // namespace krv::audio
