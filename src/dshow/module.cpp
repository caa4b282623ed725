/*
 * Serves a COM library from one class table: it hands out class factories, answers whether the
 * library may unload, and writes or removes the registry and filter mapper entries. A class
 * request is matched by CLSID and wrapped in a ClassFactory, whose CreateInstance calls the
 * entry's create function. Two atomic counters, live objects and server locks, decide about
 * unloading. The table has to be set before any of these calls, since an empty one makes lookups
 * fail and registration do nothing.
 */
#include "dshow/module.hpp"

#include <atomic>

#include "dshow/unknown.hpp"
#include "platform/handles_win.hpp"

namespace krv::dshow {
namespace {

HINSTANCE g_instance = nullptr;
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
// A view, not a copy: the table's storage must outlive its use here and in the factories, which
// keep references to its entries.
std::span<const ClassTemplate> g_classes;

// The registry functions return their error code directly, so GetLastError is not involved. Code
// 5, for example, becomes 0x80070005.
HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

bool IsNotFound(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

class ClassFactory : public ComObject, public IClassFactory {
 public:
  explicit ClassFactory(const ClassTemplate& entry) : ComObject(nullptr), entry_(entry) {}
  KRV_DELEGATING_IUNKNOWN

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), ppv);
    return ComObject::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its non-delegating unknown to the outer object.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    ComObject* obj = entry_.create(outer, &hr);
    // A null object without a failure code is taken as an allocation failure.
    if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // This balanced pair holds the object through the query, so neither a failed creation nor a
    // failed query leaves this function's reference behind. The non-delegating calls act on the
    // object itself even when it is aggregated.
    obj->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = obj->NonDelegatingQueryInterface(riid, ppv);
    obj->NonDelegatingRelease();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
    } else if (g_locks > 0) {
      --g_locks;
    }
    return S_OK;
  }

 private:
  const ClassTemplate& entry_;
};

}  // namespace

void OnDllMain(HINSTANCE instance, DWORD reason) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    // Turns off the thread attach and detach calls, which are not handled here.
    DisableThreadLibraryCalls(instance);
  }
}

