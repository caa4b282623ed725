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

// A side the recorder asked for: at least 2 (1 is the neutral value); a DWORD above 2^31 is a
// negative size written through a signed field.
bool IsRequestedSide(const std::optional<uint32_t>& v) { return v && *v >= 2 && *v <= 0x7FFFFFFFu; }

int32_t Side(uint32_t v) { return Even(std::min<int32_t>(static_cast<int32_t>(v), kMaxSide)); }

// Positions are signed (monitors left of or above the primary one have negative ones) and
// kept on the virtual screen, so frame and cursor arithmetic stays far from the limits.
int32_t Position(const std::optional<uint32_t>& v, int32_t origin, int32_t extent) {
  if (!v) return origin;
  const int64_t last = int64_t{origin} + std::max<int32_t>(extent, 1) - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int32_t>(*v), origin, last));
}

}  // namespace

ScreenConfig NeutralScreenConfig(const Rect& virtualScreen) {
  ScreenConfig c;
  c.area = Rect{virtualScreen.x, virtualScreen.y, 2, 2};
  c.fps = 1;
  c.blank = true;
  return c;
}

ScreenConfig ReadScreenConfig(const ValueReader& read, const Rect& virtualScreen) {
  const auto width = read("RecW");
  const auto height = read("RecH");
  if (!IsRequestedSide(width) || !IsRequestedSide(height)) {
    ScreenConfig c = NeutralScreenConfig(virtualScreen);
    c.ownerPid = read("RecPID").value_or(0);
    c.ownerStartStamp = read("RecPIDTime").value_or(0);
    return c;
  }
  ScreenConfig c;
  if (auto fps = read("RecFPS"); fps && *fps >= 1) {
    c.fps = static_cast<int>(std::min<uint32_t>(*fps, kMaxFps));
  }
  c.area.width = Side(*width);
  c.area.height = Side(*height);
  c.area.x = Position(read("RecX"), virtualScreen.x, virtualScreen.width);
  c.area.y = Position(read("RecY"), virtualScreen.y, virtualScreen.height);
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

ScreenConfig ConfigForOwner(const ScreenConfig& read, OwnerWatch watch, const Rect& virtualScreen) {
  if (watch != OwnerWatch::Gone) return read;
  ScreenConfig c = NeutralScreenConfig(virtualScreen);
  c.ownerPid = read.ownerPid;
  c.ownerStartStamp = read.ownerStartStamp;
  return c;
}

}  // namespace krv::screen
