/*
 * Keeps the settings as an XML tree in memory, loaded from the file on the first read, write or
 * LoadProblem call. Reads walk a backslash path down the tree and convert the text they find,
 * while a write first takes in what changed on disk, then sets one element and saves the whole
 * document. diskBytes_ ties these steps together: comparing it with the file tells another
 * program's save from this store's own. When loading finds a file that must not be replaced,
 * saveAllowed_ turns off and later writes change only the tree.
 */
#include "base/settings_store.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/strings.hpp"

namespace krv {
namespace {

constexpr const char* kRoot = "Configuration";

// Reads and writes both split here, so a name that had to be altered still leads to the same
// element. Doubled, leading and trailing backslashes add no part: "\Settings\\Skin\" gives
// Settings and Skin.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(SanitizeElementName(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(SanitizeElementName(cur));
  return parts;
}

// A file's name as UTF-8, whatever the platform's path encoding.
std::string Utf8Name(const std::filesystem::path& p) {
  const std::u8string name = p.filename().u8string();
  return std::string(name.begin(), name.end());
}

std::string Utf8Path(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

std::string SystemErrorText(int err) { return err ? std::strerror(err) : "unknown error"; }

// The whole file; false with the reason when it exists but cannot be read (locked, no rights,
// not a file).
bool ReadWholeFile(const std::filesystem::path& file, std::string* bytes, std::string* why) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    *why = "it is a folder";
    return false;
  }
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *why = SystemErrorText(errno);
    return false;
  }
  std::ostringstream ss;
  // The last block is normally short, which makes read fail while gcount still holds its bytes:
  // 20000 bytes arrive as 16384 and then 3616.
  char buf[16384];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) ss.write(buf, in.gcount());
  if (in.bad()) {
    *why = "read error";
    return false;
  }
  *bytes = ss.str();
  return true;
}

// Written beside the target and renamed over it, so the file on disk is always whole.
bool ReplaceFile(const std::filesystem::path& file, const std::string& bytes, std::string* why) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  std::error_code ec;
  {
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return (*why = "cannot create " + Utf8Name(tmp) + ": " + SystemErrorText(errno)), false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      // Saved before close and remove, either of which may change errno.
      const int err = errno;
      out.close();
      std::filesystem::remove(tmp, ec);
      return (*why = "cannot write " + Utf8Name(tmp) + ": " + SystemErrorText(err)), false;
    }
  }
  // The block above ends so that the stream is closed by now; Windows normally refuses to rename a
  // file that is still open this way.
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    *why = "cannot replace it: " + ec.message();
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

// A digit, hyphen or dot may stand anywhere but first, so "2nd key" becomes "_nd_key". Bytes from
// 0x80 up pass, which keeps UTF-8 letters whole. Different names can end up as one: "a b" and
// "a_b" share an element.
std::string SanitizeElementName(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    const bool letter = std::isalpha(c) || c == '_' || c >= 0x80;
    const bool other = std::isdigit(c) || c == '-' || c == '.';
    if (!(letter || (i > 0 && other))) out[i] = '_';
  }
  return out;
}

bool ParseStoredBoolean(const std::string& text, bool* out) {
  const std::string u = ToUpperAscii(Trim(text));
  if (u == "TRUE" || u == "YES" || u == "Y") return (*out = true), true;
  if (u == "FALSE" || u == "NO" || u == "N") return (*out = false), true;
  return false;
}

bool ParseStoredInteger(const std::string& text, int32_t* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Parsed as 64 bits so the range check can see what does not fit: 3000000000 is refused rather
  // than wrapped. The test of *end refuses trailing text such as "12px".
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

void SettingsStore::EnsureLoaded() {
  if (loaded_) return;
  // Set before the work, so a failed load is not tried again and its outcome holds for the life of
  // the store.
  loaded_ = true;
  // Only a file that is not there counts as missing: one that is there but cannot be read
  // (locked by another program, no rights) must not be replaced by the defaults.
  std::error_code ec;
  if (std::filesystem::status(file_, ec).type() == std::filesystem::file_type::not_found) {
    doc_.append_child(kRoot);
    return;
  }
  std::string bytes, why;
  const bool read = ReadWholeFile(file_, &bytes, &why);
  // Kept for a damaged file too, so the next write does not mistake the same bytes for someone
  // else's save.
  if (read) diskBytes_ = bytes;
  if (!read) {
    doc_.append_child(kRoot);
    saveAllowed_ = false;
    saveBlockedReason_ = "Settings file " + Utf8Path(file_) + " could not be read at start, so it is not replaced.";
    loadProblem_ = "Settings file " + Utf8Path(file_) + " cannot be read (" + why +
                   "); the defaults are used and changes are not saved.";
    return;
  }
  // pugixml keeps what it parsed before an error: the values up to the damage still count.
  const pugi::xml_parse_result result = doc_.load_buffer(bytes.data(), bytes.size());
  std::string problem;
  if (!result) {
    problem = std::string(result.description()) + " at byte " + std::to_string(result.offset);
  } else if (!doc_.child(kRoot)) {
    problem = "no <" + std::string(kRoot) + "> root element";
  }
  // From here on the tree must have the root element, since Find and Write start from it.
  if (!doc_.child(kRoot)) {
    // Another root: its elements are the best guess at the settings.
    pugi::xml_node root = doc_.document_element();
    if (root) {
      root.set_name(kRoot);
    } else {
      doc_.reset();
      doc_.append_child(kRoot);
    }
  }
  if (problem.empty()) return;
  if (KeepDamagedCopy(bytes)) {
    loadProblem_ = "Settings file " + Utf8Name(file_) + " is damaged (" + problem + "); a copy was kept as " +
                   Utf8Name(damagedCopy_) + ", what could be read is used.";
  } else {
    saveAllowed_ = false;
    saveBlockedReason_ = "Settings file " + Utf8Path(file_) + " is damaged and no copy of it could be made, so it is not replaced.";
    loadProblem_ = "Settings file " + Utf8Name(file_) + " is damaged (" + problem +
                   ") and no copy of it could be made; changes are not saved.";
  }
}

bool SettingsStore::KeepDamagedCopy(const std::string& bytes) {
  for (int n = 1; n < 1000; ++n) {
    // KorvaneScreenRec.xml gives KorvaneScreenRec.damaged.xml, then KorvaneScreenRec.damaged-2.xml
    // and so on up to 999.
    std::string suffix = ".damaged";
    if (n > 1) suffix.append(1, '-').append(std::to_string(n));
    suffix.append(".xml");
    std::filesystem::path name = file_.stem();
    name += suffix;
    std::filesystem::path copy = file_;
    copy.replace_filename(name);
    std::error_code ec;
    // When the check itself fails, the name counts as taken and the next number is tried, so
    // nothing unknown is overwritten.
    if (std::filesystem::exists(copy, ec) || ec) {
      // The same damage seen at an earlier start already has its copy.
      std::string earlier, why;
      if (!ec && ReadWholeFile(copy, &earlier, &why) && earlier == bytes) {
        damagedCopy_ = copy;
        return true;
      }
      continue;
    }
    {
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      if (!out) return false;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) {
        out.close();
        std::filesystem::remove(copy, ec);
        return false;
      }
    }
    damagedCopy_ = copy;
    return true;
  }
  return false;
}

