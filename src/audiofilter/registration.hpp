#pragma once
// The one routine behind DllRegisterServer and DllUnregisterServer: which steps run, in
// which order, and which step's HRESULT the caller sees. The steps themselves are COM and
// registry calls in the glue.
#include "audiofilter/audio_types.hpp"

namespace krv::audio {

class RegistrationSteps {
 public:
  virtual ~RegistrationSteps() = default;
  virtual HResult ReadModulePath() = 0;
  virtual HResult InitializeCom() = 0;
  // HKCR\CLSID\{clsid} with its InprocServer32 subkey.
  virtual HResult RegisterComClass() = 0;
  virtual HResult CreateFilterMapper() = 0;
  virtual HResult RegisterFilter() = 0;
  virtual HResult UnregisterFilter() = 0;
  virtual void ReleaseFilterMapper() = 0;
  virtual HResult RemoveComClass() = 0;
  virtual void FreeUnusedLibraries() = 0;
  virtual void UninitializeCom() = 0;
};

constexpr HResult kFileNotFoundResult = static_cast<HResult>(0x80070002);  // ERROR_FILE_NOT_FOUND
constexpr HResult kPathNotFoundResult = static_cast<HResult>(0x80070003);  // ERROR_PATH_NOT_FOUND
bool IsNotFound(HResult h);

// Unregistering removes the class key even when the filter entry could not be removed, and
// counts an entry that is not there as removed.
// Returns the HRESULT of the last step that ran (the first failing one, if any).
HResult RunRegistration(RegistrationSteps& steps, bool registering);

}  // namespace krv::audio
