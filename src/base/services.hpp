#pragma once
// Registry-backed services: the encoder/player folder, the encoder's high-DPI entry, autostart.
#include <string>

#include "platform/registry.hpp"

namespace krv {

// Folder of ffmpeg.exe and mplayer.exe, without trailing backslash; empty when unknown.
std::string GetMPlayerAddonFolder(Registry& reg);

// Writes (enable) or deletes the "~ HIGHDPIAWARE" layer of <addon folder>\ffmpeg.exe.
// Returns false when the key cannot be opened or written.
bool SetEncoderHighDpiCompat(Registry& reg, const std::string& addonFolder, bool enable);

// Writes or deletes `name` = `command` under the per-user Run key, which is never created.
void SetAutoStart(Registry& reg, const std::string& command, const std::string& name, bool enable);

inline constexpr const char* kAppCompatLayersKey = "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace krv
