"""Activities that overlap under Wine: a screenshot or a pick during a recording, the settings
dialog open while tray commands arrive, and the end of the Windows session during a recording.
Each must leave the program as the user expects: nothing stuck busy, nothing started twice."""
import glob
import json
import re
import subprocess
import time
import unittest

import shutil

from harness import ADDON_DIR_WIN, COMMANDS, WIN_BUILD, ProgramTestCase, wait_until

MAIN = "TKRV_SREC_Main"
DIALOG = "TSettingsForm"
OVERLAY = "TFormAreaSelect"
PICKER = "TDragRectangleForm"
WS_CAPTION = 0x00C00000
WM_CANCELMODE = 0x001F
WM_QUERYENDSESSION = 0x0011
WM_ENDSESSION = 0x0016
ENDSESSION_LOGOFF = 0x80000000
PROGRESS = r"frame=.*time=\d"
SETTINGS = ("<RecAudio>FALSE</RecAudio><RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
            "<ShowVideoEditor>FALSE</ShowVideoEditor><ShowMagnifier>FALSE</ShowMagnifier>"
            r"<SnapshotFolder>C:\krvshots</SnapshotFolder>")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


class ActivitiesTest(ProgramTestCase):
    filters = ("krvscreenrec.dll",)

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        self.shot_dir = self.s.prefix / "drive_c" / "krvshots"
        subprocess.run(["rm", "-rf", str(self.video_dir), str(self.shot_dir)])

    def videos(self):
        return sorted(glob.glob(str(self.video_dir / "Video_*.mp4")))

    def shots(self):
        return sorted(glob.glob(str(self.shot_dir / "Screenshot_*")))

    def lines(self, text):
        return sum(1 for line in self.log().splitlines() if text in line)

    def progress_lines(self):
        return len(re.findall(PROGRESS, self.log()))

    def place(self, window):
        """(x, y, w, h) of a window, or of window facts already read."""
        w = window if isinstance(window, dict) else self.s.window_info(window)
        return w["x"], w["y"], w["w"], w["h"]

    def menu_open(self):
        return any(w["class"] == "#32768" and w["visible"] for w in self.s.top_windows())

    def click(self, hwnd, name):
        self.s.wintool("click", self.s.component(hwnd, name)["hwnd"])

    def record_full_display(self, hwnd):
        launches = self.lines("Inf - Launch Recorder Fullscreen.")
        progress = self.progress_lines()
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: self.lines("Inf - Launch Recorder Fullscreen.") > launches, 20),
                        "the record command started nothing\n" + self.log()[-3000:])
        self.assertTrue(wait_until(lambda: self.progress_lines() > progress, 60, interval=0.1), self.log()[-3000:])

    def stop(self, hwnd):
        ended = self.lines("Inf - Recording exit code: ")
        self.click(hwnd, "stop_button")
        self.assertTrue(wait_until(lambda: self.lines("Inf - Recording exit code: ") > ended, 30), self.log()[-3000:])

    def assert_plays(self, path, minimum):
        info = probe(path)  # fails on a file without its index
        self.assertEqual([st["codec_name"] for st in info["streams"]], ["h264"])
        self.assertGreaterEqual(float(info["format"]["duration"]), minimum)

    # -- tests -----------------------------------------------------------------------------
    def test_a_pick_during_a_recording_leaves_the_recorder_usable(self):
        hwnd = self.launch_with_settings(SETTINGS)
        self.record_full_display(hwnd)
        picks = self.lines("ClassName: ")
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_WINDOW"])  # tray "Screenshot > Selected Window"
        # The pick's timer logs the window under the pointer once it runs.
        wait_until(lambda: self.lines("ClassName: ") > picks, 20)
        # Stop while the pick is open: the recording ends inside the pick.
        self.stop(hwnd)
        self.assertEqual(len(self.videos()), 1)
        # The panel's "Record" button ends the pick (and opens its menu, closed here).
        self.click(hwnd, "rec_button")
        wait_until(self.menu_open, 20)
        self.s.wintool("post", hwnd, WM_CANCELMODE, 0, 0)
        wait_until(lambda: not self.menu_open(), 20)
        self.s.round_trip(hwnd)  # the button's click is over
        self.assertEqual(self.shots(), [], "the cancelled pick took a screenshot")
        # Idle again: the record menu starts a new recording.
        self.record_full_display(hwnd)
        time.sleep(2)
        self.stop(hwnd)
        self.assertTrue(wait_until(lambda: len(self.videos()) == 2, 10), self.videos())
        for path in self.videos():
            self.assert_plays(path, 1.0)
        self.assertNotIn("Err - ", self.log())

    def test_a_screenshot_during_an_area_recording_leaves_the_panel_as_it_was(self):
        hwnd = self.launch_with_settings(SETTINGS)
        self.s.wintool("move", hwnd, 120, 40)
        wait_until(lambda: self.place(hwnd)[:2] == (120, 40), 10)
        before = self.s.window_info(hwnd)
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_AREA"])
        overlay = self.s.wait_window(OVERLAY, 10)
        self.assertTrue(wait_until(lambda: self.s.window_info(overlay)["visible"], 15), "overlay not shown")
        self.s.drag(200, 200, 840, 680)
        select = self.s.component(overlay, "FlatButton1")
        # --sync: the pointer is there; the press follows the move in the same event stream.
        self.s.xdotool("mousemove", "--sync", select["x"] + select["w"] // 2, select["y"] + select["h"] // 2)
        self.s.xdotool("click", 1)
        self.assertTrue(wait_until(lambda: self.progress_lines() > 0, 60, interval=0.1), self.log()[-3000:])
        during = self.s.window_info(hwnd)
        self.assertNotEqual((during["w"], during["h"]), (438, 95), "the compact recording panel")

        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])  # from the tray
        self.assertTrue(wait_until(lambda: len(self.shots()) == 1, 20), self.log()[-3000:])
        # The screenshot hides the panel; it is over once the panel is as it was again.
        wait_until(lambda: self.s.window_info(hwnd)["visible"] == during["visible"], 20)
        # The recording panel stays where the recording put it.
        self.assertEqual(self.s.window_info(hwnd)["x"], during["x"])
        self.stop(hwnd)
        self.assertTrue(wait_until(lambda: self.s.component(hwnd, "rec_button")["visible"], 10))
        # The panel goes back to its place and border after the recording.
        wait_until(lambda: self.place(hwnd) == self.place(before) and self.s.window_info(hwnd)["visible"] and
                   int(self.s.wintool("style", hwnd), 16) & WS_CAPTION, 20)
        after = self.s.window_info(hwnd)
        self.assertTrue(after["visible"])
        self.assertEqual((after["x"], after["y"], after["w"], after["h"]),
                         (before["x"], before["y"], before["w"], before["h"]))
        style = int(self.s.wintool("style", hwnd), 16)
        self.assertTrue(style & WS_CAPTION, "the panel's border is back")
        self.assertEqual(len(self.videos()), 1)
        video = [st for st in probe(self.videos()[0])["streams"] if st["codec_type"] == "video"][0]
        self.assertEqual((video["width"], video["height"]), (640, 480))

    def test_with_the_settings_dialog_open_tray_commands_start_nothing(self):
        hwnd = self.launch_with_settings(SETTINGS)
        self.s.wintool("command", hwnd, COMMANDS["ID_ADVANCED_SETTINGS"])
        dlg = self.s.wait_window(DIALOG, 20)
        self.assertTrue(dlg and wait_until(lambda: self.s.window_info(dlg)["visible"], 10), "no settings dialog")
        for command in ("ID_RECORD_FULLSCREEN", "ID_SNAP_FULLSCREEN", "ID_ADVANCED_SETTINGS", "ID_VIDEO_EDITOR",
                        "ID_ABOUT"):
            self.s.wintool("command", hwnd, COMMANDS[command])
        # Each refusal is logged as it is handled.
        wait_until(lambda: self.lines("Inf - Refused while busy (Settings)") >= 5, 30)
        self.assertEqual(self.lines("Inf - Launch Recorder"), 0, "a recording started under the dialog")
        self.assertEqual(self.shots(), [])
        self.assertEqual(len([w for w in self.s.top_windows() if w["class"] == DIALOG]), 1)
        self.assertGreaterEqual(self.lines("Inf - Refused while busy (Settings)"), 5, self.log()[-2000:])

        # The screenshot's own combination typed into a hotkey field lands in the field.
        controls = {c["name"]: c for c in self.s.children(dlg) if c["name"]}
        self.s.wintool("send", controls["PageControl1"]["hwnd"], 0x1330, 4, 0)  # TCM_SETCURFOCUS: hotkeys
        field = controls["JvHotKey1"]
        wait_until(lambda: self.s.window_info(field["hwnd"])["visible"], 10)
        xid = self.s.xdotool("search", "--onlyvisible", "--name", "^Korvane Screen Recorder - Settings$").split()[0]
        self.s.xdotool("windowfocus", "--sync", xid)
        info = self.s.window_info(field["hwnd"])
        self.s.xdotool("mousemove", info["x"] + 20, info["y"] + info["h"] // 2, "click", "1")
        wait_until(lambda: self.s.wintool("focus", dlg, check=False) == field["hwnd"], 10)
        self.s.xdotool("key", "ctrl+alt+f")
        self.assertTrue(wait_until(lambda: self.s.wintool("text", field["hwnd"]) == "Ctrl+Alt+F", 5),
                        self.s.wintool("text", field["hwnd"]))
        self.s.round_trip(hwnd)  # the key's messages are all handled
        self.assertEqual(self.shots(), [], "the key took a screenshot instead")

        # Closed, the same tray command works again.
        self.s.wintool("click", controls["rkGlassButton1"]["hwnd"])  # Cancel
        self.assertTrue(wait_until(lambda: self.s.wintool("info", dlg, check=False) == "", 10))
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: len(self.shots()) == 1, 20), self.log()[-2000:])

    def test_exit_with_the_settings_dialog_open_ends_cleanly(self):
        hwnd = self.launch_with_settings(SETTINGS)
        self.s.wintool("command", hwnd, COMMANDS["ID_ADVANCED_SETTINGS"])
        dlg = self.s.wait_window(DIALOG, 20)
        self.assertTrue(dlg and wait_until(lambda: self.s.window_info(dlg)["visible"], 10), "no settings dialog")
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertNotIn("Err - ", self.log())

    def test_the_end_of_the_session_during_a_recording_leaves_a_playable_file(self):
        hwnd = self.launch_with_settings(SETTINGS)
        self.record_full_display(hwnd)
        time.sleep(3)
        self.assertEqual(self.s.wintool("send", hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), "1")
        # The system waits for the answer to WM_ENDSESSION; the file must be finished by then.
        self.s.wintool("send", hwnd, WM_ENDSESSION, 1, ENDSESSION_LOGOFF, timeout=60)
        files = self.videos()
        self.assertEqual(len(files), 1, files)
        self.assert_plays(files[0], 2.0)
        self.assertIn("Inf - The Windows session ends.", self.log())
        self.assertTrue(re.search(r"Inf - Recording exit code: 0", self.log()), self.log()[-2000:])
        self.proc.kill()  # what Windows does after the session's end

    def test_a_start_during_the_exit_waits_for_it_and_then_runs(self):
        # An encoder that ignores "q" keeps the exit waiting (15 s, then it is ended).
        encoder = self.s.unix_path(ADDON_DIR_WIN) / "ffmpeg.exe"
        kept = encoder.with_name("ffmpeg.kept")
        shutil.copy(encoder, kept)
        self.addCleanup(shutil.move, str(kept), str(encoder))
        shutil.copy(WIN_BUILD / "stuckenc.exe", encoder)
        hwnd = self.launch_with_settings(SETTINGS)
        first = self.proc
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: self.progress_lines() > 0, 30), self.log()[-2000:])
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        time.sleep(2)
        self.assertIsNone(first.poll(), "the exit did not wait for the encoder")
        # Commands that arrive meanwhile start nothing.
        self.s.wintool("command", hwnd, COMMANDS["ID_ADVANCED_SETTINGS"])
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        second = self.s.start([self.exe])
        self.proc = second
        self.assertEqual(first.wait(timeout=40), 0)
        self.assertIsNone(self.s.wait_window("TSettingsForm", 0.5))
        self.assertEqual(self.shots(), [])
        # The second start was not lost: it runs now, with its panel.
        main = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(main, "the start during the exit was lost")
        self.assertTrue(wait_until(lambda: self.s.window_info(main)["visible"], 15))
        self.assertIsNone(second.poll())


if __name__ == "__main__":
    unittest.main()
