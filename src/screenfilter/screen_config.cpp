#include "screenfilter/screen_config.hpp"

#include <algorithm>

namespace krv::screen {
namespace {

uint8_t Byte(const std::optional<uint32_t>& v, uint8_t fallback) {
  if (!v) return fallback;
  return static_cast<uint8_t>(std::min<uint32_t>(*v, 255));
}

// The encoder's 4:2:0 output needs even sides: odd ones round down, never below 2.
int32_t Even(int32_t side) { return std::max<int32_t>(side - side % 2, 2); }

int32_t Side(const std::optional<uint32_t>& v, int32_t fallback) {
  // A DWORD above 2^31 is a negative size written through a signed field.
  if (!v || *v == 0 || *v > 0x7FFFFFFFu) return Even(std::clamp<int32_t>(fallback, 1, kMaxSide));
  return Even(std::min<int32_t>(static_cast<int32_t>(*v), kMaxSide));
}

}  // namespace

ScreenConfig ReadScreenConfig(const ValueReader& read, const Rect& virtualScreen) {
  ScreenConfig c;
  if (auto fps = read("RecFPS"); fps && *fps >= 1) {
    c.fps = static_cast<int>(std::min<uint32_t>(*fps, kMaxFps));
  }
  c.area.width = Side(read("RecW"), virtualScreen.width);
  c.area.height = Side(read("RecH"), virtualScreen.height);
  // Positions are signed: monitors left of or above the primary one have negative ones.
  auto x = read("RecX");
  auto y = read("RecY");
  c.area.x = x ? static_cast<int32_t>(*x) : virtualScreen.x;
  c.area.y = y ? static_cast<int32_t>(*y) : virtualScreen.y;
  auto cursor = read("RecShowMouse");
  c.showCursor = cursor && *cursor != 0;
  auto window = read("RecHandle");
  c.window = window ? *window : 0;
  c.ownerPid = read("RecPID").value_or(0);
  c.ownerStartStamp = read("RecPIDTime").value_or(0);
  auto highlight = read("RecMouseH");
  c.highlight.enabled = highlight && *highlight != 0;
  Highlight defaults;
  c.highlight.alpha = Byte(read("RecMouseHA"), defaults.alpha);
  c.highlight.red = Byte(read("RecMouseHR"), defaults.red);
  c.highlight.green = Byte(read("RecMouseHG"), defaults.green);
  c.highlight.blue = Byte(read("RecMouseHB"), defaults.blue);
  return c;
}

OwnerCheck CheckOwner(uint32_t pid, uint32_t expectedStamp, bool opened, uint32_t openError,
                      std::optional<uint32_t> actualStamp) {
  const std::string who = "krvscreenrecorder: recording program " + std::to_string(pid);
  if (!opened) {
    if (openError == kErrorInvalidParameter) return {OwnerWatch::Gone, who + " has ended; the stream ends\n"};
    return {OwnerWatch::Off,
            who + " cannot be watched (error " + std::to_string(openError) + "); the stream does not end with it\n"};
  }
  if (expectedStamp != 0 && actualStamp && *actualStamp != expectedStamp)
    return {OwnerWatch::Gone, who + " has ended and its id is another process's now; the stream ends\n"};
  return {OwnerWatch::Watch, {}};
}

}  // namespace krv::screen
