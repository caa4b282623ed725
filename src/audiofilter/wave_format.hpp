#pragma once
// Audio formats: the shared-mode mix format as the audio engine reports it, the 16-bit PCM
// format the pin offers, the capture format asked of the audio engine, and the media type
// and capability record built around them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audiofilter/audio_types.hpp"

namespace krv::audio {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr size_t kWaveFormatExBytes = 18;
constexpr size_t kWaveFormatExtensibleBytes = 40;
constexpr uint16_t kExtensibleTailBytes = 22;

// WAVEFORMATEX with the WAVEFORMATEXTENSIBLE tail; the tail counts only when the tag is
// WAVE_FORMAT_EXTENSIBLE and cbSize covers it.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
  uint16_t validBitsPerSample = 0;
  uint32_t channelMask = 0;
  Guid subFormat;

  bool HasExtensibleTail() const { return formatTag == kWaveFormatExtensible && cbSize >= kExtensibleTailBytes; }
};

// Reads a format block of `size` bytes (at least 18); the tail only when it is there.
bool ParseWaveFormat(const uint8_t* bytes, size_t size, WaveFormat& out);
// Writes the fields back into a block of `size` bytes: the 18-byte part always, the
// extensible tail when the format has one and the block holds it. Other bytes stay.
void StoreWaveFormat(const WaveFormat& f, uint8_t* bytes, size_t size);
std::array<uint8_t, kWaveFormatExBytes> EncodeWaveFormatEx(const WaveFormat& f);

// The pin's output format: 16-bit PCM at the mix format's channel count and rate.
WaveFormat OutputFormatFromMix(const WaveFormat& mix);

// Turns a float mix format into the 16-bit integer capture format, in place. Anything but
// IEEE float (plain or extensible) gives E_UNEXPECTED and leaves the format alone.
HResult DeriveCaptureFormat(WaveFormat& format);

// The parts of AM_MEDIA_TYPE the filter uses (no format object).
struct MediaType {
  Guid majorType;
  Guid subType;
  bool fixedSizeSamples = false;
  bool temporalCompression = false;
  uint32_t sampleSize = 0;
  Guid formatType;
  std::vector<uint8_t> format;
};

MediaType MakeAudioMediaType(const WaveFormat& pcm);
// Major type, subtype, format type and the format block byte for byte.
bool SameMediaType(const MediaType& a, const MediaType& b);
// nAvgBytesPerSec of a WAVEFORMATEX format block; 0 when the type carries none.
uint32_t AvgBytesPerSec(const MediaType& mt);

// AUDIO_STREAM_CONFIG_CAPS.
struct AudioStreamCaps {
  Guid guid;
  uint32_t minimumChannels = 0, maximumChannels = 0, channelsGranularity = 0;
  uint32_t minimumBitsPerSample = 0, maximumBitsPerSample = 0, bitsPerSampleGranularity = 0;
  uint32_t minimumSampleFrequency = 0, maximumSampleFrequency = 0, sampleFrequencyGranularity = 0;
};
static_assert(sizeof(AudioStreamCaps) == 52);

AudioStreamCaps MakeStreamCaps(const WaveFormat& pcm);

}  // namespace krv::audio
