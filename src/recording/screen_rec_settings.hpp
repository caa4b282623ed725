#pragma once
// Registry configuration of the screen-capture source "krvscreenrecorder": armed right before
// a recording, put back to neutral once the encoder runs and again when it ends.
#include "base/settings.hpp"
#include "platform/registry.hpp"
#include "base/capture_selection.hpp"

namespace krv {

// Makes the size even in `selection` (the caller's record) and writes the source's values.
// Screenshot selections never touch the registry.
// "RecPID" names the recording program: the source finishes its stream when that process ends,
// so the encoder closes a playable file even when the program died. "RecPIDTime" is the
// program's start stamp, so a process that got the same id later is not taken for it.
void SetScreenRECSettings(Registry& reg, TCaptureSelection& selection, const LoadedSettings& settings,
                          uint32_t ownerPid, uint32_t ownerStartStamp = 0);

// The neutral configuration: "RecFPS" = "RecW" = "RecH" = 1 and no other source value.
// `keepOwner` leaves "RecPID" while a recording runs, so that a configuration left by a program
// that died during a recording is recognised at the next start.
void RESETScreenRECSettings(Registry& reg, bool keepOwner = false);

// True when the key is missing or holds the neutral configuration only.
bool IsNeutralScreenRECSettings(Registry& reg);

}  // namespace krv
