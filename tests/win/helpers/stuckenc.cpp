// Encoder stand-in that never reacts to its input, as a hung encoder or one behind a blocked
// source: it reports one progress line, then neither reads "q" nor ends (it gives up after
// two minutes so that a failed test leaves nothing behind). Copied as the encoder's file name.
#include <windows.h>

#include <string>

int wmain() {
  const std::string line = "frame=    1 fps=0.0 q=0.0 size=       0kB time=00:00:00.03 bitrate=N/A speed=N/A\r\n";
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
  Sleep(120000);
  return 0;
}
