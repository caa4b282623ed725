/*
 * Carries out the portable recorder's requests with Win32 and standard file calls. core_ receives
 * this object as its RecordingServices and calls back through it for files, time, timers, the
 * encoder runner, silence and click sounds. Ticks travel the other way, from the frame's timers
 * through the handlers set in CreateFrame into core_.OnTimer.
 */
#include "recording/recorder_win.hpp"

#include "platform/process_stamp.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/log.hpp"
#include "platform/files_win.hpp"
#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"
#include "recording/audio_device_win.hpp"
#include "recording/click_sound_win.hpp"
#include "recording/silence_win.hpp"

namespace krv {

NumberFormat UserNumberFormat() {
  NumberFormat fmt;
  wchar_t buf[16] = {};
  // The returned length counts the terminating null, so more than 1 means a real character;
  // otherwise the default decimal stays. The thousands separator may be empty, so a length of 1 is
  // accepted for it.
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 16) > 1) fmt.decimal = Narrow(buf);
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, buf, 16) > 0) fmt.thousands = Narrow(buf);
  return fmt;
}

std::string WatermarkFontFile(Registry& reg, const std::string& family) {
  wchar_t windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  // A length of MAX_PATH or more means the buffer was too small, and 0 means failure; both give an
  // empty prefix here.
  const std::string fonts = Narrow(std::wstring(windows, n < MAX_PATH ? n : 0)) + "\\Fonts";
  FontFileChoice font = LookupFontFile(reg, family, fonts, krv::FileExists);
  if (!font.note.empty()) WriteLog(font.note);
  return font.file;
}

// core_ is declared last in the class, so frame_ and runner_ exist before it and outlive it.
RecorderWin::RecorderWin(AppState& state, RecordingHost& host) : core_(state, host, *this) {
  core_.SetNumberFormat(UserNumberFormat());
}

bool RecorderWin::CreateFrame() {
  if (!frame_.Create()) return false;
  frame_.SetTimerHandlers([this] { core_.OnTimer(RecordingTimer::Banner); },
                          [this] { core_.OnTimer(RecordingTimer::ClickFix); },
                          [this] { core_.OnTimer(RecordingTimer::StopGuard); });
  return true;
}

RecorderWin::~RecorderWin() {
  // The hook and the silence thread do not belong to a member, so they are ended here. RequestStop
  // sets a flag and does not wait for the thread.
  krv::RemoveClickHook();
  TSilenceThread::RequestStop();
}

void RecorderWin::Log(const std::string& line) { WriteLog(line); }

uint32_t RecorderWin::ProcessId() { return GetCurrentProcessId(); }

uint32_t RecorderWin::ProcessStartStamp() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return krv::ProcessStartStamp((uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
}

FormTimer& RecorderWin::Timer(RecordingTimer timer) {
  switch (timer) {
    case RecordingTimer::Banner: return frame_.Banner_timer();
    case RecordingTimer::ClickFix: return frame_.clickFIX();
    case RecordingTimer::StopGuard: break;
  }
  return frame_.StopGuard();
}

LocalDateTime RecorderWin::Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool RecorderWin::FileExists(const std::string& path) { return krv::FileExists(path); }

bool RecorderWin::ForceDirectories(const std::string& path) {
  std::error_code ec;
  // An existing folder makes the call return false without an error, so success is judged by ec
  // alone.
  std::filesystem::create_directories(std::filesystem::path(Widen(path)), ec);
  return !ec;
}

bool RecorderWin::RenameFile(const std::string& from, const std::string& to) {
  // The file's data reaches the disk before its new name does: after a power cut a renamed
  // file must not come back empty once its parts are gone.
  {
    // Flushing needs write access. A file that cannot be opened here still goes on to the rename,
    // only without the flush. The inner block closes the handle first, because this share mode
    // would make the rename fail.
    UniqueFile file(CreateFileW(Widen(from).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) FlushFileBuffers(file.get());
  }
  // Never over another file: a part's name or the recording's may not be taken twice.
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool RecorderWin::RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != FALSE; }

bool RecorderWin::WriteTextFile(const std::string& path, const std::string& text) {
  // Written whole under a temporary name, then moved over the old list: a list is never half.
  const std::wstring target = Widen(path), temp = target + L".tmp";
  {
    std::ofstream out(std::filesystem::path(temp), std::ios::binary | std::ios::trunc);
    // Flushing here brings a late write error out before the move; the block then closes the
    // stream, so the file can be renamed.
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) return false;
  }
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(temp.c_str());
  return false;
}

std::optional<std::string> RecorderWin::ReadTextFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  // An empty file yields an empty string, not nullopt, which is kept for a file that cannot be
  // opened.
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> RecorderWin::ReadFileRange(const std::string& path, uint64_t offset, size_t size) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(offset))) return std::nullopt;
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A short read at the end of the file sets eofbit and failbit but not badbit, so it is no error:
  // 100 bytes asked at offset 950 of a 1000-byte file give 50.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::vector<std::string> RecorderWin::FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(Widen(folder + "\\*" + suffix).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string name = Narrow(found.cFileName);
    // The search pattern ignores case and can also match short 8.3 names, so the suffix is
    // compared again, case-sensitively. A name that is nothing but the suffix is left out.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(folder + "\\" + name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return out;
}

bool RecorderWin::AudioDeviceExists(const std::string& id) { return krv::AudioDeviceExists(id); }

std::vector<DisplayInfo> RecorderWin::Displays() { return EnumerateDisplays(); }

void RecorderWin::StartTimer(RecordingTimer timer, uint32_t ms) {
  FormTimer& t = Timer(timer);
  t.SetInterval(ms);  // restarts a running timer
  t.SetEnabled(true);
}

void RecorderWin::StopTimer(RecordingTimer timer) {
  Timer(timer).SetEnabled(false);
}

void RecorderWin::SendDoubleClick(uintptr_t window) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  if (hwnd && IsWindow(hwnd)) SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(1, 0));
}

ProcessRunner* RecorderWin::CreateRunner() {
  // If creation fails, runner_ stays null and the next call tries again.
  if (!runner_) runner_ = MakeProcessRunner();
  return runner_.get();
}

void RecorderWin::StartSilenceKeeper() { TSilenceThread::Create(); }

void RecorderWin::RequestSilenceStop() { TSilenceThread::RequestStop(); }

bool RecorderWin::InstallClickHook(int soundNumber) { return krv::InstallClickHook(soundNumber); }

void RecorderWin::RemoveClickHook() { krv::RemoveClickHook(); }

}  // namespace krv
