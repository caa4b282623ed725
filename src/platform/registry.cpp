#include "platform/registry.hpp"

#include <algorithm>
#include <cctype>

namespace krv {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trimmed(const std::string& key) {
  size_t b = key.find_first_not_of('\\');
  size_t e = key.find_last_not_of('\\');
  return b == std::string::npos ? std::string() : key.substr(b, e - b + 1);
}

}  // namespace

std::string MemoryRegistry::Fold(RegRoot root, const std::string& key) {
  return std::to_string(static_cast<int>(root)) + ":" + Lower(Trimmed(key));
}

std::optional<int32_t> MemoryRegistry::ReadInt(RegRoot root, const std::string& key, const std::string& name) {
  auto k = keys_.find(Fold(root, key));
  if (k == keys_.end() || locked_[Fold(root, key)]) return std::nullopt;
  auto v = k->second.find(Lower(name));
  if (v == k->second.end() || !std::holds_alternative<int32_t>(v->second)) return std::nullopt;
  return std::get<int32_t>(v->second);
}

std::optional<std::string> MemoryRegistry::ReadString(RegRoot root, const std::string& key, const std::string& name) {
  auto k = keys_.find(Fold(root, key));
  if (k == keys_.end() || locked_[Fold(root, key)]) return std::nullopt;
  auto v = k->second.find(Lower(name));
  if (v == k->second.end() || !std::holds_alternative<std::string>(v->second)) return std::nullopt;
  return std::get<std::string>(v->second);
}

bool MemoryRegistry::WriteInt(RegRoot root, const std::string& key, const std::string& name, int32_t value) {
  if (locked_[Fold(root, key)]) return false;
  keys_[Fold(root, key)][Lower(name)] = value;
  return true;
}

bool MemoryRegistry::WriteString(RegRoot root, const std::string& key, const std::string& name,
                                 const std::string& value) {
  if (locked_[Fold(root, key)]) return false;
  keys_[Fold(root, key)][Lower(name)] = value;
  return true;
}

bool MemoryRegistry::DeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  if (locked_[Fold(root, key)]) return false;
  auto k = keys_.find(Fold(root, key));
  if (k != keys_.end()) k->second.erase(Lower(name));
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
