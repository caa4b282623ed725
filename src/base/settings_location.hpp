#pragma once
// Where the settings file and the log live. A settings file beside the executable that can be
// written keeps being used there (a portable copy); otherwise both live in the user's
// application-data folder, because after a per-machine install the program's folder cannot be
// written by the user and Windows does not redirect the write.
#include <string>
#include <vector>

namespace krv {

inline constexpr const char* kSettingsFileName = "KorvaneScreenRec.xml";
inline constexpr const char* kLogFileName = "KorvaneScreenRec.log";
inline constexpr const char* kUserDataFolderName = "Korvane Screen Recorder";

struct SettingsFileState {
  bool exists = false;
  // The file can be replaced in its folder. A file that exists but is in use counts as
  // writable: it is the user's file wherever it is, and the store never replaces one it
  // could not read.
  bool writable = false;
};

// What the choice needs from the file system.
class SettingsFolderAccess {
 public:
  virtual ~SettingsFolderAccess() = default;
  virtual SettingsFileState Probe(const std::string& file) = 0;
  // Creates the folder and its parents; true when it exists afterwards.
  virtual bool CreateFolder(const std::string& folder, std::string* error) = 0;
  // Copies a file; never replaces an existing target.
  virtual bool CopyNew(const std::string& from, const std::string& to, std::string* error) = 0;
};

struct SettingsPlace {
  std::string folder;  // holds the settings file; ends with a backslash
  // Lines for the log ("Inf - " / "Err - "); the log's place is only known now.
  std::vector<std::string> logLines;
  bool copied = false;  // the file beside the executable was copied here just now
};

// exeFolder and userFolder end with a backslash; userFolder is empty when the system does
// not name one. A settings file beside the executable that cannot be written is copied to
// the user's folder once (only while no file is there), and used there from then on.
SettingsPlace ChooseSettingsPlace(const std::string& exeFolder, const std::string& userFolder,
                                  SettingsFolderAccess& fs);

// The per-user folder of this program below the application-data folder ("" stays "").
std::string UserSettingsFolder(const std::string& appDataFolder);

// The log's folder: beside a portable copy's settings; otherwise the program's folder in the
// local (not roaming) application data, or the settings folder when that cannot be made.
// Adds an "Err - " line to place.logLines when it falls back.
std::string ChooseLogFolder(SettingsPlace& place, const std::string& exeFolder, const std::string& localFolder,
                            SettingsFolderAccess& fs);

// The profile folders of this machine; each ends with a backslash, "" when unknown.
struct UserProfiles {
  std::string root;     // the folder that holds every user's profile ("C:\Users\")
  std::string own;      // this user's profile
  std::string shared;   // the profile all users share ("C:\Users\Public\")
};

// The path lies in a profile of another user (not this user's, not the shared one).
bool InAnotherUsersProfile(const std::string& path, const UserProfiles& profiles);

}  // namespace krv
