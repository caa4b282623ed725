/*
 * Tests paths by their attributes and writes whole files through a temporary sibling. A failing
 * step of the write fills the caller's error text, which must not be null, and removes the temp
 * file if it was opened, so the target keeps its old content.
 */
#include "platform/files_win.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

namespace krv {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attr = GetFileAttributesW(Widen(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathTaken(const std::string& path) {
  if (path.empty()) return false;
  if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Only a name that surely is not there counts as free.
  const DWORD error = GetLastError();
  // Access denied, for example, returns true here, because something may be there.
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool WriteFileDurably(const std::string& path, const std::string& data, std::string* error) {
  const std::wstring target = Widen(path), temp = target + L".tmp";
  {
    UniqueFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      *error = SystemMessage(GetLastError());
      return false;
    }
    size_t done = 0;
    while (done < data.size()) {
      // WriteFile counts in a DWORD, so 2.5 GiB is requested as 1, 1 and 0.5 GiB.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file.get(), data.data() + done, chunk, &written, nullptr) || written == 0) {
        *error = SystemMessage(GetLastError());
        // The handle was opened without sharing, so the delete would fail while it is open.
        file.reset();
        DeleteFileW(temp.c_str());
        return false;
      }
      done += written;
    }
    if (!FlushFileBuffers(file.get())) {
      *error = SystemMessage(GetLastError());
      file.reset();
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = SystemMessage(GetLastError());
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace krv
