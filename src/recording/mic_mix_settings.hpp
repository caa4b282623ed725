#pragma once
// Registry values that arm the desktop source "krvaudiorecorder" to mix in a microphone: written
// right before the encoder starts when the desktop entry is the chosen audio source, put back to
// neutral (no value at all) once the source has read them and whenever a recording ends.
#include "base/settings.hpp"
#include "platform/registry.hpp"

namespace krv {

// Arms the mix when the settings ask for it and name a device; otherwise makes it neutral.
void SetMicMixSettings(Registry& reg, const LoadedSettings& settings);
void RESETMicMixSettings(Registry& reg);
bool IsNeutralMicMixSettings(Registry& reg);

}  // namespace krv
