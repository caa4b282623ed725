/*
 * Picks the folders for the settings file and the log from folder names and a file-system
 * interface that the caller passes in, so the choice itself makes no system calls.
 * ChooseSettingsPlace comes first; ChooseLogFolder then takes its result and may add to the log
 * lines it carries. InAnotherUsersProfile stands apart and answers from the text of the paths
 * alone, without asking whether a folder exists.
 */
#include "base/settings_location.hpp"

#include "platform/strings.hpp"

namespace krv {

std::string UserSettingsFolder(const std::string& appDataFolder) {
  if (appDataFolder.empty()) return "";
  std::string folder = appDataFolder;
  if (folder.back() != '\\') folder += '\\';
  return folder + kUserDataFolderName + "\\";
}

SettingsPlace ChooseSettingsPlace(const std::string& exeFolder, const std::string& userFolder,
                                  SettingsFolderAccess& fs) {
  const std::string besideExe = exeFolder + kSettingsFileName;
  const SettingsFileState beside = fs.Probe(besideExe);
  if (beside.exists && beside.writable) return {exeFolder, {}};
  if (userFolder.empty()) return {exeFolder, {"Err - No application-data folder is known; settings stay in " + exeFolder}};

  std::string error;
  if (!fs.CreateFolder(userFolder, &error))
    return {exeFolder, {"Err - Settings folder " + userFolder + " could not be created: " + error}};
  const std::string perUser = userFolder + kSettingsFileName;
  // An existing per-user file is kept, so settings saved there since the first copy survive later
  // starts.
  if (beside.exists && !fs.Probe(perUser).exists) {
    // Read from where it is: saves then fail and are reported, and the next start tries again.
    if (!fs.CopyNew(besideExe, perUser, &error))
      return {exeFolder, {"Err - Settings file " + besideExe + " could not be copied to " + perUser + ": " + error}};
    return {userFolder,
            {"Inf - Settings file " + besideExe + " cannot be written; it was copied to " + perUser + " and is used there."},
            true};
  }
  return {userFolder, {}};
}

std::string ChooseLogFolder(SettingsPlace& place, const std::string& exeFolder, const std::string& localFolder,
                            SettingsFolderAccess& fs) {
  // The comparison also covers the error fallbacks of ChooseSettingsPlace, which return exeFolder:
  // the log then stays beside the settings.
  if (place.folder == exeFolder || localFolder.empty()) return place.folder;
  std::string error;
  if (fs.CreateFolder(localFolder, &error)) return localFolder;
  place.logLines.push_back("Err - Log folder " + localFolder + " could not be created: " + error);
  return place.folder;
}

namespace {

// `path` is `folder` or lies below it, without regard to case.
bool IsInside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  std::string f = ToUpperAscii(folder), p = ToUpperAscii(path);
  // Without the closing backslash, C:\Users\Ann would also match C:\Users\Anna; with it on the
  // path too, a folder counts as inside itself.
  if (f.back() != '\\') f += '\\';
  if (p.empty() || p.back() != '\\') p += '\\';
  return p.compare(0, f.size(), f) == 0;
}

}  // namespace

bool InAnotherUsersProfile(const std::string& path, const UserProfiles& profiles) {
  // Below the profiles' folder (not that folder itself), in none of the two this user may use.
  return IsInside(path, profiles.root) && !IsInside(profiles.root, path) && !IsInside(path, profiles.own) &&
         !IsInside(path, profiles.shared);
}

}  // namespace krv
