#include "base/settings_location.hpp"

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
  if (beside.exists && !fs.Probe(perUser).exists) {
    // Read from where it is: saves then fail and are reported, and the next start tries again.
    if (!fs.CopyNew(besideExe, perUser, &error))
      return {exeFolder, {"Err - Settings file " + besideExe + " could not be copied to " + perUser + ": " + error}};
    return {userFolder,
            {"Inf - Settings file " + besideExe + " cannot be written; it was copied to " + perUser + " and is used there."}};
  }
  return {userFolder, {}};
}

}  // namespace krv
