#pragma once
// Menu command identifiers of the main window (tests post them as WM_COMMAND).
namespace krv::cmd {

constexpr unsigned ID_RECORD_FULLSCREEN = 40001;
constexpr unsigned ID_RECORD_AREA = 40002;
constexpr unsigned ID_RECORD_WINDOW = 40003;
constexpr unsigned ID_PAUSE_RESUME = 40004;
constexpr unsigned ID_SNAP_FULLSCREEN = 40011;
constexpr unsigned ID_SNAP_AREA = 40012;
constexpr unsigned ID_SNAP_WINDOW = 40013;
constexpr unsigned ID_VIDEO_EDITOR = 40021;
constexpr unsigned ID_ADVANCED_SETTINGS = 40022;
constexpr unsigned ID_OPEN_RECORDINGS = 40023;
constexpr unsigned ID_OPEN_SCREENSHOTS = 40024;
constexpr unsigned ID_ABOUT = 40025;
constexpr unsigned ID_SHOW_SETTINGS = 40031;
constexpr unsigned ID_EXIT = 40032;
constexpr unsigned ID_RECORD_TITLE = 40041;
constexpr unsigned ID_SNAP_TITLE = 40042;
// Display submenu items are ID_DISPLAY_FIRST + index.
constexpr unsigned ID_DISPLAY_FIRST = 41000;
constexpr unsigned ID_DISPLAY_LAST = 41099;

}  // namespace krv::cmd
