/*
 * Applies one ownership rule to AM_MEDIA_TYPE: a value owns its format block and one reference on
 * pUnk, so a copy duplicates the block and adds a reference. The free functions work on plain
 * structs, and MediaType calls them from its constructors, assignment and destructor. Freed
 * pointers are cleared, so freeing the same value twice is harmless.
 */
#include "dshow/mediatype.hpp"

#include <cstring>

namespace krv::dshow {

void FreeMediaTypeContents(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      // dst still shares the source's pUnk without a reference of its own; left set, a later free
      // would release the source's.
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    // A size without a block, or a block without a size, is stored as no format at all.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, src))) {
    // A failed copy owns nothing, and with a null src the struct was never filled in, so only the
    // memory itself is freed.
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaTypeContents(*mt);
  CoTaskMemFree(mt);
}

bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) return false;
  if (a.cbFormat != b.cbFormat) return false;
  if (a.cbFormat == 0) return true;
  // Equal sizes with a missing block match only if both blocks are missing.
  if (!a.pbFormat || !b.pbFormat) return a.pbFormat == b.pbFormat;
  return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

bool MatchesPartialType(const AM_MEDIA_TYPE& full, const AM_MEDIA_TYPE& partial) {
  if (partial.majortype != GUID_NULL && partial.majortype != full.majortype) return false;
  if (partial.subtype != GUID_NULL && partial.subtype != full.subtype) return false;
  if (partial.formattype != GUID_NULL) {
    if (partial.formattype != full.formattype) return false;
    // Naming a format type also fixes the block size: a partial type with size 0 does not match a
    // full type with 40 bytes.
    if (partial.cbFormat != full.cbFormat) return false;
    if (partial.cbFormat && partial.pbFormat && full.pbFormat &&
        std::memcmp(partial.pbFormat, full.pbFormat, partial.cbFormat) != 0) {
      return false;
    }
  }
  return true;
}

bool IsCompleteType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

MediaType::MediaType() : AM_MEDIA_TYPE{} { lSampleSize = 1; bFixedSizeSamples = TRUE; }

// The base is zeroed first because Set frees whatever the object holds.
MediaType::MediaType(const MediaType& other) : AM_MEDIA_TYPE{} { Set(other); }

MediaType& MediaType::operator=(const MediaType& other) {
  if (this != &other) Set(other);
  return *this;
}

MediaType::~MediaType() { FreeMediaTypeContents(*this); }

HRESULT MediaType::Set(const AM_MEDIA_TYPE& other) {
  // Set frees before it copies, so copying from itself would destroy the source.
  if (&other == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
  FreeMediaTypeContents(*this);
  HRESULT hr = CopyMediaType(this, &other);
  if (FAILED(hr)) *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
  return hr;
}

// Leaves lSampleSize at 0, unlike the default constructor, which sets 1.
void MediaType::Clear() {
  FreeMediaTypeContents(*this);
  *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
}

BYTE* MediaType::AllocFormat(ULONG size) {
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  // Size and pointer stay in step on failure; the old block is gone in either case.
  cbFormat = pbFormat ? size : 0;
  if (pbFormat) std::memset(pbFormat, 0, size);
  return pbFormat;
}

}  // namespace krv::dshow
