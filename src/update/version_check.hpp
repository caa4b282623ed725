#pragma once
// The version check at program start: asks our version service whether a newer version
// exists and tells the user about it. Parsing, version arithmetic, the decision and the
// dialog's texts are here; HTTP, the clock, the dialog and the browser come in through
// VersionCheckPlatform.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"
#include "ui/messages.hpp"

namespace krv {

inline constexpr const char* kProductCode = "krvscreenrec";
// Our own service; the per-user value kVersionServiceValue under the program's key replaces it.
inline constexpr const char* kDefaultVersionService = "https://update.korvane.com/info/check/version.php";
inline constexpr const char* kVersionServiceValue = "VersionServiceURL";
inline constexpr const char* kVersionReminderValue = "CheckVersionTime";
inline constexpr const char* kVersionSignature = "417";
inline constexpr const char* kVersionUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0.0.0 Safari/537.36";
inline constexpr int64_t kVersionReminderSeconds = 7 * 24 * 60 * 60;
// The program starts with Windows: the whole check (loading the HTTP library, resolve,
// connect, send, receive) may hold up the start for this long at most.
inline constexpr int kVersionCheckBoundMs = 4000;
// How long the start waits for the answer, counted from the start of the check: the bound less
// a margin for what a busy machine adds around the wait (thread switches, the return to the
// program's start), so that the bound holds as the user sees it.
inline constexpr int kVersionCheckWaitMs = kVersionCheckBoundMs - 500;
// Answers are a few hundred bytes; anything far larger is not ours.
inline constexpr size_t kVersionAnswerLimit = 64 * 1024;
inline constexpr const char* kVersionCheckBoxText = "Don`t show this message again for 1 week";

struct VersionInfo {
  std::string MinVersion, LatestVersion, Link, LinkDownload, Message, Title;
};

// "2.26.0810" -> 2260810: dots removed, the rest read as a decimal number; anything else is 0.
int64_t VersionNumber(std::string_view text);

// The service's answer; nullopt when blank, not JSON, not an object or without "MinVersion".
std::optional<VersionInfo> ParseVersionInfo(const std::string& answer);

// True for an https:// address (scheme in any case) with a host, made only of the characters
// of a URI (RFC 3986: letters, digits, "-._~:/?#[]@!$&'()*+,;=" and "%" with two hex digits).
bool IsWebAddress(std::string_view text);

// "\Software\" + the program's registry key name.
std::string VersionRegistryKey(const std::string& keyName);

// The request address: the configured service (or our default when none is configured) with
// the query key "product". Empty when the configured address is not a web address as
// IsWebAddress takes it, "http://" allowed besides "https://".
std::string VersionServiceAddress(const std::optional<std::string>& configured, const std::string& productCode);

// The form body of the request.
std::string VersionRequestBody();

struct VersionDecision {
  bool showDialog = false;
  bool mandatory = false;
};
VersionDecision DecideVersionDialog(const VersionInfo& info, std::string_view currentVersion, bool reminderDue);

// The dialog: command links, the check box only when the update is not mandatory.
TaskDialogSpec VersionDialogSpec(const std::string& title, const std::string& instruction, const std::string& content,
                                 DialogIcon icon, bool mandatory, const std::string& downloadLink);
// The address a pressed button opens, or empty.
std::string VersionDialogLink(int button, const std::string& downloadLink, const std::string& historyLink);

// True when no reminder time is stored or it cannot be read, or when now has reached it.
bool VersionReminderDue(Registry& reg, const std::string& keyName, int64_t now);
// Writes the reminder time (creating the key); failures are ignored.
void SetVersionReminder(Registry& reg, const std::string& keyName, int64_t time);

class VersionCheckPlatform {
 public:
  virtual ~VersionCheckPlatform() = default;
  // The POST request; any failure gives empty text.
  virtual std::string FetchVersionInfo(const std::string& address) = 0;
  // Seconds since 1970 of the local clock read as if it were UTC.
  virtual int64_t Now() = 0;
  // Shows the dialog; returns the pressed button and sets *checked to the check box's state.
  virtual int RunDialog(const TaskDialogSpec& spec, bool* checked) = 0;
  // Opens an address in the default browser.
  virtual void OpenWebAddress(const std::string& address) = 0;
};

// Shows the dialog, opens the chosen link (web addresses only); returns the check box's state.
bool ShowVersionDialog(VersionCheckPlatform& platform, const std::string& title, const std::string& instruction,
                       const std::string& content, DialogIcon icon, bool mandatory, const std::string& downloadLink,
                       const std::string& historyLink);

struct VersionCheckResult {
  bool remindLater = false;  // the user ticked the one-week box
  bool endProgram = false;   // a mandatory update was announced
};
// The whole check; every failure ends it silently.
VersionCheckResult CheckForNewVersion(VersionCheckPlatform& platform, Registry& reg, const std::string& title,
                                      const std::string& productCode, const std::string& version,
                                      const std::string& keyName);

}  // namespace krv
