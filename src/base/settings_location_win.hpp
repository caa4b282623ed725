#pragma once
// The settings place on Windows: probing, folder creation and the copy, and the user's
// application-data folder.
#include <string>

#include "base/settings_location.hpp"

namespace krv {

class WinSettingsFolderAccess : public SettingsFolderAccess {
 public:
  SettingsFileState Probe(const std::string& file) override;
  bool CreateFolder(const std::string& folder, std::string* error) override;
  bool CopyNew(const std::string& from, const std::string& to, std::string* error) override;
};

// The current user's roaming application-data folder, or "".
std::string AppDataFolder();
// The current user's local (not roaming) application-data folder, or "".
std::string LocalAppDataFolder();
// This machine's profile folders as the system names them.
UserProfiles CurrentUserProfiles();

}  // namespace krv
