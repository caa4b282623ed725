#pragma once
// What a capture covers: filled by the record and screenshot commands, read by the recording
// flow, the screen source's configuration and the screenshot code.
#include <cstdint>

#include "platform/geometry.hpp"

namespace krv {

enum TCaptureMode : uint8_t { cmVideo = 0, cmSnapshot = 1 };
enum TSelectionType : uint8_t { stFullscreen = 0, stArea = 1, stWindow = 2 };

struct TCaptureSelection {
  TCaptureMode capture_mode = cmVideo;
  TSelectionType selection_type = stFullscreen;
  uintptr_t selection_handle = 0;  // the target window for stWindow
  Rect selection_rectangle;        // screen coordinates, used by area screenshots
  int32_t position_top = 0;
  int32_t position_left = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t fps = 0;
};

}  // namespace krv
