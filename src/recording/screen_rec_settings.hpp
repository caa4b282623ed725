#pragma once
// Registry configuration of the screen-capture source "krvscreenrecorder": armed right before
// a recording, put back to neutral once the encoder runs and again when it ends.
#include "base/settings.hpp"
#include "platform/registry.hpp"
#include "base/capture_selection.hpp"

namespace krv {

// Makes the size even in `selection` (the caller's record) and writes the source's values.
// Screenshot selections never touch the registry.
void SetScreenRECSettings(Registry& reg, TCaptureSelection& selection, const LoadedSettings& settings);

// The neutral configuration: "RecFPS" = "RecW" = "RecH" = 1 and no other source value.
void RESETScreenRECSettings(Registry& reg);

}  // namespace krv
