/*
 * Ties the release of Win32 and COM resources to C++ scopes. UniqueResource holds one value and
 * leaves to its Traits which value means empty and which call closes it; ComPtr works with
 * reference counts and can therefore be copied. The remaining classes undo in their destructor
 * what their constructor did, so declaration order sets the order of release.
 */
#pragma once
// RAII owners for Win32 handles and COM interfaces.
#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace krv {

template <typename T, typename Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T v) : v_(v) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& o) noexcept : v_(std::exchange(o.v_, Traits::Invalid())) {}
  UniqueResource& operator=(UniqueResource&& o) noexcept {
    if (this != &o) reset(std::exchange(o.v_, Traits::Invalid()));
    return *this;
  }
  ~UniqueResource() { reset(); }

  T get() const { return v_; }
  explicit operator bool() const { return v_ != Traits::Invalid(); }
  T release() { return std::exchange(v_, Traits::Invalid()); }
  // Closes the held value before storing v, so v must not be the value already held: it would be
  // closed and kept.
  void reset(T v = Traits::Invalid()) {
    if (v_ != Traits::Invalid()) Traits::Close(v_);
    v_ = v;
  }
  // For APIs that return the handle through an out pointer.
  T* put() {
    reset();
    return &v_;
  }

 private:
  T v_ = Traits::Invalid();
};

struct HandleTraits {
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
// CreateFile and friends report failure as INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  // This failure value is not null, so a UniqueHandle would take a failed open for a valid handle
  // and pass it to CloseHandle.
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct HKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY k) { RegCloseKey(k); }
};
// An object should be out of every DC before DeleteObject, so a SelectObjectScope using it has to
// end first.
struct GdiTraits {
  static HGDIOBJ Invalid() { return nullptr; }
  static void Close(HGDIOBJ o) { DeleteObject(o); }
};
struct IconTraits {
  static HICON Invalid() { return nullptr; }
  static void Close(HICON i) { DestroyIcon(i); }
};
struct MenuTraits {
  static HMENU Invalid() { return nullptr; }
  static void Close(HMENU m) { DestroyMenu(m); }
};
// For DCs made by CreateCompatibleDC or CreateDC; one from GetDC needs ReleaseDC and belongs in
// WindowDc.
struct MemDcTraits {
  static HDC Invalid() { return nullptr; }
  static void Close(HDC dc) { DeleteDC(dc); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFile = UniqueResource<HANDLE, FileHandleTraits>;
using UniqueHKey = UniqueResource<HKEY, HKeyTraits>;
using UniqueGdiObject = UniqueResource<HGDIOBJ, GdiTraits>;
using UniqueIcon = UniqueResource<HICON, IconTraits>;
using UniqueMenu = UniqueResource<HMENU, MenuTraits>;
using UniqueMemDc = UniqueResource<HDC, MemDcTraits>;

// A window's DC from GetDC, released with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// Selects an object into a DC for the scope and puts the previous one back.
class SelectObjectScope {
 public:
  SelectObjectScope(HDC dc, HGDIOBJ obj) : dc_(dc), old_(SelectObject(dc, obj)) {}
  SelectObjectScope(const SelectObjectScope&) = delete;
  SelectObjectScope& operator=(const SelectObjectScope&) = delete;
  // The DC must still exist here.
  ~SelectObjectScope() { SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Minimal owning COM pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adopts a pointer that already carries a reference.
  static ComPtr Attach(T* p) {
    // No AddRef: the reference the caller held passes to the ComPtr.
    ComPtr c;
    c.p_ = p;
    return c;
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Taking o by value covers copy and move; after the swap o carries the old pointer out and
  // releases it, even on self-assignment.
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    // p_ is null before Release runs, so code re-entered from Release finds an empty pointer.
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* detach() { return std::exchange(p_, nullptr); }

  template <typename U>
  ComPtr<U> As(REFIID iid) const {
    // A refused interface leaves out empty, so callers test the result.
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, out.put_void());
    return out;
  }

 private:
  T* p_ = nullptr;
};

// CoInitializeEx for the scope of a thread.
class ComInit {
 public:
  explicit ComInit(DWORD model = COINIT_MULTITHREADED) : hr_(CoInitializeEx(nullptr, model)) {}
  ComInit(const ComInit&) = delete;
  ComInit& operator=(const ComInit&) = delete;
  ~ComInit() {
    // S_FALSE, meaning COM was already initialized on this thread, also counts as success and
    // needs its own CoUninitialize; RPC_E_CHANGED_MODE does not.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace krv
