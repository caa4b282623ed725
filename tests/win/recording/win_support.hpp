#pragma once
// Shared pieces of the recording engine's Windows tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log.hpp"
#include "platform/text_win.hpp"

namespace krv::wintest {

// Runs the message loop until pred() holds or the time is up; returns pred().
inline bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start >= timeoutMs) return pred();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

inline void Pump(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

// Folder of the running test program, with a trailing backslash.
inline std::string ExeFolder() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p = buf;
  return Narrow(p.substr(0, p.find_last_of(L'\\') + 1));
}

// The Windows path of a file of the source tree.
inline std::string SourcePath(const std::string& relative) {
  std::string p = std::string("Z:") + KRV_SOURCE_DIR + "/" + relative;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

inline std::string EncoderFolder() { return SourcePath(".deps/ffmpeg-win"); }

inline std::string TempFolder(const std::string& name) {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  std::string dir = Narrow(buf) + name;
  CreateDirectoryW(Widen(dir).c_str(), nullptr);
  return dir;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sends the program's log to a file of this test.
inline std::string EnableLog(const std::string& name) {
  const std::string path = TempFolder("krvlog") + "\\" + name + ".log";
  DeleteFileW(Widen(path).c_str());
  TheLog().SetEnabled(true);
  TheLog().SetPath(std::filesystem::path(Widen(path)));
  return path;
}

}  // namespace krv::wintest
