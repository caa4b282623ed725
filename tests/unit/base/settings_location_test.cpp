/*
 * Checks where the settings file and the log are kept. ChooseSettingsPlace asks a
 * SettingsFolderAccess about the file beside the executable and the per-user one, may create a
 * folder and copy the file, and returns the chosen folder with lines for the log. ChooseLogFolder
 * then takes that place and may add a line of its own. FakeFolders plays the disk and records what
 * was created and copied, so the tests can check side effects as well as the answer.
 */
#include "base/settings_location.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace krv {
namespace {

// Files as data: which exist, which can be written, which folders can be made.
class FakeFolders : public SettingsFolderAccess {
 public:
  std::map<std::string, SettingsFileState> files;
  bool folderFails = false;
  bool copyFails = false;
  std::set<std::string> created;
  std::vector<std::pair<std::string, std::string>> copies;

  SettingsFileState Probe(const std::string& file) override {
    auto it = files.find(file);
    // A path not in the map reads as a default state, which means that there is no such file.
    return it == files.end() ? SettingsFileState{} : it->second;
  }
  bool CreateFolder(const std::string& folder, std::string* error) override {
    if (folderFails) return (*error = "Access is denied."), false;
    created.insert(folder);
    return true;
  }
  bool CopyNew(const std::string& from, const std::string& to, std::string* error) override {
    // An existing target is refused too, so copying over a per-user file would show up as a
    // failure here.
    if (copyFails || files.count(to)) return (*error = "The process cannot access the file."), false;
    copies.emplace_back(from, to);
    // The copy joins the files that exist and can be written, so a second call on the same object
    // finds it like a second start would.
    files[to] = {true, true};
    return true;
  }
};

constexpr const char* kExe = "C:\\Program Files\\Korvane Screen Recorder\\";
constexpr const char* kUser = "C:\\Users\\ann\\AppData\\Roaming\\Korvane Screen Recorder\\";
const std::string kBeside = std::string(kExe) + "KorvaneScreenRec.xml";
const std::string kPerUser = std::string(kUser) + "KorvaneScreenRec.xml";

TEST(SettingsPlace, FileBesideTheExecutableDecidesWhere) {
  const struct {
    const char* name;
    bool besideExists, besideWritable, perUserExists;
    const char* folder;
    bool copied;
  } cases[] = {
      {"portable copy: beside and writable stays", true, true, false, kExe, false},
      {"portable copy wins over an older per-user file", true, true, true, kExe, false},
      {"installed, first start after an upgrade: copied once", true, false, false, kUser, true},
      {"installed, copied before: the per-user file is not overwritten", true, false, true, kUser, false},
      {"no file beside: per-user", false, false, false, kUser, false},
      {"no file beside, per-user file from earlier runs", false, false, true, kUser, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFolders fs;
    // Writable or not is what tells a portable copy from an installed one; a per-user file changes
    // just whether a copy is needed.
    if (c.besideExists) fs.files[kBeside] = {true, c.besideWritable};
    if (c.perUserExists) fs.files[kPerUser] = {true, true};
    const SettingsPlace place = ChooseSettingsPlace(kExe, kUser, fs);
    EXPECT_EQ(place.folder, c.folder);
    if (c.copied) {
      ASSERT_EQ(fs.copies.size(), 1u);
      EXPECT_EQ(fs.copies[0], std::make_pair(kBeside, kPerUser));
      ASSERT_EQ(place.logLines.size(), 1u);
      EXPECT_EQ(place.logLines[0].rfind("Inf - ", 0), 0u) << place.logLines[0];
    } else {
      EXPECT_TRUE(fs.copies.empty());
      // The message is evaluated only when the check fails, that is when there is a line, so
      // logLines[0] is not read from an empty vector.
      EXPECT_TRUE(place.logLines.empty()) << place.logLines[0];
    }
    // The per-user folder is created exactly when it is chosen; a portable copy leaves nothing in
    // the profile.
    EXPECT_EQ(fs.created.count(kUser), place.folder == kUser ? 1u : 0u);
  }
}

TEST(SettingsPlace, TheSecondStartAfterTheCopyUsesTheCopy) {
  FakeFolders fs;
  fs.files[kBeside] = {true, false};
  // Both calls share one FakeFolders: the first copies the file, the second finds the copy and
  // must not copy again.
  EXPECT_EQ(ChooseSettingsPlace(kExe, kUser, fs).folder, kUser);
  EXPECT_EQ(ChooseSettingsPlace(kExe, kUser, fs).folder, kUser);
  EXPECT_EQ(fs.copies.size(), 1u);
}

TEST(SettingsPlace, FailuresKeepTheFileBesideTheExecutableAndAreLogged) {
  const struct {
    const char* name;
    bool besideExists, folderFails, copyFails, noUserFolder;
  } cases[] = {
      {"copy fails: read where it is, the next start tries again", true, false, true, false},
      {"per-user folder cannot be made", true, true, false, false},
      {"per-user folder cannot be made, no file anywhere", false, true, false, false},
      {"the system names no application-data folder", true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFolders fs;
    if (c.besideExists) fs.files[kBeside] = {true, false};
    fs.folderFails = c.folderFails;
    fs.copyFails = c.copyFails;
    // An empty user folder means that the system named none; the program's own folder is then the
    // one left to use.
    const SettingsPlace place = ChooseSettingsPlace(kExe, c.noUserFolder ? "" : kUser, fs);
    EXPECT_EQ(place.folder, kExe);
    ASSERT_EQ(place.logLines.size(), 1u);
    EXPECT_EQ(place.logLines[0].rfind("Err - ", 0), 0u) << place.logLines[0];
    // A failed attempt leaves no per-user file, since the next start would take it for a finished
    // copy.
    EXPECT_FALSE(fs.files.count(kPerUser));
  }
}

TEST(SettingsPlace, UserFolderIsTheProgramsFolderBelowApplicationData) {
  EXPECT_EQ(UserSettingsFolder("C:\\Users\\ann\\AppData\\Roaming"), kUser);
  // With or without a closing backslash in the input, the result ends with exactly one.
  EXPECT_EQ(UserSettingsFolder("C:\\Users\\ann\\AppData\\Roaming\\"), kUser);
  // Empty stays empty, so that a missing application-data folder is not turned into a relative
  // path.
  EXPECT_EQ(UserSettingsFolder(""), "");
}

TEST(SettingsPlace, TheLogGoesToLocalApplicationDataUnlessPortable) {
  const std::string local = "C:\\Users\\ann\\AppData\\Local\\Korvane Screen Recorder\\";
  const struct {
    const char* name;
    const char* settingsFolder;
    bool folderFails;
    const char* logFolder;
  } cases[] = {
      {"portable copy: beside the program", kExe, false, kExe},
      {"per user: local application data", kUser, false, local.c_str()},
      {"local folder cannot be made: beside the settings", kUser, true, kUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFolders fs;
    fs.folderFails = c.folderFails;
    // Starts without log lines, so the count below is what ChooseLogFolder itself added: one when
    // the local folder cannot be made, otherwise none.
    SettingsPlace place{c.settingsFolder, {}};
    EXPECT_EQ(ChooseLogFolder(place, kExe, local, fs), c.logFolder);
    EXPECT_EQ(place.logLines.size(), c.folderFails ? 1u : 0u);
  }
}

TEST(SettingsPlace, AnotherUsersProfile) {
  // Whole folder names are compared, without regard to case: annette is foreign although it begins
  // with ann, while Ann is the user's own. The shared Public folder, the bare C:\Users and
  // C:\UsersData are no other user's profile.
  const UserProfiles profiles{"C:\\Users\\", "C:\\Users\\ann\\", "C:\\Users\\Public\\"};
  const struct {
    const char* path;
    bool foreign;
  } cases[] = {
      {"C:\\Users\\admin\\Documents\\Korvane Screen Recorder\\Videos", true},
      {"c:\\users\\ADMIN\\Videos", true},
      {"C:\\Users\\ann\\Videos", false},
      {"C:\\Users\\Ann\\", false},
      {"C:\\Users\\Public\\Videos", false},
      {"C:\\Users\\annette\\Videos", true},
      {"C:\\Users", false},
      {"C:\\UsersData\\Videos", false},
      {"D:\\Videos", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InAnotherUsersProfile(c.path, profiles), c.foreign) << c.path;
  // With no known profile folders nothing can be called foreign.
  EXPECT_FALSE(InAnotherUsersProfile("C:\\Users\\admin\\Videos", UserProfiles{}));
}

}  // namespace
}  // namespace krv
