#pragma once
// IEnumPins over a filter's pins and IEnumMediaTypes over a pin's GetMediaType list. Both
// hold a reference on the filter and report VFW_E_ENUM_OUT_OF_SYNC when the set changed
// since they were made or reset.
#include <windows.h>
#include <dshow.h>

#include "dshow/unknown.hpp"

namespace krv::dshow {

class BaseFilter;
class BasePin;

class PinEnumerator : public ComObject, public IEnumPins {
 public:
  explicit PinEnumerator(BaseFilter* filter, ULONG position = 0);
  ~PinEnumerator() override;
  KRV_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

 private:
  BaseFilter* filter_;
  ULONG position_;
  LONG version_;
};

class MediaTypeEnumerator : public ComObject, public IEnumMediaTypes {
 public:
  explicit MediaTypeEnumerator(BasePin* pin, ULONG position = 0);
  ~MediaTypeEnumerator() override;
  KRV_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

 private:
  ULONG TypeCount();
  BasePin* pin_;
  ULONG position_;
  LONG version_;
};

}  // namespace krv::dshow
