#pragma once
// The editor's video area at the video's own aspect ratio.
#include <optional>
#include <string>

namespace krv {

// A native size property ("VIDEONATIVE_WIDTH" / "_HEIGHT") as a number of pixels: -1 unless it
// is a whole decimal number in 16..4095, the range the player's size line is held to. An
// identification line can set the same property with any text.
int NativeDimension(const std::string& value);

struct PanelRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// FixSize: the picture's place inside a W x H area for a w x h video, letterboxed or
// pillarboxed and centred; the whole area when the size is unknown (either is not positive).
PanelRect FitNativeSize(int W, int H, int w, int h);

}  // namespace krv
