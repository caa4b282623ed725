#pragma once
// Keyed settings store over one XML file ("KorvaneScreenRec.xml"; settings_location.hpp says where).
// "Settings\Skin\Name" is the text of <Name> in <Skin> in <Settings> below <Configuration>.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

namespace krv {

// A stored value that cannot be converted to the type asked for.
class SettingsReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

  // Missing paths give the default; a value of the wrong type throws SettingsReadError.
  bool ReadBoolean(const std::string& path, bool def);
  int32_t ReadInteger(const std::string& path, int32_t def);
  std::string ReadString(const std::string& path, const std::string& def);

  // Each write saves the whole file at once. Values another instance saved since this store
  // last read or wrote the file are taken over first, so neither overwrites the other's.
  void WriteBoolean(const std::string& path, bool value);
  void WriteInteger(const std::string& path, int32_t value);
  void WriteString(const std::string& path, const std::string& value);

  const std::filesystem::path& File() const { return file_; }

  // Called with the reason ("Err - " text without the prefix) each time a write could not be
  // saved; the value stays in memory for the rest of the run.
  using SaveFailedFn = std::function<void(const std::string& reason)>;
  void SetOnSaveFailed(SaveFailedFn fn) { onSaveFailed_ = std::move(fn); }

  // Replaces the file with the bytes in one step (the platform's durable write); the default
  // writes "<file>.tmp" and renames it over the file. False with the reason when it failed.
  using WriteFileFn = std::function<bool(const std::filesystem::path& file, const std::string& bytes, std::string* why)>;
  void SetFileWriter(WriteFileFn fn) { writeFile_ = std::move(fn); }

  // Set when the file did not parse: what was wrong and where its copy went ("Err - " text
  // without the prefix); empty otherwise. Loads the file if that has not happened yet.
  const std::string& LoadProblem();

 private:
  // Keeps the damaged file's bytes beside it under a name of its own, or finds an earlier copy
  // of the same bytes; false when neither works.
  bool KeepDamagedCopy(const std::string& bytes);
  void SaveFailed(const std::string& reason);
  void EnsureLoaded();
  const pugi::xml_node Find(const std::string& path);
  void Write(const std::string& path, const std::string& text);
  void Save();
  // Takes over the file as saved by someone else since it was last read or written here.
  void TakeOverChangesOnDisk();

  std::filesystem::path file_;
  pugi::xml_document doc_;
  bool loaded_ = false;
  // A damaged file is only replaced once its copy exists, and a file that exists but cannot be
  // read is never replaced: writes then stay in memory.
  bool saveAllowed_ = true;
  std::string saveBlockedReason_;
  SaveFailedFn onSaveFailed_;
  WriteFileFn writeFile_;
  // The file's bytes as last read or written here; nullopt while it did not exist.
  std::optional<std::string> diskBytes_;
  std::string loadProblem_;
  std::filesystem::path damagedCopy_;
};

// Conversions used by the store, exposed for tests.
bool ParseStoredBoolean(const std::string& text, bool* out);
bool ParseStoredInteger(const std::string& text, int32_t* out);
// Replaces characters that cannot stand in an XML element name with "_".
std::string SanitizeElementName(const std::string& name);

}  // namespace krv
