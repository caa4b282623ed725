/*
 * Asks a version service which versions are current and still accepted, decides whether the user
 * must or may update, and opens the page chosen in the dialog. CheckForNewVersion drives the steps
 * in order: build the address, fetch and parse the answer, compare versions, show the dialog,
 * store the reminder. Network, clock, dialog and browser are reached through VersionCheckPlatform
 * and stored values through Registry; the deciding functions between them work on plain arguments.
 * An empty address, an unusable answer or an exception ends the check early.
 */
#include "update/version_check.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <limits>

#include "platform/strings.hpp"

namespace krv {
namespace {

// Members are read as text whatever JSON type the service used for them.
std::string MemberText(const nlohmann::json& obj, const char* name) {
  // Null, booleans, arrays and objects count as missing; get<std::string>() on them would throw.
  auto it = obj.find(name);
  if (it == obj.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string PercentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: "&" is 0x26 and becomes "%26", so a product code cannot start another
      // query parameter.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Drops the dots and reads the digits as one number: "2.5.1" becomes 251. Empty text, any other
// character or an overflow gives 0. As no result is negative, an unreadable MinVersion or
// LatestVersion never makes the running version look outdated.
int64_t VersionNumber(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != '.') digits += c;
  if (digits.empty()) return 0;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    // Tested before the multiplication, since signed overflow is undefined: n * 10 plus the digit
    // must stay within the maximum.
    if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<VersionInfo> ParseVersionInfo(const std::string& answer) {
  if (Trim(answer).empty()) return std::nullopt;
  // With false as the last argument, bad JSON yields a discarded value instead of an exception.
  const nlohmann::json doc = nlohmann::json::parse(answer, nullptr, false);
  // MinVersion marks an answer as one of the service's; the other members may be missing and are
  // then empty.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("MinVersion")) return std::nullopt;
  VersionInfo info;
  info.MinVersion = MemberText(doc, "MinVersion");
  info.LatestVersion = MemberText(doc, "LatestVersion");
  info.Link = MemberText(doc, "Link");
  info.LinkDownload = MemberText(doc, "LinkDownload");
  info.Message = MemberText(doc, "Message");
  info.Title = MemberText(doc, "Title");
  return info;
}

bool IsWebAddress(std::string_view text) {
  // Plain http could be answered by anyone on the way, with a "mandatory update" and a
  // download link of their own.
  if (!StartsWithNoCase(text, "https://")) return false;
  const std::string_view rest = text.substr(8);
  if (rest.empty() || rest.front() == '/') return false;
  // Only the characters a URI may hold: anything else ("\"", "<", ">", "^", "|", blanks) means
  // something to the shell or the browser's command line.
  static constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  for (size_t i = 0; i < text.size(); ++i) {
    if (kAllowed.find(text[i]) == std::string_view::npos) return false;
    // A percent sign needs two hex digits after it: "%2F" passes, "%2" at the end does not.
    if (text[i] == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                           !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      return false;
  }
  return true;
}

std::string VersionRegistryKey(const std::string& keyName) { return "\\Software\\" + keyName; }

namespace {

// The host of an http address names this machine: nothing on a network can answer for it.
bool LoopbackHost(std::string_view rest) {
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;  // "127.0.0.1@x" is x
  // The brackets keep an IPv6 host's colons from being taken for the port. Without a closing
  // bracket, npos + 1 wraps to 0, the host is empty and the tests below refuse it.
  std::string host(authority.substr(0, authority.front() == '[' ? authority.find(']') + 1 : authority.find(':')));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, four decimal parts.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 1, digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0 || digits > 3) return false;
      ++parts;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0 && digits <= 3;
}

}  // namespace

std::string VersionServiceAddress(const std::optional<std::string>& configured, const std::string& productCode) {
  std::string base = configured ? Trim(*configured) : std::string();
  // A stored address that is blank counts as none.
  if (base.empty()) base = kDefaultVersionService;
  // Plain http only to this machine (a local service or a test's): on a network anyone on the
  // way could answer with a "mandatory update" of their own.
  const bool plain = StartsWithNoCase(base, "http://");
  if (plain && (base.size() <= 7 || !LoopbackHost(std::string_view(base).substr(7)))) return {};
  // A local http address is tested with https in front so that one character check serves both
  // schemes; the address returned keeps http.
  if (!IsWebAddress(plain ? "https://" + base.substr(7) : base)) return {};
  // A base that already has a query is continued with "&", otherwise "?" starts one.
  return base + (Contains(base, "?") ? "&" : "?") + "product=" + PercentEncode(productCode);
}

std::string VersionRequestBody() { return std::string("signature=") + kVersionSignature; }

VersionDecision DecideVersionDialog(const VersionInfo& info, std::string_view currentVersion, bool reminderDue) {
  const int64_t current = VersionNumber(currentVersion);
  VersionDecision d;
  // With minimum 2.0 and latest 2.5, version 1.9 (19 < 20) is mandatory whatever the reminder
  // says, and 2.3 (20 <= 23 < 25) is offered only when the reminder is due.
  d.mandatory = current < VersionNumber(info.MinVersion);
  d.showDialog = d.mandatory || (current < VersionNumber(info.LatestVersion) && reminderDue);
  return d;
}

TaskDialogSpec VersionDialogSpec(const std::string& title, const std::string& instruction, const std::string& content,
                                 DialogIcon icon, bool mandatory, const std::string& downloadLink) {
  TaskDialogSpec spec;
  spec.title = title;
  spec.instruction = instruction;
  spec.content = content;
  if (mandatory) spec.content += "\r\n\r\nPlease update now to a newer version of " + title + ".";
  // VersionDialogLink tells the buttons apart by position, so their order here and the numbers
  // there must change together.
  spec.buttons = {"Check version history"};
  if (!downloadLink.empty()) spec.buttons.push_back("Download latest version");
  spec.buttons.push_back("Close");
  spec.icon = icon;
  spec.commandLinks = true;
  // A mandatory update gets no check box, so it cannot be put off.
  if (!mandatory) spec.verificationText = kVersionCheckBoxText;
  return spec;
}

std::string VersionDialogLink(int button, const std::string& downloadLink, const std::string& historyLink) {
  if (button == kFirstCustomButton) return historyLink;
  // Without a download link the second button is "Close", so the position alone does not decide.
  if (button == kFirstCustomButton + 1 && !downloadLink.empty()) return downloadLink;
  return {};
}

bool VersionReminderDue(Registry& reg, const std::string& keyName, int64_t now) {
  const auto stored = reg.ReadInt(RegRoot::CurrentUser, VersionRegistryKey(keyName), kVersionReminderValue);
  // No stored time means due, so a first start may show the dialog.
  if (!stored) return true;
  // A DWORD: read unsigned so that times after 2038 still compare.
  return now >= static_cast<int64_t>(static_cast<uint32_t>(*stored));
}

void SetVersionReminder(Registry& reg, const std::string& keyName, int64_t time) {
  // Keeps the low 32 bits, which VersionReminderDue turns back: 2147483648 is stored as
  // -2147483648 and read as 2147483648 again.
  reg.WriteInt(RegRoot::CurrentUser, VersionRegistryKey(keyName), kVersionReminderValue,
               static_cast<int32_t>(static_cast<uint32_t>(time)));
}

bool ShowVersionDialog(VersionCheckPlatform& platform, const std::string& title, const std::string& instruction,
                       const std::string& content, DialogIcon icon, bool mandatory, const std::string& downloadLink,
                       const std::string& historyLink) {
  const TaskDialogSpec spec = VersionDialogSpec(title, instruction, content, icon, mandatory, downloadLink);
  bool checked = false;
  const int button = platform.RunDialog(spec, &checked);
  const std::string link = VersionDialogLink(button, downloadLink, historyLink);
  // The addresses come from the network: only web pages go to the shell.
  if (IsWebAddress(link)) platform.OpenWebAddress(link);
  return !mandatory && checked;
}

VersionCheckResult CheckForNewVersion(VersionCheckPlatform& platform, Registry& reg, const std::string& title,
                                      const std::string& productCode, const std::string& version,
                                      const std::string& keyName) {
  VersionCheckResult result;
  try {
    const std::string address = VersionServiceAddress(
        reg.ReadString(RegRoot::CurrentUser, VersionRegistryKey(keyName), kVersionServiceValue), productCode);
    if (address.empty()) return result;
    const auto info = ParseVersionInfo(platform.FetchVersionInfo(address));
    if (!info) return result;
    const VersionDecision d = DecideVersionDialog(*info, version, VersionReminderDue(reg, keyName, platform.Now()));
    if (!d.showDialog) return result;
    result.remindLater = ShowVersionDialog(platform, title, info->Title, info->Message, DialogIcon::Information,
                                           d.mandatory, info->LinkDownload, info->Link);
    // Set only once the dialog has returned, so a dialog that throws does not end the program.
    // Returning here also leaves the stored reminder alone.
    if (d.mandatory) {
      result.endProgram = true;
      return result;
    }
    // The clock is read again, so the waiting time counts from the closing of the dialog, however
    // long it stood open.
    if (result.remindLater) SetVersionReminder(reg, keyName, platform.Now() + kVersionReminderSeconds);
  } catch (...) {
    // Every failure leaves the start as it would be without a service.
  }
  return result;
}

}  // namespace krv
