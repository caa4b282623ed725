/*
 * Implements identity and lifetime for COM objects that may be aggregated. The count starts at
 * zero, so whoever creates an object must take the first reference.
 */
#include "dshow/unknown.hpp"

#include "dshow/module.hpp"

namespace krv::dshow {

HRESULT GetInterface(IUnknown* p, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = p;
  p->AddRef();
  return S_OK;
}

// Without an outer object the owner is the object's own non-delegating face, so delegated calls
// end in the methods below.
ComObject::ComObject(IUnknown* outer) : owner_(outer ? outer : NonDelegatingUnknown()) {
  ObjectCreated();
}

ComObject::~ComObject() { ObjectDestroyed(); }

// Answers for IUnknown alone; *ppv is null on failure.
HRESULT STDMETHODCALLTYPE ComObject::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) return GetInterface(NonDelegatingUnknown(), ppv);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObject::NonDelegatingAddRef() { return static_cast<ULONG>(++refs_); }

ULONG STDMETHODCALLTYPE ComObject::NonDelegatingRelease() {
  LONG left = --refs_;
  if (left == 0) {
    // Guard against re-entry: a destructor that AddRefs and Releases itself must not
    // delete the object twice.
    refs_ = 1;
    delete this;
  }
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

}  // namespace krv::dshow
