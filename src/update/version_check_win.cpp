#include "update/version_check_win.hpp"

#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"
#include "ui/messages_win.hpp"

namespace krv {
namespace {

struct WinHttpTraits {
  static HINTERNET Invalid() { return nullptr; }
  static void Close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueResource<HINTERNET, WinHttpTraits>;

// One request with WinHTTP's own time-outs at the wait, so that a late worker ends soon after
// the start stopped waiting for it; certificates are validated as the system does by default
// (no SECURITY_FLAG_IGNORE_* option is ever set).
std::string FetchOnce(const std::string& address) {
  std::wstring url = Widen(address);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return {};
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return {};
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";

  UniqueInternet session(WinHttpOpen(Widen(kVersionUserAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return {};
  WinHttpSetTimeouts(session.get(), kVersionCheckWaitMs, kVersionCheckWaitMs, kVersionCheckWaitMs,
                     kVersionCheckWaitMs);
  UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return {};
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"POST", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return {};

  std::string body = VersionRequestBody();
  const wchar_t* headers = L"Content-Type: application/x-www-form-urlencoded\r\n";
  if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1L), body.data(),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return {};

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status != 200)
    return {};

  std::string answer;
  char buf[4096];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buf, sizeof buf, &read)) return {};
    if (read == 0) break;
    answer.append(buf, read);
    if (answer.size() > kVersionAnswerLimit) return {};
  }
  return answer;
}

class WinVersionCheckPlatform : public VersionCheckPlatform {
 public:
  std::string FetchVersionInfo(const std::string& address) override { return krv::FetchVersionInfo(address); }

  int64_t Now() override {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME ft{};
    if (!SystemTimeToFileTime(&local, &ft)) return 0;
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>((ticks - 116444736000000000ULL) / 10000000ULL);
  }

  int RunDialog(const TaskDialogSpec& spec, bool* checked) override {
    // No window of ours exists yet at start.
    return RunTaskDialog(nullptr, spec, checked);
  }

  void OpenWebAddress(const std::string& address) override {
    ShellExecuteW(nullptr, L"open", Widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
};

}  // namespace

std::string FetchVersionInfo(const std::string& address) {
  // WinHTTP's per-phase time-outs don't cover name resolution everywhere and add up across
  // phases: the request, the library's delay-load and proxy set-up included, runs on its own
  // thread, and the start waits for it only until the deadline, counted from here. A late
  // worker finishes (or dies with the process) on its own; nothing here waits for it again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kVersionCheckWaitMs);
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string answer;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, address] {
      std::string answer;
      try {
        answer = FetchOnce(address);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(shared->m);
      shared->answer = std::move(answer);
      shared->done = true;
      shared->cv.notify_all();
    }).detach();
  } catch (...) {
    return {};
  }
  std::unique_lock<std::mutex> lock(shared->m);
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->done; }))
    return {};
  return std::move(shared->answer);
}

VersionCheckResult CheckForNewVersion(const std::string& title, const std::string& productCode,
                                      const std::string& version, const std::string& keyName) {
  try {
    WinVersionCheckPlatform platform;
    auto reg = MakeSystemRegistry();
    return CheckForNewVersion(platform, *reg, title, productCode, version, keyName);
  } catch (...) {
    return {};
  }
}

}  // namespace krv
