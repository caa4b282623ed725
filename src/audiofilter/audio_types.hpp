#pragma once
// Plain value types shared by the portable capture engine and its COM glue: result codes,
// GUIDs and the handful of well-known identifiers the filter speaks. Layouts match the
// Windows types so the glue can copy them across; the glue checks that at compile time.
#include <cstdint>
#include <cstring>
#include <string>

namespace krv::audio {

using HResult = int32_t;

namespace hr {
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kNoMoreItems = 0x00040103;  // VFW_S_NO_MORE_ITEMS
constexpr HResult kCantCue = 0x00040268;      // VFW_S_CANT_CUE
constexpr HResult kNotImpl = static_cast<HResult>(0x80004001);
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
constexpr HResult kPointer = static_cast<HResult>(0x80004003);
constexpr HResult kFail = static_cast<HResult>(0x80004005);
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFF);
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kPropIdUnsupported = static_cast<HResult>(0x80070490);   // E_PROP_ID_UNSUPPORTED
constexpr HResult kPropSetUnsupported = static_cast<HResult>(0x80070492);  // E_PROP_SET_UNSUPPORTED

constexpr bool Failed(HResult h) { return h < 0; }
constexpr bool Succeeded(HResult h) { return h >= 0; }
// A Win32 error code as an HRESULT: 0x80070000 with the low 16 bits of the code.
constexpr HResult FromWin32(uint32_t code) {
  return code == 0 ? kOk : static_cast<HResult>(0x80070000u | (code & 0xFFFFu));
}
}  // namespace hr

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};

  friend bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
};
static_assert(sizeof(Guid) == 16);

// "{630F6DDC-989C-4576-A15B-DC340397EC06}": upper case, in braces (the registry form).
std::string GuidToString(const Guid& g);

// The filter's class identifier.
constexpr Guid kClsidAudioRecorder = {0x630F6DDC, 0x989C, 0x4576, {0xA1, 0x5B, 0xDC, 0x34, 0x03, 0x97, 0xEC, 0x06}};
constexpr Guid kGuidNull = {};
constexpr Guid kMediaTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// MEDIASUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_PCM are the same GUID.
constexpr Guid kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr Guid kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr Guid kFormatWaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr Guid kPropSetPin = {0x9B00F101, 0x1567, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
constexpr Guid kPinCategoryCapture = {0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
constexpr Guid kAudioInputDeviceCategory = {
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

constexpr uint32_t kPinCategoryPropertyId = 0;  // AMPROPERTY_PIN_CATEGORY
constexpr uint32_t kPropertySupportGet = 1;     // KSPROPERTY_SUPPORT_GET

// 100-nanosecond units per second (REFERENCE_TIME).
constexpr int64_t kUnitsPerSecond = 10'000'000;

}  // namespace krv::audio
