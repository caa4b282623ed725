#pragma once
// Small services shared by start-up diagnostics and other parts of the program.
#include <cstdint>
#include <string>

namespace krv {

struct OsVersionRecord {
  uint32_t major = 0, minor = 0, build = 0, platform = 0;
  std::string servicePack;
};

// "10  Build(19045)" style text; "?" for versions it does not know.
std::string WindowsVersionText(const OsVersionRecord& v);

// n x dpi / 96 on a 64-bit intermediate, rounded half away from zero.
int32_t ScaleToDpiAt(int32_t n, int32_t dpi);

// "hh:mm:ss" of a span in days; the hour wraps at 24.
std::string FormatHhMmSs(double days);

// The main window accepts any size while busy; when idle only 390..438 x 84..95 (scaled).
bool FormCanResizeAt(uint8_t busyState, int32_t width, int32_t height, int32_t dpi);

struct Point {
  int32_t x = 0, y = 0;
};

// Top-left that centres a window on a screen (integer division).
Point CentredPosition(int32_t screenW, int32_t screenH, int32_t winW, int32_t winH);

class Registry;
// Stored "PosTop"/"PosLeft" over the centred default; a failing "PosTop" stops the reading.
Point LoadFormPosition(Registry& reg, Point centred);
void SaveFormPosition(Registry& reg, Point topLeft);

// The restore request text is acted on only when it is exactly this.
inline constexpr const char* kRestoreCommand = "MAXIMIZE";
inline constexpr unsigned kRestoreRequestMessage = 0x1493;
// The running instance's answers to a restore request: shown, or closing (the new start then
// waits for it to end and runs on its own).
inline constexpr long kRestoreAnswerShown = 1;
inline constexpr long kRestoreAnswerClosing = 2;
// The class searched for by FindRunningInstanceWindow: "TKRV_SREC_Main" for "main", else empty.
std::string RunningInstanceClassFor(const std::string& name);

}  // namespace krv