HINSTANCE ModuleHandle() { return g_instance; }

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(g_instance, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller value means it fitted. A
    // path of 300 characters fills the first 260, the buffer grows to 520, and the second call
    // returns 300.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void SetClassTable(std::span<const ClassTemplate> table) { g_classes = table; }
std::span<const ClassTemplate> ClassTable() { return g_classes; }

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }
LONG LiveObjectCount() { return g_objects; }

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // A factory offers just these two interfaces, so other requests fail before the table is
  // searched.
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (const ClassTemplate& entry : g_classes) {
    if (*entry.clsid != clsid) continue;
    auto* factory = new (std::nothrow) ClassFactory(entry);
    if (!factory) return E_OUTOFMEMORY;
    factory->NonDelegatingAddRef();
    HRESULT hr = factory->NonDelegatingQueryInterface(riid, ppv);
    factory->NonDelegatingRelease();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE tells COM to keep the library loaded while an object or a lock remains.
HRESULT CanUnloadNow() { return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE; }

std::wstring GuidText(REFGUID guid) {
  // The braced GUID text takes 38 characters plus the terminator, which fits in 40.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

HRESULT RegisterComClass(REFCLSID clsid, const wchar_t* description, const std::wstring& path,
                         const wchar_t* threadingModel) {
  std::wstring keyName = L"CLSID\\" + GuidText(clsid);
  UniqueHKey key;
  // Opens the key if it already exists, so registering again overwrites the old values.
  LONG err = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
  if (err != ERROR_SUCCESS) return FromWin32(err);
  auto setString = [](HKEY k, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminator: a value of 4 characters is stored as 10
    // bytes.
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  // A null value name writes the key's default value.
  err = setString(key.get(), nullptr, description);
  if (err != ERROR_SUCCESS) return FromWin32(err);
  UniqueHKey server;
  err = RegCreateKeyExW(key.get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, server.put(), nullptr);
  if (err != ERROR_SUCCESS) return FromWin32(err);
  err = setString(server.get(), nullptr, path);
  if (err == ERROR_SUCCESS) err = setString(server.get(), L"ThreadingModel", threadingModel);
  return FromWin32(err);
}

HRESULT UnregisterComClass(REFCLSID clsid) {
  std::wstring keyName = L"CLSID\\" + GuidText(clsid);
  // Deletes the InprocServer32 subkey along with the class key. A missing key counts as success,
  // so unregistering twice works.
  LONG err = RegDeleteTreeW(HKEY_CLASSES_ROOT, keyName.c_str());
  if (err == ERROR_FILE_NOT_FOUND) return S_OK;
  return FromWin32(err);
}

HRESULT RegisterFilter(const FilterSetup& setup) {
  ComPtr<IFilterMapper2> mapper;
  // COM must already be initialised on this thread. RegisterServer sees to that; a call through
  // BaseFilter::Register depends on its caller.
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.put_void());
  if (FAILED(hr)) return hr;

  REGFILTER2 reg{};
  reg.dwVersion = setup.regFilterVersion;
  reg.dwMerit = setup.merit;
  // Both pin layouts are built; the version picks the one the mapper reads.
  REGFILTERPINS pins1[8]{};
  REGFILTERPINS2 pins2[8]{};
  // The arrays hold 8 entries, so pins beyond the eighth are not registered.
  UINT count = setup.pinCount < 8 ? setup.pinCount : 8;
  for (UINT i = 0; i < count; ++i) {
    const PinSetup& p = setup.pins[i];
    pins1[i].strName = const_cast<LPWSTR>(p.name);
    pins1[i].bRendered = p.rendered;
    pins1[i].bOutput = p.output;
    pins1[i].bZero = p.zeroInstancesAllowed;
    pins1[i].bMany = p.manyInstancesAllowed;
    pins1[i].clsConnectsToFilter = &CLSID_NULL;
    pins1[i].strConnectsToPin = nullptr;
    pins1[i].nMediaTypes = p.mediaTypeCount;
    pins1[i].lpMediaType = p.mediaTypes;

    pins2[i].dwFlags = (p.rendered ? REG_PINFLAG_B_RENDERER : 0) | (p.output ? REG_PINFLAG_B_OUTPUT : 0) |
                       (p.zeroInstancesAllowed ? REG_PINFLAG_B_ZERO : 0) |
                       (p.manyInstancesAllowed ? REG_PINFLAG_B_MANY : 0);
    pins2[i].cInstances = 1;
    pins2[i].nMediaTypes = p.mediaTypeCount;
    pins2[i].lpMediaType = p.mediaTypes;
    pins2[i].nMediums = 0;
    pins2[i].lpMedium = nullptr;
    pins2[i].clsPinCategory = nullptr;
  }
  // The two count and pointer pairs share a union in REGFILTER2, so only the pair matching
  // dwVersion may be written. Every version other than 1 takes the second layout.
  if (setup.regFilterVersion == 1) {
    reg.cPins = count;
    reg.rgPins = pins1;
  } else {
    reg.cPins2 = count;
    reg.rgPins2 = pins2;
  }
  IMoniker* moniker = nullptr;
  // Starting from a null moniker lets the mapper create one. The registration does not depend on
  // it, so it is released at once.
  hr = mapper->RegisterFilter(*setup.clsid, setup.name, &moniker, setup.category, nullptr, &reg);
  if (moniker) moniker->Release();
  return hr;
}

HRESULT UnregisterFilter(const FilterSetup& setup) {
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.put_void());
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(setup.category, nullptr, *setup.clsid);
  // Removing what is not registered leaves the wanted state.
  return IsNotFound(hr) ? S_OK : hr;
}

HRESULT RegisterClass(const ClassTemplate& entry, bool doRegister) {
  if (doRegister) {
    std::wstring path = ModulePath();
    // ModulePath is empty only when GetModuleFileNameW failed, so the last error belongs to that
    // call.
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = RegisterComClass(*entry.clsid, entry.name, path);
    // Entries without a setup are plain COM classes and skip the filter mapper. If this step
    // fails, the class keys written above remain.
    if (SUCCEEDED(hr) && entry.setup) hr = RegisterFilter(*entry.setup);
    return hr;
  }
  // Removal runs in the reverse order and tries both steps even if the first fails; the filter
  // mapper's error takes precedence.
  HRESULT hr = entry.setup ? UnregisterFilter(*entry.setup) : S_OK;
  HRESULT hrClass = UnregisterComClass(*entry.clsid);
  return FAILED(hr) ? hr : hrClass;
}

HRESULT RegisterServer(bool doRegister) {
  // Initialises COM for the whole loop, because the filter mapper is created through it.
  ComInit com(COINIT_APARTMENTTHREADED);
  HRESULT result = S_OK;
  for (const ClassTemplate& entry : g_classes) {
    HRESULT hr = RegisterClass(entry, doRegister);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    // Registration stops at the first failure, while unregistration goes on to remove as much as
    // it can. If entries 1 and 3 fail to unregister, entry 2 is still processed and entry 1's
    // error is returned.
    if (FAILED(hr) && doRegister) break;
  }
  CoFreeUnusedLibraries();
  return result;
}

}  // namespace krv::dshow
