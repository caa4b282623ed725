#pragma once
// The DLLs the program loads on first use: a missing one (or a missing function in one) ends
// the program with a message and a log line instead of a crash at the first call.
#include <string>

namespace krv {

void InstallDelayLoadFailureHook();

// The text shown and logged for a DLL that could not be loaded, or a function it lacks
// (`function` empty for the DLL itself).
std::string DelayLoadFailureText(const std::string& dll, const std::string& function);

}  // namespace krv
