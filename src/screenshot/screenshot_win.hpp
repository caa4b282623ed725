#pragma once
// Windows side of screenshots: the screen copy with the cursor, the file write, the clock,
// folders, displays and bringing the target window to the front.
#include "screenshot/cursor_draw.hpp"
#include "screenshot/screenshot_host.hpp"

namespace krv {

class WinScreenshotServices : public ScreenshotServices {
 public:
  void Log(const std::string& line) override;
  LocalDateTime Now() override;
  bool ForceDirectories(const std::string& path) override;
  std::vector<DisplayInfo> Displays() override;
  void BringToFront(uintptr_t window) override;
  bool WindowRect(uintptr_t window, Rect* rect) override;
  bool CopyScreen(const Rect& rect, bool drawCursor, Image* image, std::string* error) override;
  bool WriteFileReplacing(const std::string& path, const std::string& data, std::string* error) override;
  bool PathTaken(const std::string& path) override;
};

// The showing cursor's image and position; false when it is hidden or cannot be read.
bool ReadCurrentCursor(CursorImage* cursor, int32_t* x, int32_t* y);

}  // namespace krv
