#include "base/free_name.hpp"

namespace krv {

std::optional<std::string> FreeFileName(const std::string& path, const std::function<bool(const std::string&)>& taken) {
  if (!taken(path)) return path;
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  // A dot in a folder's name, or one that starts the name, is no extension.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string ext = hasExtension ? path.substr(dot) : std::string();
  for (int i = 1; i <= 999; ++i) {
    std::string candidate = stem + "_" + std::to_string(i) + ext;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace krv
