#include "app/delay_load_win.hpp"

#include <windows.h>
#include <delayimp.h>

#include "base/log.hpp"
#include "base/settings.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

FARPROC WINAPI DelayLoadFailed(unsigned notify, PDelayLoadInfo info) {
  if ((notify != dliFailLoadLib && notify != dliFailGetProc) || !info) return nullptr;
  const std::string dll = info->szDll ? info->szDll : "?";
  std::string function;
  if (notify == dliFailGetProc) {
    if (info->dlp.fImportByName) {
      function = info->dlp.szProcName ? info->dlp.szProcName : "?";
    } else {
      function = "ordinal ";
      function += std::to_string(info->dlp.dwOrdinal);
    }
  }
  const std::string text = DelayLoadFailureText(dll, function);
  WriteLog("Err - " + text);
  // Possibly inside a hook or a paint: a box of its own, then the end (the encoder finishes
  // a running recording by itself when this process is gone).
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(kProgramTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  ExitProcess(3);
}

}  // namespace

std::string DelayLoadFailureText(const std::string& dll, const std::string& function) {
  const std::string what =
      function.empty() ? dll + " could not be loaded." : "The function " + function + " is missing in " + dll + ".";
  return "A part of Windows that the program needs is not available: " + what +
         " The program ends. Repair or update Windows, then start it again.";
}

void InstallDelayLoadFailureHook() { __pfnDliFailureHook2 = DelayLoadFailed; }

}  // namespace krv
