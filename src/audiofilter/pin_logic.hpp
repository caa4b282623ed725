#pragma once
// What the output pin and the filter answer, as plain functions over value types: media
// type enumeration and checks, stream capabilities, buffer negotiation, the pin category
// property and the filter's GetState result. The COM glue converts and forwards.
#include <cstdint>

#include "audiofilter/audio_types.hpp"
#include "audiofilter/wave_format.hpp"

namespace krv::audio {

// Largest sample buffer: it must fit the capture buffer.
constexpr int32_t kMaxSampleBufferSize = 1048576;
constexpr int32_t kPinCategoryBytes = sizeof(Guid);

// The shared-mode mix format of the endpoint the filter captures, read afresh on each call.
class MixFormatReader {
 public:
  virtual ~MixFormatReader() = default;
  virtual HResult ReadMixFormat(WaveFormat& mix) = 0;
};

// SetAudioFormat: the media type around the 16-bit PCM format derived from a fresh mix
// format. A failed read is passed on and leaves `mt` alone.
HResult SetAudioFormat(MixFormatReader& reader, MediaType& mt);

// GetMediaType(position): one type at position 0.
HResult GetMediaTypeAt(int position, MixFormatReader& reader, MediaType& out);
// S_OK only for the pin's current type, else E_INVALIDARG.
HResult CheckMediaType(const MediaType& current, const MediaType& given);

// IAMStreamConfig::GetStreamCaps for one capability at index 0.
HResult GetStreamCapsAt(int index, const MediaType& current, MixFormatReader& reader, MediaType& outType,
                        AudioStreamCaps* caps);

// ALLOCATOR_PROPERTIES.
struct AllocatorProps {
  int32_t buffers = 0;
  int32_t bufferSize = 0;
  int32_t align = 0;
  int32_t prefix = 0;
};

class AllocatorSetter {
 public:
  virtual ~AllocatorSetter() = default;
  virtual HResult SetProperties(const AllocatorProps& request, AllocatorProps& actual) = 0;
};

// One buffer of `sampleBufferSize` bytes; a smaller grant is E_FAIL. On success `granted`
// receives the granted buffer size.
HResult DecideBufferSize(AllocatorSetter* allocator, AllocatorProps* props, int32_t sampleBufferSize,
                         int32_t* granted);

// Total bytes a buffer suggestion asks for: cbBuffer × cBuffers (when above 0) + cbPrefix
// (when above 0); alignment is ignored.
int64_t SuggestedTotal(const AllocatorProps& props);
// Stores the total as the new sample buffer size. Totals above the capture buffer, and
// totals of zero or less (no usable buffer), are refused with E_FAIL.
HResult SuggestAllocatorProperties(const AllocatorProps* props, int32_t& sampleBufferSize);

// IKsPropertySet::Get / QuerySupported for the pin category.
HResult GetPinCategory(const Guid& propSet, uint32_t id, void* data, uint32_t dataSize, uint32_t* returned);
HResult QueryPinCategorySupport(const Guid& propSet, uint32_t id, uint32_t* support);

// FILTER_STATE values.
enum class FilterState : int32_t { Stopped = 0, Paused = 1, Running = 2 };
// A live source cannot cue: paused answers VFW_S_CANT_CUE.
HResult GetStateResult(FilterState state);

}  // namespace krv::audio
