#pragma once
// AM_MEDIA_TYPE helpers. Format blocks and pUnk follow the COM rules: format blocks are
// allocated with CoTaskMemAlloc, pUnk is reference-counted.
#include <windows.h>
#include <dshow.h>

namespace krv::dshow {

// Releases the format block and pUnk of a media type and clears them.
void FreeMediaTypeContents(AM_MEDIA_TYPE& mt);
// Deep copy into dst (whose contents must be free already). E_OUTOFMEMORY leaves dst empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A CoTaskMemAlloc'd deep copy, as IEnumMediaTypes and IAMStreamConfig hand out; nullptr on failure.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// Frees a media type made by CreateMediaType (or handed out by another component).
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Same major type, subtype, format type and format block byte for byte.
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// True when the complete type 'full' fits a partial type whose GUID_NULL fields are wildcards.
bool MatchesPartialType(const AM_MEDIA_TYPE& full, const AM_MEDIA_TYPE& partial);
// A type with every GUID set (no wildcard).
bool IsCompleteType(const AM_MEDIA_TYPE& mt);

// An owned media type.
class MediaType : public AM_MEDIA_TYPE {
 public:
  MediaType();
  MediaType(const MediaType& other);
  MediaType& operator=(const MediaType& other);
  ~MediaType();
  HRESULT Set(const AM_MEDIA_TYPE& other);
  void Clear();
  // Allocates a zeroed format block of the given size; nullptr on failure.
  BYTE* AllocFormat(ULONG size);
  bool IsValid() const { return majortype != GUID_NULL; }
};

}  // namespace krv::dshow
