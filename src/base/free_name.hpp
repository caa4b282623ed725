#pragma once
// No path of the program writes over a file the user has: a name that is taken gets "_1",
// "_2", ... before its extension, as the cut's "_edit" names do.
#include <functional>
#include <optional>
#include <string>

namespace krv {

// `path` when `taken(path)` is false, else the first free "<stem>_N<ext>" (N = 1..999);
// nullopt when every one is taken.
std::optional<std::string> FreeFileName(const std::string& path, const std::function<bool(const std::string&)>& taken);

}  // namespace krv
