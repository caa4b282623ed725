/*
 * Reads stored settings into LoadedSettings and derives the values used later: colours as hex,
 * list indexes as real numbers, and the watermark position as a filter expression. Folder paths
 * are checked on the way in, and a refused one is replaced by a default and remembered.
 * ResetForeignFolders rewrites the same two folder keys that LoadSettings reads, so it has to run
 * first for the load to see the new paths.
 */
#include "base/settings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace krv {

std::string ColorToHex(int32_t color) {
  const auto c = static_cast<uint32_t>(color);
  char buf[8];
  // The lowest byte is red, so the output order is the reverse of the number's own hex digits:
  // 3407871 is 0x33FFFF and gives "FFFF33". The top byte is dropped, which keeps the text at six
  // digits plus the terminator.
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

std::string WatermarkPositionExpression(int32_t type, int32_t wmx, int32_t wmy, const std::string& m) {
  std::string pos;
  if (type == 1) {
    // Text uses named options: column 2, row 0 and margin "10" give " x=w-tw-10: y=0+10". The
    // colon ends the x option, so it belongs to the horizontal part.
    const std::array<std::string, 3> h = {" x=0+" + m + ":", " x=(w-tw)/2:", " x=w-tw-" + m + ":"};
    const std::array<std::string, 3> v = {" y=0+" + m, " y=(h-th)/2", " y=h-th-" + m};
    if (wmx >= 0 && wmx <= 2) pos += h[static_cast<size_t>(wmx)];
    if (wmy >= 0 && wmy <= 2) pos += v[static_cast<size_t>(wmy)];
  } else if (type == 2) {
    // Pictures use positional values, x before y, so there are no "x=" and "y=" names. The centre
    // cell gives " (main_w-overlay_w)/2:(main_h-overlay_h)/2". An index outside 0..2 adds nothing
    // for its axis.
    const std::array<std::string, 3> h = {m + ":", " (main_w-overlay_w)/2:", " main_w-overlay_w-" + m + ":"};
    const std::array<std::string, 3> v = {m, "(main_h-overlay_h)/2", "main_h-overlay_h-" + m};
    if (wmx >= 0 && wmx <= 2) pos += h[static_cast<size_t>(wmx)];
    if (wmy >= 0 && wmy <= 2) pos += v[static_cast<size_t>(wmy)];
  }
  return pos;
}

std::vector<std::string> ResetForeignFolders(SettingsStore& store, const std::function<bool(const std::string&)>& foreign,
                                             const std::string& documentsProductFolder) {
  std::vector<std::string> lines;
  const struct {
    const char* key;
    const char* folder;
  } folders[] = {{"Settings\\RecordingVideoFolder", "Videos"}, {"Settings\\SnapshotFolder", "Screenshots"}};
  for (const auto& f : folders) {
    const std::string stored = store.ReadString(f.key, "");
    // An empty value is left alone, so the default still applies when the settings are loaded.
    if (stored.empty() || !foreign(stored)) continue;
    const std::string own = documentsProductFolder + f.folder;
    store.WriteString(f.key, own);
    lines.push_back("Inf - " + std::string(f.key) + " " + stored + " is in another user's profile; " + own + " is used.");
  }
  return lines;
}

std::string DocumentsProductFolder(const std::string& exeFolder, const std::string* documentsFolder) {
  // A null documentsFolder selects the executable's folder, without the product name. The result
  // ends in a backslash either way, because callers append "Videos" or "Screenshots" directly.
  std::string result = documentsFolder ? *documentsFolder + "\\" + kProgramTitle : exeFolder;
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

namespace {

std::string UsableFolder(const std::string& stored, const std::string& fallback, LoadedSettings& s) {
  if (IsUsableFolderPath(stored)) return stored;
  // The refused path is kept in the settings object, so the caller can still tell which one was
  // replaced.
  s.RefusedFolders.push_back(stored);
  return fallback;
}

}  // namespace

bool IsUsableFolderPath(std::string_view path) {
  // The long-path prefix contains a '?', which the character test below would refuse, so it is
  // removed first. The drive colon is then at index 1 again.
  if (path.rfind("\\\\?\\", 0) == 0) path.remove_prefix(4);
  for (size_t i = 0; i < path.size(); ++i) {
    // Bytes of 0x80 and above, as in UTF-8 names, would be negative in a signed char and wrongly
    // count as control characters.
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || std::string_view("\"<>|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
    // A colon is accepted just after a leading drive letter: "C:\a" passes, "C:\a:b" and "1:\a" do
    // not. An empty path passes the whole function.
    if (c == ':' && !(i == 1 && std::isalpha(static_cast<unsigned char>(path[0])))) return false;
  }
  return true;
}

FolderToOpen ChooseFolderToOpen(const std::string& stored, const std::string& defaultFolder,
                                const std::function<bool(const std::string&)>& isDirectory) {
  FolderToOpen f;
  f.refused = !IsUsableFolderPath(stored);
  f.path = f.refused ? defaultFolder : stored;
  // The folder test runs on the path finally chosen, so a refused path never reaches isDirectory
  // and the default must exist as well.
  f.open = isDirectory(f.path);
  return f;
}

// Fields are filled in order inside one try block. The first SettingsReadError ends the load and
// its text is returned: fields already read keep their new values, the rest keep what they had. An
// empty result means that all were read.
std::string LoadSettings(SettingsStore& st, LoadedSettings& s, const FontFileLookup& lookupFont,
                         const std::string& docs) {
  // The store holds positions in these lists, not the values themselves. An index outside a list
  // leaves the field as it was; the defaults 6, 3 and 0 give 30 frames per second, alpha 140 and
  // "jpg".
  static constexpr std::array<int, 9> kFps = {1, 5, 10, 15, 20, 25, 30, 50, 60};
  static constexpr std::array<int, 7> kAlpha = {245, 200, 185, 140, 100, 60, 10};
  static constexpr std::array<const char*, 3> kExt = {"jpg", "png", "bmp"};
  try {
    s.RecVideoMouse = st.ReadBoolean("Settings\\RecVideoMouse", true);
    s.RecVideoMouseHL = st.ReadBoolean("Settings\\RecVideoMouseHL", false);
    s.RecVideoMouseHLColor = st.ReadInteger("Settings\\RecVideoMouseHLColor", 3407871);
    const int32_t transparency = st.ReadInteger("Settings\\RecVideoMouseHLTransparency", 3);
    if (transparency >= 0 && transparency <= 6) s.HighlightAlpha = kAlpha[static_cast<size_t>(transparency)];
    const auto hl = static_cast<uint32_t>(s.RecVideoMouseHLColor);
    // Same byte order as ColorToHex: the default 3407871 splits into red 255, green 255 and blue
    // 51.
    s.HighlightRed = static_cast<int>(hl & 0xFF);
    s.HighlightGreen = static_cast<int>((hl >> 8) & 0xFF);
    s.HighlightBlue = static_cast<int>((hl >> 16) & 0xFF);
    s.RecVideoMouseSound = st.ReadBoolean("Settings\\RecVideoMouseSound", false);
    // Sounds 1..5; a hand-edited index outside the list keeps the previous sound.
    const int32_t sound = st.ReadInteger("Settings\\RecVideoMouseSoundID", 0);
    if (sound >= 0 && sound <= 4) s.ClickSoundNumber = sound + 1;
    s.RecAudioFixSync = st.ReadBoolean("Settings\\RecAudioFixSync", true);
    s.RecVideoShowCountdown = st.ReadBoolean("Settings\\RecVideoShowCountdown", true);
    s.RecVideoPreset = st.ReadInteger("Settings\\RecVideoPreset", 0);
    s.RecVideoQuality = st.ReadInteger("Settings\\RecVideoQuality", 2);
    s.WatermarkType = st.ReadInteger("Settings\\WMType", 0);
    s.WMText = st.ReadString("Settings\\WMText", kProgramTitle);
    s.WMTextFont = st.ReadString("Settings\\WMTextFont", "Arial");
    s.WatermarkFontFile = lookupFont ? lookupFont(s.WMTextFont) : "arial.ttf";
    s.WatermarkFontSize = std::to_string(st.ReadInteger("Settings\\WMTextSize", 20));
    s.WMPicture = st.ReadString("Settings\\WMPicture", "");
    // A picture watermark without a picture is turned off here, before the position is built, so
    // that the expression comes out empty too.
    if (s.WatermarkType == 2 && s.WMPicture.empty()) s.WatermarkType = 0;
    // Cleared before the two reads below, so a failure in either leaves no position from an
    // earlier load.
    s.WatermarkPosition.clear();
    const int32_t wmx = st.ReadInteger("Settings\\WMX", 0);
    const int32_t wmy = st.ReadInteger("Settings\\WMY", 0);
    s.WatermarkPosition = WatermarkPositionExpression(s.WatermarkType, wmx, wmy, s.WatermarkMargin);
    s.WatermarkTextColor = ColorToHex(st.ReadInteger("Settings\\WMTextColor", 16777215));
    s.WatermarkBoxColor = ColorToHex(st.ReadInteger("Settings\\WMTextBgColor", 0));
    s.WMTextBgColorUse = st.ReadBoolean("Settings\\WMTextBgColorUse", true);
    const int32_t fps = st.ReadInteger("Settings\\RecVideoFPS", 6);
    if (fps >= 0 && fps <= 8) s.FrameRate = kFps[static_cast<size_t>(fps)];
    s.RecAudio = st.ReadBoolean("Settings\\RecAudio", true);
    s.RecAudioCodec = st.ReadInteger("Settings\\RecAudioCodec", 0);
    // Emptied before the first UsableFolder call, since both folder checks append to it and a
    // repeated load would otherwise list old refusals again.
    s.RefusedFolders.clear();
    s.VideoFolder = UsableFolder(st.ReadString("Settings\\RecordingVideoFolder", docs + "Videos"), docs + "Videos", s);
    s.SnaphotMouse = st.ReadBoolean("Settings\\SnaphotMouse", false);
    const int32_t type = st.ReadInteger("Settings\\SnapshotFileType", 0);
    if (type >= 0 && type <= 2) s.SnapshotExtension = kExt[static_cast<size_t>(type)];
    s.SnapshotFolder =
        UsableFolder(st.ReadString("Settings\\SnapshotFolder", docs + "Screenshots"), docs + "Screenshots", s);
    s.DefaultDisplay = st.ReadInteger("Settings\\DefaultDisplay", 0);
    s.ShowVideoEditor = st.ReadBoolean("Settings\\ShowVideoEditor", true);
    s.ShowMagnifier = st.ReadBoolean("Settings\\ShowMagnifier", true);
    s.RecMicMix = st.ReadBoolean("Settings\\RecMicMix", false);
    s.RecMicMixDevice = st.ReadString("Settings\\RecMicMixDevice", "");
    // Levels outside the range are pulled to its nearest end, unlike the indexes above: 250
    // becomes 200 and -5 becomes 0.
    s.RecDesktopLevel = std::clamp(st.ReadInteger("Settings\\RecDesktopLevel", 100), 0, 200);
    s.RecMicLevel = std::clamp(st.ReadInteger("Settings\\RecMicLevel", 100), 0, 200);
  } catch (const SettingsReadError& e) {
    return e.what();
  }
  return {};
}

std::string ChosenSkinName(SettingsStore& store) {
  // These values stand when a read throws. If the second read is the one that fails, the name
  // already read is kept and used.
  std::string name = "Ruby Graphite";
  bool use = true;
  try {
    name = store.ReadString("Settings\\Skin\\Name", "Ruby Graphite");
    use = store.ReadBoolean("Settings\\Skin\\UseSkin", true);
  } catch (...) {
  }
  return use ? name : "Windows";
}

}  // namespace krv
