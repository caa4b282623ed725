#pragma once
// Click sounds: the five built-in WAVE resources "CLICK1".."CLICK5" and the low-level mouse
// hook that plays one for every button press while a recording runs.
#include <windows.h>

namespace krv {

// Plays "CLICK" + n from the program's resources without waiting; a new sound cuts off the
// one playing.
void PlayClickSound(int n);

// Installs ClickHookProc for all threads of the desktop, playing sound `soundNumber`; false
// when a hook is installed already or the system refuses.
bool InstallClickHook(int soundNumber);
void RemoveClickHook();
bool ClickHookInstalled();

LRESULT CALLBACK ClickHookProc(int code, WPARAM message, LPARAM data);

}  // namespace krv
