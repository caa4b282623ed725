#pragma once
#include <string>

namespace krv {

// A file (not a folder) exists at the path.
bool FileExists(const std::string& path);
// Anything (a file or a folder) exists at the path: the name is taken.
bool PathTaken(const std::string& path);

// Writes the whole file under "<path>.tmp", flushes it to the disk and renames it over the
// file: after a crash or a power cut the file is the old one or the new one, never half.
bool WriteFileDurably(const std::string& path, const std::string& data, std::string* error);

}  // namespace krv
