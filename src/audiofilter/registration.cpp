#include "audiofilter/registration.hpp"

namespace krv::audio {

bool IsNotFound(HResult h) { return h == kFileNotFoundResult || h == kPathNotFoundResult; }

HResult RunRegistration(RegistrationSteps& steps, bool registering) {
  HResult h = steps.ReadModulePath();
  if (hr::Failed(h)) return h;

  const HResult comInit = steps.InitializeCom();
  h = comInit;
  if (registering) h = steps.RegisterComClass();

  if (hr::Succeeded(h)) {
    h = steps.CreateFilterMapper();
    if (hr::Succeeded(h)) {
      h = registering ? steps.RegisterFilter() : steps.UnregisterFilter();
      steps.ReleaseFilterMapper();
    }
  }
  if (!registering) {
    // A half-finished registration has a class key but no filter entry: removing what is
    // not there leaves the wanted state, and the class key goes whatever the mapper said.
    if (IsNotFound(h)) h = hr::kOk;
    const HResult removed = steps.RemoveComClass();
    if (hr::Succeeded(h)) h = removed;
  }

  steps.FreeUnusedLibraries();
  // Only a successful initialisation is ours to undo; undoing a refused one would take
  // the caller's COM down with it.
  if (hr::Succeeded(comInit)) steps.UninitializeCom();
  return h;
}

}  // namespace krv::audio
