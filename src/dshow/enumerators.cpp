/*
 * Walks a filter's pins and a pin's media types by index, asking the filter or pin afresh on each
 * call instead of keeping a snapshot. The version number taken at construction guards the
 * position: Next, Skip and Clone compare it before they use the position, and after a change they
 * refuse until Reset takes the new number and starts again at zero. The pin list has a known
 * count, while the type list ends where GetMediaType stops returning S_OK.
 */
#include "dshow/enumerators.hpp"

#include "dshow/filter.hpp"
#include "dshow/mediatype.hpp"
#include "dshow/pin.hpp"

namespace krv::dshow {

PinEnumerator::PinEnumerator(BaseFilter* filter, ULONG position)
    : ComObject(nullptr), filter_(filter), position_(position), version_(filter->PinVersion()) {
  // Held until the destructor, because every version check reads through filter_.
  filter_->AddRef();
}

PinEnumerator::~PinEnumerator() { filter_->Release(); }

HRESULT STDMETHODCALLTYPE PinEnumerator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  return ComObject::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  // With count 1 the return code alone tells whether the slot was filled, so fetched may be null.
  if (!fetched && count != 1) return E_POINTER;
  if (fetched) *fetched = 0;
  if (version_ != filter_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG n = 0;
  ULONG total = static_cast<ULONG>(filter_->PinCount());
  // With 3 pins, position 2 and count 2, one pin is stored, position_ becomes 3 and the result is
  // S_FALSE.
  while (n < count && position_ < total) {
    BasePin* pin = filter_->PinAt(static_cast<int>(position_++));
    if (!pin) break;
    pins[n] = static_cast<IPin*>(pin);
    // Each returned pin carries a reference that the caller must release.
    pins[n]->AddRef();
    ++n;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
  if (version_ != filter_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG total = static_cast<ULONG>(filter_->PinCount());
  // Comparing with the remainder avoids overflow in position_ + count. With 3 pins at position 1,
  // skipping 2 gives S_OK, skipping 3 gives S_FALSE; both end at 3.
  if (count > total - position_) {
    position_ = total;
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
  version_ = filter_->PinVersion();
  position_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (version_ != filter_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // The copy takes the current version in its constructor, so without the check above a stale
  // position would look up to date.
  auto* e = new (std::nothrow) PinEnumerator(filter_, position_);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumPins*>(e), reinterpret_cast<void**>(clone));
}

// ---------------------------------------------------------------------------------------

MediaTypeEnumerator::MediaTypeEnumerator(BasePin* pin, ULONG position)
    : ComObject(nullptr), pin_(pin), position_(position), version_(pin->TypesVersion()) {
  pin_->AddRef();
}

MediaTypeEnumerator::~MediaTypeEnumerator() { pin_->Release(); }

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  return ComObject::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (!fetched && count != 1) return E_POINTER;
  if (fetched) *fetched = 0;
  if (version_ != pin_->TypesVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG n = 0;
  while (n < count) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) break;
    *mt = AM_MEDIA_TYPE{};
    // Success codes other than S_OK end the list too. position_ stays put, so a later call asks
    // for the same index again.
    if (pin_->GetMediaType(static_cast<int>(position_), mt) != S_OK) {
      DeleteMediaType(mt);
      break;
    }
    ++position_;
    types[n++] = mt;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

// Probes from index 0 until the pin refuses: with 2 types it asks for 0, 1 and 2. A GetMediaType
// that accepted every index would never let this return.
ULONG MediaTypeEnumerator::TypeCount() {
  ULONG n = 0;
  for (;;) {
    AM_MEDIA_TYPE mt{};
    HRESULT hr = pin_->GetMediaType(static_cast<int>(n), &mt);
    // Freed before the result is tested, so a format block left by a refused call is released as
    // well.
    FreeMediaTypeContents(mt);
    if (hr != S_OK) return n;
    ++n;
  }
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
  if (version_ != pin_->TypesVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG total = TypeCount();
  // The first test protects the unsigned subtraction: position 3 with total 2 would wrap to a huge
  // remainder.
  if (position_ >= total || count > total - position_) {
    position_ = total;
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
  version_ = pin_->TypesVersion();
  position_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (version_ != pin_->TypesVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  auto* e = new (std::nothrow) MediaTypeEnumerator(pin_, position_);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumMediaTypes*>(e), reinterpret_cast<void**>(clone));
}

}  // namespace krv::dshow
