#pragma once
// Library-level pieces of a DirectShow filter DLL: module handle, object and lock counts,
// the class factory table behind DllGetClassObject/DllCanUnloadNow, and registration of
// the COM class and of the filter in an IFilterMapper2 category.
#include <windows.h>
#include <dshow.h>

#include <span>
#include <string>

namespace krv::dshow {

class ComObject;

// Creates a new object; outer is the aggregating unknown or nullptr. Returns nullptr and
// sets *hr on failure.
using CreateInstanceFn = ComObject* (*)(IUnknown* outer, HRESULT* hr);

struct PinSetup {
  const wchar_t* name;
  bool output = true;
  bool rendered = false;
  bool zeroInstancesAllowed = false;
  bool manyInstancesAllowed = false;
  const REGPINTYPES* mediaTypes = nullptr;
  UINT mediaTypeCount = 0;
};

struct FilterSetup {
  const CLSID* clsid;
  const wchar_t* name;
  DWORD merit;
  const CLSID* category;  // e.g. CLSID_VideoInputDeviceCategory
  const PinSetup* pins;
  UINT pinCount;
  DWORD regFilterVersion = 2;  // REGFILTER2 version: 1 (REGFILTERPINS) or 2 (REGFILTERPINS2)
};

struct ClassTemplate {
  const wchar_t* name;  // COM class description and friendly name
  const CLSID* clsid;
  CreateInstanceFn create;
  const FilterSetup* setup;  // nullptr: a plain COM class, no filter registration
};

// Call from DllMain.
void OnDllMain(HINSTANCE instance, DWORD reason);
HINSTANCE ModuleHandle();
// Full path of this library (empty when it cannot be read).
std::wstring ModulePath();

// The library's classes; DllGetClassObject, registration and IAMovieSetup use it.
void SetClassTable(std::span<const ClassTemplate> table);
std::span<const ClassTemplate> ClassTable();

void ObjectCreated();
void ObjectDestroyed();
LONG LiveObjectCount();

// DllGetClassObject: a class factory for a class of the table; IUnknown or IClassFactory only.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// DllCanUnloadNow: S_OK only when no object is alive and no factory is locked.
HRESULT CanUnloadNow();

// HKCR\CLSID\{clsid} = description, InprocServer32 = path, ThreadingModel.
HRESULT RegisterComClass(REFCLSID clsid, const wchar_t* description, const std::wstring& path,
                         const wchar_t* threadingModel = L"Both");
// Removes HKCR\CLSID\{clsid} with all subkeys; a missing key is no error.
HRESULT UnregisterComClass(REFCLSID clsid);
// IFilterMapper2::RegisterFilter / UnregisterFilter in the setup's category (COM initialised).
HRESULT RegisterFilter(const FilterSetup& setup);
HRESULT UnregisterFilter(const FilterSetup& setup);
// DllRegisterServer / DllUnregisterServer for every class of the table: COM class plus
// filter category. Unregistering removes as much as it can and reports the first failure.
HRESULT RegisterServer(bool doRegister);
// The same for one class (IAMovieSetup).
HRESULT RegisterClass(const ClassTemplate& entry, bool doRegister);

std::wstring GuidText(REFGUID guid);

}  // namespace krv::dshow
