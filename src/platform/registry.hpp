#pragma once
// Registry access behind an interface so flows that write the registry are testable natively.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace krv {

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

class Registry {
 public:
  virtual ~Registry() = default;
  // Reads never create the key; a missing key or value, or one of another type, gives nullopt.
  virtual std::optional<int32_t> ReadInt(RegRoot root, const std::string& key, const std::string& name) = 0;
  virtual std::optional<std::string> ReadString(RegRoot root, const std::string& key, const std::string& name) = 0;
  // Writes create the key when needed; false when it cannot be opened or written.
  virtual bool WriteInt(RegRoot root, const std::string& key, const std::string& name, int32_t value) = 0;
  virtual bool WriteString(RegRoot root, const std::string& key, const std::string& name, const std::string& value) = 0;
  // Deleting a value that does not exist is no error.
  virtual bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) = 0;
  virtual bool KeyExists(RegRoot root, const std::string& key) = 0;
};

// In-memory registry for tests. Key and value names compare without regard to case, as
// Windows does.
class MemoryRegistry : public Registry {
 public:
  using Value = std::variant<int32_t, std::string>;

  std::optional<int32_t> ReadInt(RegRoot root, const std::string& key, const std::string& name) override;
  std::optional<std::string> ReadString(RegRoot root, const std::string& key, const std::string& name) override;
  bool WriteInt(RegRoot root, const std::string& key, const std::string& name, int32_t value) override;
  bool WriteString(RegRoot root, const std::string& key, const std::string& name, const std::string& value) override;
  bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) override;
  bool KeyExists(RegRoot root, const std::string& key) override;

  // The values of one key, by lower-cased name.
  std::map<std::string, Value> Values(RegRoot root, const std::string& key) const;
  // Keys that refuse to open, to exercise failure paths.
  void SetLocked(RegRoot root, const std::string& key, bool locked);

 private:
  static std::string Fold(RegRoot root, const std::string& key);
  std::map<std::string, std::map<std::string, Value>> keys_;
  std::map<std::string, bool> locked_;
};

std::unique_ptr<Registry> MakeSystemRegistry();

}  // namespace krv