const std::string& SettingsStore::LoadProblem() {
  EnsureLoaded();
  return loadProblem_;
}

// Gives an empty node as soon as one part is missing, which the readers turn into the default.
// Nothing is created on the way, unlike in Write.
const pugi::xml_node SettingsStore::Find(const std::string& path) {
  EnsureLoaded();
  pugi::xml_node node = doc_.child(kRoot);
  for (const auto& part : SplitPath(path)) {
    node = node.child(part.c_str());
    if (!node) return {};
  }
  return node;
}

bool SettingsStore::ReadBoolean(const std::string& path, bool def) {
  const auto node = Find(path);
  if (!node) return def;
  bool v = false;
  // An element that is there but empty has "" as its text, so it throws instead of giving the
  // default.
  if (!ParseStoredBoolean(node.text().get(), &v))
    throw SettingsReadError("'" + std::string(node.text().get()) + "' is not a valid boolean value for " + path);
  return v;
}

int32_t SettingsStore::ReadInteger(const std::string& path, int32_t def) {
  const auto node = Find(path);
  if (!node) return def;
  int32_t v = 0;
  if (!ParseStoredInteger(node.text().get(), &v))
    throw SettingsReadError("'" + std::string(node.text().get()) + "' is not a valid integer value for " + path);
  return v;
}

// The default stands in only for a missing element; an empty one gives an empty string.
std::string SettingsStore::ReadString(const std::string& path, const std::string& def) {
  const auto node = Find(path);
  return node ? std::string(node.text().get()) : def;
}

void SettingsStore::WriteBoolean(const std::string& path, bool value) { Write(path, value ? "TRUE" : "FALSE"); }
void SettingsStore::WriteInteger(const std::string& path, int32_t value) { Write(path, std::to_string(value)); }
void SettingsStore::WriteString(const std::string& path, const std::string& value) { Write(path, value); }

void SettingsStore::TakeOverChangesOnDisk() {
  if (!saveAllowed_) return;
  std::error_code ec;
  // A file deleted meanwhile is not a change to take over: the save that follows writes it anew
  // from the values held here.
  if (std::filesystem::status(file_, ec).type() == std::filesystem::file_type::not_found) return;
  std::string bytes, why;
  if (!ReadWholeFile(file_, &bytes, &why) || bytes == diskBytes_) return;
  // Only a whole file is taken over; a damaged one is replaced by what this store holds.
  pugi::xml_document other;
  // The whole tree is exchanged, not merged, which invalidates nodes found earlier; Write
  // therefore looks up its element only afterwards.
  if (other.load_buffer(bytes.data(), bytes.size()) && other.child(kRoot)) doc_.reset(other);
  diskBytes_ = std::move(bytes);
}

void SettingsStore::Write(const std::string& path, const std::string& text) {
  EnsureLoaded();
  TakeOverChangesOnDisk();
  pugi::xml_node node = doc_.child(kRoot);
  for (const auto& part : SplitPath(path)) {
    pugi::xml_node next = node.child(part.c_str());
    node = next ? next : node.append_child(part.c_str());
  }
  node.text().set(text.c_str());
  Save();
}

void SettingsStore::SaveFailed(const std::string& reason) {
  if (onSaveFailed_) onSaveFailed_(reason);
}

void SettingsStore::Save() {
  if (!saveAllowed_) return SaveFailed(saveBlockedReason_);
  std::ostringstream text;
  doc_.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  std::string bytes = text.str();
  std::string why;
  const bool saved = writeFile_ ? writeFile_(file_, bytes, &why) : ReplaceFile(file_, bytes, &why);
  if (!saved) return SaveFailed("Settings could not be saved to " + Utf8Path(file_) + " (" + why + ").");
  // Recorded only after success, so the next write sees this save as its own and skips the
  // parsing.
  diskBytes_ = std::move(bytes);
}

}  // namespace krv
