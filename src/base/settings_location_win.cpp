#include "base/settings_location_win.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {

SettingsFileState WinSettingsFolderAccess::Probe(const std::string& file) {
  const std::wstring path = Widen(file);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    // Anything but "not there" means a file we must not look past.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {false, false};
    return {true, true};
  }
  // The store replaces the file by renaming a new one over it: both the file and its folder
  // must take a write. A read-only attribute refuses like missing rights do.
  UniqueFile self(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!self && GetLastError() != ERROR_SHARING_VIOLATION) return {true, false};
  const std::wstring probe = path + L".tmp";
  UniqueFile trial(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return {true, static_cast<bool>(trial)};
}

bool WinSettingsFolderAccess::CreateFolder(const std::string& folder, std::string* error) {
  const std::wstring path = Widen(folder);
  const int rc = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  if (rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS) {
    const DWORD attr = GetFileAttributesW(path.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return true;
  }
  *error = SystemMessage(static_cast<DWORD>(rc));
  return false;
}

bool WinSettingsFolderAccess::CopyNew(const std::string& from, const std::string& to, std::string* error) {
  if (CopyFileW(Widen(from).c_str(), Widen(to).c_str(), TRUE)) {
    // A read-only source would make a read-only copy, which could not be saved either.
    const std::wstring target = Widen(to);
    const DWORD attr = GetFileAttributesW(target.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(target.c_str(), attr & ~FILE_ATTRIBUTE_READONLY);
    return true;
  }
  *error = SystemMessage(GetLastError());
  return false;
}

namespace {

std::string KnownFolder(REFKNOWNFOLDERID id, DWORD flags) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, flags, nullptr, &path)) && path) folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

std::string AppDataFolder() { return KnownFolder(FOLDERID_RoamingAppData, KF_FLAG_CREATE); }

std::string LocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData, KF_FLAG_CREATE); }

UserProfiles CurrentUserProfiles() {
  return {WithBackslash(KnownFolder(FOLDERID_UserProfiles, 0)), WithBackslash(KnownFolder(FOLDERID_Profile, 0)),
          WithBackslash(KnownFolder(FOLDERID_Public, 0))};
}

}  // namespace krv
