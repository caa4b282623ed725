/*
 * Finds the encoder folder and maintains two per-user registry entries, all through the passed
 * Registry. The folder found first is what SetEncoderHighDpiCompat expects, without a trailing
 * backslash.
 */
#include "base/services.hpp"

namespace krv {

std::string GetMPlayerAddonFolder(Registry& reg) {
  std::string folder = reg.ReadString(RegRoot::LocalMachine, "\\Software\\MPlayer Addon", "MPlayer").value_or("");
  if (folder.empty()) {
    // Used when the add-on's own value is missing or empty; if this one is too, the folder stays
    // empty.
    const auto pf = reg.ReadString(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    if (pf && !pf->empty()) folder = *pf + "\\MPlayer Addon";
  }
  return folder;
}

bool SetEncoderHighDpiCompat(Registry& reg, const std::string& addonFolder, bool enable) {
  const std::string exe = addonFolder + "\\ffmpeg.exe";
  if (enable) return reg.WriteString(RegRoot::CurrentUser, kAppCompatLayersKey, exe, "~ HIGHDPIAWARE");
  // A missing key means there is no entry to delete, which counts as success.
  if (!reg.KeyExists(RegRoot::CurrentUser, kAppCompatLayersKey)) return true;
  return reg.DeleteValue(RegRoot::CurrentUser, kAppCompatLayersKey, exe);
}

void SetAutoStart(Registry& reg, const std::string& command, const std::string& name, bool enable) {
  if (!reg.KeyExists(RegRoot::CurrentUser, kRunKey)) return;
  if (enable)
    reg.WriteString(RegRoot::CurrentUser, kRunKey, name, command);
  else
    reg.DeleteValue(RegRoot::CurrentUser, kRunKey, name);
}

}  // namespace krv
