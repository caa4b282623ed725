#pragma once
// Keyed settings store over the XML file beside the executable ("KorvaneScreenRec.xml").
// "Settings\Skin\Name" is the text of <Name> in <Skin> in <Settings> below <Configuration>.
#include <cstdint>
#include <filesystem>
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

  // Each write saves the whole file at once.
  void WriteBoolean(const std::string& path, bool value);
  void WriteInteger(const std::string& path, int32_t value);
  void WriteString(const std::string& path, const std::string& value);

  const std::filesystem::path& File() const { return file_; }

 private:
  void EnsureLoaded();
  const pugi::xml_node Find(const std::string& path);
  void Write(const std::string& path, const std::string& text);
  void Save();

  std::filesystem::path file_;
  pugi::xml_document doc_;
  bool loaded_ = false;
};

// Conversions used by the store, exposed for tests.
bool ParseStoredBoolean(const std::string& text, bool* out);
bool ParseStoredInteger(const std::string& text, int32_t* out);
// Replaces characters that cannot stand in an XML element name with "_".
std::string SanitizeElementName(const std::string& name);

}  // namespace krv
