#pragma once
#include <string>

namespace krv {

// A file (not a folder) exists at the path.
bool FileExists(const std::string& path);
// Anything (a file or a folder) exists at the path: the name is taken.
bool PathTaken(const std::string& path);

}  // namespace krv
