// A stand-in for the preview player in the editor's Windows tests, installed by them as
// "mplayer.exe" in a folder of their own. It appends "start" to standin.log beside itself,
// prints the lines of standin.txt beside itself (or a short default identification), answers
// "get_time_pos" and ends on "quit". It keeps running when its input ends, as the real player
// plays on, so a player the editor lost track of stays visible.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::wstring Folder() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p = buf;
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

void Say(const std::string& line) {
  const std::string s = line + "\n";
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

}  // namespace

int wmain() {
  const std::wstring dir = Folder();
  {
    std::ofstream log(std::filesystem::path(dir + L"standin.log"), std::ios::app);
    log << "start " << GetCurrentProcessId() << "\n";
  }
  std::ifstream script(std::filesystem::path(dir + L"standin.txt"));
  if (script) {
    for (std::string line; std::getline(script, line);) Say(line);
  } else {
    Say("ID_VIDEO_ID=0");
    Say("ID_LENGTH=10.00");
    Say("VO: [stand-in] 640x360 => 640x360 Planar");
    Say("Starting playback...");
  }
  std::string pending;
  char buf[256];
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    for (size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
      const std::string cmd = pending.substr(0, lf);
      if (cmd == "quit") return 0;
      if (cmd == "get_time_pos") Say("ANS_TIME_POSITION=1.00");
    }
  }
  Sleep(60000);
  return 0;
}
