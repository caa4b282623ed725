/*
 * Keeps the registry in two maps, one with the values of each key and one with the lock flags. The
 * public methods fold root and path into one map key first, so both maps agree on which key is
 * meant. A locked key fails reads, writes and deletes and counts as missing in KeyExists, while
 * Values still shows its content.
 */
#include "platform/registry.hpp"

#include "platform/strings.hpp"

namespace krv {

std::string MemoryRegistry::Fold(RegRoot root, const std::string& key) {
  return std::to_string(static_cast<int>(root)) + ":" + ToLowerAscii(Trim(key, "\\"));
}

std::optional<int32_t> MemoryRegistry::ReadInt(RegRoot root, const std::string& key, const std::string& name) {
  auto k = keys_.find(Fold(root, key));
  // Indexing locked_ adds an unlocked entry for an unknown key. That does not make the key exist,
  // since existence is read from keys_.
  if (k == keys_.end() || locked_[Fold(root, key)]) return std::nullopt;
  auto v = k->second.find(ToLowerAscii(name));
  if (v == k->second.end() || !std::holds_alternative<int32_t>(v->second)) return std::nullopt;
  return std::get<int32_t>(v->second);
}

std::optional<std::string> MemoryRegistry::ReadString(RegRoot root, const std::string& key, const std::string& name) {
  auto k = keys_.find(Fold(root, key));
  if (k == keys_.end() || locked_[Fold(root, key)]) return std::nullopt;
  auto v = k->second.find(ToLowerAscii(name));
  if (v == k->second.end() || !std::holds_alternative<std::string>(v->second)) return std::nullopt;
  return std::get<std::string>(v->second);
}

bool MemoryRegistry::WriteInt(RegRoot root, const std::string& key, const std::string& name, int32_t value) {
  if (locked_[Fold(root, key)]) return false;
  // Creates the key when needed and replaces an earlier value of either type.
  keys_[Fold(root, key)][ToLowerAscii(name)] = value;
  return true;
}

bool MemoryRegistry::WriteString(RegRoot root, const std::string& key, const std::string& name,
                                 const std::string& value) {
  if (locked_[Fold(root, key)]) return false;
  keys_[Fold(root, key)][ToLowerAscii(name)] = value;
  return true;
}

bool MemoryRegistry::DeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  if (locked_[Fold(root, key)]) return false;
  auto k = keys_.find(Fold(root, key));
  // The key stays when its last value goes, so KeyExists still finds it.
  if (k != keys_.end()) k->second.erase(ToLowerAscii(name));
  return true;
}

bool MemoryRegistry::KeyExists(RegRoot root, const std::string& key) {
  return keys_.count(Fold(root, key)) != 0 && !locked_[Fold(root, key)];
}

std::map<std::string, MemoryRegistry::Value> MemoryRegistry::Values(RegRoot root, const std::string& key) const {
  auto k = keys_.find(Fold(root, key));
  return k == keys_.end() ? std::map<std::string, Value>{} : k->second;
}

void MemoryRegistry::SetLocked(RegRoot root, const std::string& key, bool locked) { locked_[Fold(root, key)] = locked; }

}  // namespace krv
