/*
 * Answers what a capture pin is asked about its format, buffers, category and state, as free
 * functions that keep no state of their own. The one format on offer is derived afresh from the
 * endpoint's mix format at each query. A buffer size proposed through SuggestAllocatorProperties
 * goes into the caller's variable, the kind of value DecideBufferSize then requests from the
 * allocator.
 */
#include "audiofilter/pin_logic.hpp"

#include <cstring>

namespace krv::audio {

HResult SetAudioFormat(MixFormatReader& reader, MediaType& mt) {
  WaveFormat mix;
  // On failure mt keeps its old content.
  const HResult h = reader.ReadMixFormat(mix);
  if (hr::Failed(h)) return h;
  mt = MakeAudioMediaType(OutputFormatFromMix(mix));
  return hr::kOk;
}

HResult GetMediaTypeAt(int position, MixFormatReader& reader, MediaType& out) {
  if (position < 0) return hr::kInvalidArg;
  // Only position 0 exists; a higher one ends the enumeration, while a negative one is an error.
  if (position > 0) return hr::kNoMoreItems;
  return SetAudioFormat(reader, out);
}

HResult CheckMediaType(const MediaType& current, const MediaType& given) {
  return SameMediaType(current, given) ? hr::kOk : hr::kInvalidArg;
}

HResult GetStreamCapsAt(int index, const MediaType& current, MixFormatReader& reader, MediaType& outType,
                        AudioStreamCaps* caps) {
  if (index < 0) return hr::kInvalidArg;
  // Tested before the caps pointer, so index 1 with null caps still reports the end of the list.
  if (index > 0) return hr::kFalse;
  if (!caps) return hr::kPointer;
  MediaType mt = current;
  const HResult h = SetAudioFormat(reader, mt);
  if (hr::Failed(h)) return h;
  WaveFormat pcm;
  ParseWaveFormat(mt.format.data(), mt.format.size(), pcm);
  *caps = MakeStreamCaps(pcm);
  outType = std::move(mt);
  return hr::kOk;
}

HResult DecideBufferSize(AllocatorSetter* allocator, AllocatorProps* props, int32_t sampleBufferSize,
                         int32_t* granted) {
  if (!allocator || !props) return hr::kPointer;
  props->buffers = 1;
  props->bufferSize = sampleBufferSize;
  AllocatorProps actual;
  const HResult h = allocator->SetProperties(*props, actual);
  if (hr::Failed(h)) return h;
  // The allocator may grant something other than what was asked: a larger buffer is accepted and
  // reported through granted, a smaller one could not hold a full sample.
  if (actual.bufferSize < props->bufferSize) return hr::kFail;
  if (granted) *granted = actual.bufferSize;
  return hr::kOk;
}

// Four buffers of 4800 bytes with a prefix of 16 give 19216. A buffer count or prefix of zero or
// less counts as not given, so -1 buffers of 4800 give 4800. The 64-bit sum lets the caller's
// range check see a total too large for 32 bits.
int64_t SuggestedTotal(const AllocatorProps& props) {
  int64_t total = props.bufferSize;
  if (props.buffers > 0) total *= props.buffers;
  if (props.prefix > 0) total += props.prefix;
  return total;
}

HResult SuggestAllocatorProperties(const AllocatorProps* props, int32_t& sampleBufferSize) {
  if (!props) return hr::kPointer;
  const int64_t total = SuggestedTotal(*props);
  // A refused proposal leaves sampleBufferSize as it was.
  if (total > kMaxSampleBufferSize || total <= 0) return hr::kFail;
  sampleBufferSize = static_cast<int32_t>(total);
  return hr::kOk;
}

namespace {
HResult CheckPinCategoryProperty(const Guid& propSet, uint32_t id) {
  if (!(propSet == kPropSetPin)) return hr::kPropSetUnsupported;
  if (id != kPinCategoryPropertyId) return hr::kPropIdUnsupported;
  return hr::kOk;
}
}  // namespace

HResult GetPinCategory(const Guid& propSet, uint32_t id, void* data, uint32_t dataSize, uint32_t* returned) {
  const HResult h = CheckPinCategoryProperty(propSet, id);
  if (hr::Failed(h)) return h;
  if (!data && !returned) return hr::kPointer;
  // Written before the size check, so a caller can pass null data to learn the size, and one with
  // too small a buffer learns it too.
  if (returned) *returned = kPinCategoryBytes;
  if (!data) return hr::kOk;
  if (dataSize < static_cast<uint32_t>(kPinCategoryBytes)) return hr::kUnexpected;
  std::memcpy(data, &kPinCategoryCapture, kPinCategoryBytes);
  return hr::kOk;
}

HResult QueryPinCategorySupport(const Guid& propSet, uint32_t id, uint32_t* support) {
  const HResult h = CheckPinCategoryProperty(propSet, id);
  if (hr::Failed(h)) return h;
  if (support) *support = kPropertySupportGet;
  return hr::kOk;
}

// A live source has no sample to deliver while paused; kCantCue tells the graph not to wait for
// one.
HResult GetStateResult(FilterState state) { return state == FilterState::Paused ? hr::kCantCue : hr::kOk; }

}  // namespace krv::audio
