#pragma once
// Reference-counted COM objects that can be aggregated.
//
// A ComObject keeps two faces: the non-delegating IUnknown (its own identity and
// reference count, handed to an aggregating outer object) and the delegating IUnknown
// that every other interface of the object exposes, which forwards to the owner (the
// outer object when aggregated, else the non-delegating face).
#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace krv::dshow {

// Same vtable layout as IUnknown, so a pointer to it can be handed out as IUnknown*.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// AddRefs p and stores it in *ppv: the common tail of QueryInterface.
HRESULT GetInterface(IUnknown* p, void** ppv);

class ComObject : public INonDelegatingUnknown {
 public:
  // outer: the aggregating object, or nullptr.
  explicit ComObject(IUnknown* outer);
  virtual ~ComObject();
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // The unknown that every interface of this object delegates to.
  IUnknown* Owner() const { return owner_; }
  IUnknown* NonDelegatingUnknown() { return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)); }

 private:
  IUnknown* owner_;
  std::atomic<LONG> refs_{0};
};

}  // namespace krv::dshow

// Implements IUnknown on a class derived from ComObject by forwarding to its owner.
#define KRV_DELEGATING_IUNKNOWN                                                       \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {        \
    return Owner()->QueryInterface(riid, ppv);                                        \
  }                                                                                   \
  ULONG STDMETHODCALLTYPE AddRef() override { return Owner()->AddRef(); }             \
  ULONG STDMETHODCALLTYPE Release() override { return Owner()->Release(); }
