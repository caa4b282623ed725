/*
 * Implements the registry interface on the Win32 functions, converting between UTF-8 and UTF-16 on
 * the way. Reads, deletes and the existence check go through Open, which leaves a missing key
 * missing; writes go through Create, which makes it. Both give an empty handle on failure, which
 * the methods turn into their own failure result. Each call opens the key anew, so no handle is
 * kept between calls.
 */
#include <windows.h>

#include "platform/handles_win.hpp"
#include "platform/registry.hpp"
#include "platform/text_win.hpp"

namespace krv {
namespace {

HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    // Shares the return below the switch, which also serves a value outside the enum.
    case RegRoot::CurrentUser: break;
  }
  return HKEY_CURRENT_USER;
}

// The path is relative to the root, so leading backslashes go: \Software\App becomes Software\App.
std::wstring KeyPath(const std::string& key) {
  std::wstring w = Widen(key);
  while (!w.empty() && w.front() == L'\\') w.erase(w.begin());
  return w;
}

UniqueHKey Open(RegRoot root, const std::string& key, REGSAM access) {
  UniqueHKey k;
  if (RegOpenKeyExW(RootKey(root), KeyPath(key).c_str(), 0, access, k.put()) != ERROR_SUCCESS) return {};
  return k;
}

UniqueHKey Create(RegRoot root, const std::string& key) {
  UniqueHKey k;
  if (RegCreateKeyExW(RootKey(root), KeyPath(key).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, k.put(),
                      nullptr) != ERROR_SUCCESS)
    return {};
  return k;
}

class SystemRegistry : public Registry {
 public:
  std::optional<int32_t> ReadInt(RegRoot root, const std::string& key, const std::string& name) override {
    UniqueHKey k = Open(root, key, KEY_READ);
    if (!k) return std::nullopt;
    // Data longer than four bytes fails the query, and shorter data of another type is caught by
    // the type check. A stored 0xFFFFFFFF reads as -1.
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(k.get(), Widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      return std::nullopt;
    return static_cast<int32_t>(value);
  }

  std::optional<std::string> ReadString(RegRoot root, const std::string& key, const std::string& name) override {
    UniqueHKey k = Open(root, key, KEY_READ);
    if (!k) return std::nullopt;
    const std::wstring wname = Widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return std::nullopt;
    // The size is in bytes: abc stored with its terminator has 8, which gives 8 / 2 + 1 = 5
    // characters. The spare zero ends the text even when the stored data has no terminator.
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    // A value that has outgrown the buffer since the first query fails here.
    if (RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    // Cuts at the first zero. REG_EXPAND_SZ text keeps its %NAME% parts unexpanded.
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    return Narrow(buf);
  }

  bool WriteInt(RegRoot root, const std::string& key, const std::string& name, int32_t value) override {
    UniqueHKey k = Create(root, key);
    DWORD v = static_cast<DWORD>(value);
    return k && RegSetValueExW(k.get(), Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                               sizeof v) == ERROR_SUCCESS;
  }

  bool WriteString(RegRoot root, const std::string& key, const std::string& name, const std::string& value) override {
    UniqueHKey k = Create(root, key);
    const std::wstring w = Widen(value);
    // The size counts the terminator: abc is written as (3 + 1) * 2 = 8 bytes.
    return k && RegSetValueExW(k.get(), Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                               static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) override {
    UniqueHKey k = Open(root, key, KEY_SET_VALUE);
    if (!k) return false;
    const LONG rc = RegDeleteValueW(k.get(), Widen(name).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }

  // A key that exists but cannot be opened for reading counts as missing.
  bool KeyExists(RegRoot root, const std::string& key) override { return static_cast<bool>(Open(root, key, KEY_READ)); }
};

}  // namespace

std::unique_ptr<Registry> MakeSystemRegistry() { return std::make_unique<SystemRegistry>(); }

}  // namespace krv
