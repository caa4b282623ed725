"""The video editor under Wine with our preview player and the real encoder: it opens after a
recording and shows the video, a range chosen with the time pickers is cut without re-encoding
into "<name>_edit.mp4", "Load" opens another file, a missing player gives the installation
message, and screenshots at 96 and 144 pixels per inch."""
import glob
import json
import os
import re
import subprocess
import time
import unittest
from pathlib import Path

from harness import ADDON_DIR_WIN, COMMANDS, WIN_BUILD, ProgramTestCase, WineSession, wait_until

EDITOR = "TVideoPrevForm"
PROGRAM_TITLE = "Korvane Screen Recorder"
OPEN_CAPTION = "Open"  # the system's file dialog
SHOTS = Path(os.environ.get("KRV_SHOTS", "/tmp/krv-editor-shots"))
# Stream copy starts at the keyframe at or before the start; recordings have one every 2 s.
CUT_TOLERANCE = 1.0


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def make_clip(path, seconds=6, size="640x360"):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
                    str(path)], check=True)


def dark_share(png):
    """Share of near-black pixels in a screenshot region (ImageMagick's mean of a threshold)."""
    out = subprocess.run(["convert", str(png), "-colorspace", "gray", "-threshold", "8%", "-format", "%[fx:1-mean]",
                          "info:"], capture_output=True, text=True, check=True).stdout
    return float(out)


class EditorDriver:
    """Finding and using the editor's controls from outside."""

    def editor(self, timeout=30):
        hwnd = self.s.wait_window(EDITOR, timeout)
        self.assertIsNotNone(hwnd, "the editor did not open")
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 15))
        self.editor_hwnd = hwnd
        return hwnd

    def control(self, editor, name):
        c = self.s.component(editor, name)
        self.assertIsNotNone(c, name)
        return c

    def position_text(self, editor):
        return self.s.wintool("text", self.control(editor, "current_position_label")["hwnd"])

    def wait_playing(self, editor, length_secs):
        """The player runs and reports the length (the label reads ".../00:00:0N")."""
        want = f"/00:00:{length_secs:02d}"
        ok = wait_until(lambda: want in self.position_text(editor), 40, interval=0.5)
        self.assertTrue(ok, self.position_text(editor))

    def dialog(self, timeout=20, caption=PROGRAM_TITLE):
        """A visible dialog of the program itself with this caption: not Wine's crash dialog,
        not a window of another process (a player, a helper)."""
        pid = self.s.window_info(self.editor_hwnd)["pid"] if getattr(self, "editor_hwnd", None) else None

        def find():
            for w in self.s.top_windows():
                if (w["class"] == "#32770" and w["visible"] and w["text"] == caption and
                        (pid is None or w["pid"] == pid)):
                    return w["hwnd"]
            return None
        return wait_until(find, timeout, interval=0.3)

    def press(self, dialog, button_id):
        button = next((c for c in self.s.children(dialog) if c["id"] == button_id and c["class"] == "Button"), None)
        self.assertIsNotNone(button, (button_id, self.s.children(dialog)))
        self.s.wintool("click", button["hwnd"])

    def load_via_dialog(self, editor, win_path):
        self.s.wintool("click", self.control(editor, "rkGlassButton6")["hwnd"])
        dlg = self.dialog(caption=OPEN_CAPTION)
        self.assertIsNotNone(dlg, "no file dialog")
        edits = [c for c in self.s.children(dlg) if c["class"] == "Edit"]
        self.assertTrue(edits, self.s.children(dlg))
        self.s.wintool("settext", edits[0]["hwnd"], win_path)
        self.press(dlg, 1)

    def step_picker(self, editor, name, key, times):
        """Selects the seconds field of a time picker with the mouse and steps it with a key."""
        picker = self.control(editor, name)["hwnd"]
        p = self.s.window_info(picker)
        self.s.xdotool("mousemove", "--sync", p["x"] + 8, p["y"] + p["h"] // 2)
        self.s.xdotool("click", 1)
        # The keys go where the focus is: to the picker once the click has reached it.
        wait_until(lambda: self.s.wintool("focus", editor, check=False) == picker, 10)
        self.s.xdotool("key", "Right", "Right")

        def time_other_than(old):
            now = self.s.wintool("text", picker, check=False)  # "" when wintool itself failed
            return now if now and now != old else None
        shown = wait_until(lambda: time_other_than(None), 10)
        for _ in range(times):
            self.s.xdotool("key", key)
            # Every step in these tests changes the time the picker shows.
            shown = wait_until(lambda: time_other_than(shown), 10) or shown

    def video_shows(self, editor, shot, crop):
        """Takes a screenshot and crops the video area out of it: True when that is not the
        panel's near-black."""
        self.s.screenshot(shot)
        area = self.s.window_info(self.control(editor, "IPanel")["hwnd"])
        subprocess.run(["convert", str(shot), "-crop", f"{area['w']}x{area['h']}+{area['x']}+{area['y']}", str(crop)],
                       check=True)
        return dark_share(crop) < 0.9


class EditorTest(EditorDriver, ProgramTestCase):
    sound = True
    filters = ("krvscreenrec.dll", "krvaudiorec.dll")

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])

    def record(self, hwnd, seconds):
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.05), self.log())
        time.sleep(seconds)
        self.s.wintool("click", self.s.component(hwnd, "stop_button")["hwnd"])

    def test_recording_opens_the_editor_and_a_range_is_cut(self):
        hwnd = self.launch_with_settings("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>")
        # Something to see in the recording: colour quadrants across the top of the display,
        # above where the editor opens.
        pattern = self.s.start([WIN_BUILD / "patternwindow.exe", 0, 0, 1280, 150])
        self.addCleanup(pattern.kill)
        shown = self.s.wait_window("KrvPatternWindow", 30)
        wait_until(lambda: shown and self.s.window_info(shown)["visible"], 10)
        self.record(hwnd, 9)
        editor = self.editor(60)
        recorded = sorted(glob.glob(str(self.video_dir / "Video_*.mp4")))
        self.assertEqual(len(recorded), 1)
        length = round(float(probe(recorded[0])["format"]["duration"]))
        self.assertIn("Inf - Video preview: ", self.log())
        self.assertEqual(self.s.window_info(editor)["text"], "Korvane Screen Recorder - Video Editor")
        self.wait_playing(editor, length)
        # The video shows: the video area is no longer the panel's near-black.
        SHOTS.mkdir(parents=True, exist_ok=True)
        crop = SHOTS / "editor-96dpi-video.png"
        # The first frames take a moment to reach the window after the player reports.
        wait_until(lambda: self.video_shows(editor, SHOTS / "editor-96dpi.png", crop), 20, interval=0.5)
        self.assertLess(dark_share(crop), 0.9, "the video area stayed dark")
        # Pause, then 00:00:02 .. 00:00:06 with the pickers.
        self.s.wintool("click", self.control(editor, "play_button")["hwnd"])
        self.step_picker(editor, "starttime", "Up", 2)
        self.step_picker(editor, "endtime", "Down", length - 6)
        self.s.wintool("click", self.control(editor, "rkGlassButton1")["hwnd"])
        confirm = self.dialog()
        self.assertIsNotNone(confirm, "no confirmation")
        self.assertIn("Your video will be cut to the desired length (00:00:04)", self.s.wintool("text", confirm) +
                      "".join(c["text"] for c in self.s.children(confirm)) or "")
        self.press(confirm, 100)
        edited = Path(recorded[0][:-4] + "_edit.mp4")
        self.assertTrue(wait_until(lambda: "Inf - Video Cut terminated, ExitCode: 0" in self.log(), 60), self.log())
        launch = [l for l in self.log().splitlines() if "Inf - Launch: " in l][-1]
        self.assertRegex(launch, r'ffmpeg\.exe" -ss 2 -y -i ".*\.mp4" -c copy -t 4 ".*_edit\.mp4"$')
        preview = self.dialog()
        self.assertIsNotNone(preview, "no preview question")
        info = probe(edited)
        duration = float(info["format"]["duration"])
        print(f"edited file: {duration:.2f} s")
        self.assertTrue(4.0 - CUT_TOLERANCE <= duration <= 4.0 + CUT_TOLERANCE + 0.5, duration)
        self.assertEqual(sorted(s["codec_name"] for s in info["streams"]), ["aac", "h264"])
        self.press(preview, 100)  # "Yes": the editor plays the edited file
        self.wait_playing(editor, round(duration))
        self.assertIn("Inf - Video preview: ", self.log())
        # "Cancel"/"No change" closes the editor; the program goes on.
        self.s.wintool("click", self.control(editor, "rkGlassButton2")["hwnd"])
        self.assertTrue(wait_until(lambda: not self.s.wait_window(EDITOR, 0.5), 20))
        # This session's players only: another test run on the machine has players of its own.
        self.assertTrue(wait_until(lambda: not self.s.processes("mplayer.exe"), 10), "a player was left running")

    def clips(self, folder, **seconds):
        """Clips of the given lengths in a folder of drive C; returns the folder."""
        clip_dir = self.s.prefix / "drive_c" / folder
        clip_dir.mkdir(exist_ok=True)
        for name, length in seconds.items():
            make_clip(clip_dir / f"{name}.mp4", seconds=length)
        return clip_dir

    def editor_playing(self, win_path, length_secs):
        """The program started, its editor opened from the menu and playing the file."""
        hwnd = self.launch_with_settings()
        self.s.wintool("command", hwnd, COMMANDS["ID_VIDEO_EDITOR"])
        editor = self.editor()
        self.load_via_dialog(editor, win_path)
        self.wait_playing(editor, length_secs)
        return editor

    def test_load_opens_another_file_and_refusals_of_the_cut(self):
        clip_dir = self.clips("clips", other=6)
        editor = self.editor_playing(r"C:\clips\other.mp4", 6)
        # Start equal to end: a clear message, no encoder.
        self.s.wintool("click", self.control(editor, "play_button")["hwnd"])
        self.step_picker(editor, "endtime", "Down", 6)
        self.s.wintool("click", self.control(editor, "rkGlassButton1")["hwnd"])
        box = self.dialog()
        self.assertIsNotNone(box)
        texts = " ".join(c["text"] for c in self.s.children(box))
        self.assertIn("The start time and the end time are the same", texts)
        self.press(box, 2 if any(c["id"] == 2 for c in self.s.children(box)) else 1)
        self.assertNotIn("Inf - Launch: ", self.log())
        self.assertEqual(list(clip_dir.glob("*_edit*")), [])

    def player_processes(self):
        return self.s.processes("mplayer.exe") + self.s.processes("ffmpeg.exe")

    def test_cut_to_the_end_and_yes_under_load_plays_the_edited_file(self):
        # A 9.4 s file: "Reset Settings" shows its end as 00:00:09, and a range to there keeps
        # everything to the end. "Yes" on the preview question while the machine is busy: the
        # old player's quit is slow, and the new file must still play.
        clip_dir = self.clips("tothe end", long=9.4)
        editor = self.editor_playing(r"C:\tothe end\long.mp4", 9)
        self.s.wintool("click", self.control(editor, "play_button")["hwnd"])
        self.step_picker(editor, "starttime", "Up", 2)
        self.s.wintool("click", self.control(editor, "rkGlassButton1")["hwnd"])
        confirm = self.dialog()
        self.assertIsNotNone(confirm, "no confirmation")
        self.press(confirm, 100)
        self.assertTrue(wait_until(lambda: "Inf - Video Cut terminated, ExitCode: 0" in self.log(), 60), self.log())
        launch = [l for l in self.log().splitlines() if "Inf - Launch: " in l][-1]
        self.assertRegex(launch, r'-ss 2 -y -i ".*long\.mp4" -c copy ".*long_edit\.mp4"$')
        duration = float(probe(clip_dir / "long_edit.mp4")["format"]["duration"])
        self.assertGreater(duration, 9.4 - 2 - CUT_TOLERANCE)
        preview = self.dialog()
        self.assertIsNotNone(preview, "no preview question")
        hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(3)]
        try:
            self.press(preview, 100)
            refused = wait_until(lambda: self.dialog(1), 6)
            self.assertIsNone(refused, refused and self.s.children(refused))
            self.wait_playing(editor, round(duration))
        finally:
            for h in hogs:
                h.kill()
                h.wait()
        self.assertNotIn("media open, close first", self.log())

    def test_closing_the_editor_during_a_load_leaves_no_player(self):
        self.clips("clips", one=6, two=5)
        editor = self.editor_playing(r"C:\clips\one.mp4", 6)
        # "Load" another file and close the editor at once, while the old player is quitting.
        self.load_via_dialog(editor, r"C:\clips\two.mp4")
        self.s.wintool("post", editor, 0x0010, 0, 0)  # WM_CLOSE
        self.assertTrue(wait_until(lambda: not self.s.wait_window(EDITOR, 0.5), 20), "the editor stayed")
        self.assertIsNone(self.proc.poll(), "the program ended")
        self.assertIsNotNone(self.s.wait_window("TKRV_SREC_Main", 5))
        self.assertTrue(wait_until(lambda: not self.player_processes(), 15),
                        f"left running: {self.player_processes()}")
        self.assertEqual(self.s.crash_lines(), [])

    def test_without_the_player_the_editor_shows_the_installation_message(self):
        clip_dir = self.s.prefix / "drive_c" / "clips"
        clip_dir.mkdir(exist_ok=True)
        make_clip(clip_dir / "other.mp4", seconds=3)
        player = self.s.unix_path(ADDON_DIR_WIN) / "mplayer.exe"
        hidden = player.with_name("mplayer.hidden")
        player.rename(hidden)
        try:
            hwnd = self.launch_with_settings()
            self.s.wintool("command", hwnd, COMMANDS["ID_VIDEO_EDITOR"])
            editor = self.editor()
            self.load_via_dialog(editor, r"C:\clips\other.mp4")
            box = self.dialog()  # waits for the message
            self.assertIsNotNone(box, "no message")
            texts = " ".join(c["text"] for c in self.s.children(box))
            self.assertIn("The software is not installed correctly.", texts)
            self.press(box, 2 if any(c["id"] == 2 for c in self.s.children(box)) else 1)
            # The editor stays and closes normally; the program goes on.
            self.assertTrue(self.s.window_info(editor)["visible"])
            self.s.wintool("click", self.control(editor, "rkGlassButton2")["hwnd"])
            self.assertTrue(wait_until(lambda: not self.s.wait_window(EDITOR, 0.5), 20))
            self.s.wintool("command", hwnd, COMMANDS["ID_VIDEO_EDITOR"])
            self.s.wintool("click", self.control(self.editor(), "rkGlassButton2")["hwnd"])
        finally:
            hidden.rename(player)

    def test_the_close_box_or_alt_f4_on_the_cut_question_starts_no_cut(self):
        # (Esc is the same answer, IDCANCEL, which the unit tests cover: Wine's task dialog
        # does not close on Esc at all.)
        clip_dir = self.s.prefix / "drive_c" / "clips"
        clip_dir.mkdir(exist_ok=True)
        make_clip(clip_dir / "asked.mp4", seconds=6)
        hwnd = self.launch_with_settings("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>")
        self.s.wintool("command", hwnd, COMMANDS["ID_VIDEO_EDITOR"])
        editor = self.editor()
        self.load_via_dialog(editor, r"C:\clips\asked.mp4")
        self.wait_playing(editor, 6)
        self.s.wintool("click", self.control(editor, "play_button")["hwnd"])
        self.step_picker(editor, "starttime", "Up", 2)
        WM_CLOSE, WM_SYSCOMMAND, SC_CLOSE = 0x0010, 0x0112, 0xF060
        for answer, message in (("the close box", (WM_CLOSE, 0, 0)), ("Alt+F4", (WM_SYSCOMMAND, SC_CLOSE, 0))):
            self.s.wintool("click", self.control(editor, "rkGlassButton1")["hwnd"])
            confirm = self.dialog()
            self.assertIsNotNone(confirm, "no confirmation")
            # A record command while the question is up finds the program busy.
            refused = self.log().count("Inf - Refused while busy (")
            self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
            wait_until(lambda: self.log().count("Inf - Refused while busy (") > refused, 20)
            self.s.wintool("post", confirm, *message)
            self.assertTrue(wait_until(lambda: self.s.wintool("info", confirm, check=False) == "", 10), answer)
            self.s.round_trip(editor)  # the answer has been acted on: a cut would be launched by now
            self.assertNotIn("Inf - Launch", self.log(), answer)
            self.assertEqual(list(clip_dir.glob("*_edit*")), [], answer)
        self.assertTrue(self.s.window_info(editor)["visible"])
        self.s.wintool("click", self.control(editor, "rkGlassButton2")["hwnd"])
        self.assertTrue(wait_until(lambda: not self.s.wait_window(EDITOR, 0.5), 20))


class EditorDpiTest(EditorDriver, unittest.TestCase):
    """The editor at 144 pixels per inch with a video loaded: a screenshot for the eye, and the
    bottom panel's controls inside the window."""

    def test_editor_at_144_dpi(self):
        with WineSession() as s:
            self.s = s
            app = s.install_app()
            s.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", 144, "REG_DWORD")
            clip_dir = s.prefix / "drive_c" / "clips"
            clip_dir.mkdir(exist_ok=True)
            make_clip(clip_dir / "wide.mp4", seconds=5, size="1280x720")
            proc = s.start([app / "KorvaneScreenRec.exe"])
            try:
                hwnd = s.wait_window("TKRV_SREC_Main", 30)
                self.assertIsNotNone(hwnd)
                s.wintool("command", hwnd, COMMANDS["ID_VIDEO_EDITOR"])
                editor = self.editor()
                self.load_via_dialog(editor, r"C:\clips\wide.mp4")
                self.wait_playing(editor, 5)
                SHOTS.mkdir(parents=True, exist_ok=True)
                # For the eye: a screenshot with the video in it.
                wait_until(lambda: self.video_shows(editor, SHOTS / "editor-144dpi.png", s.work / "video.png"), 20,
                           interval=0.5)
                frame = s.window_info(editor)
                for c in s.children(editor):
                    if not c["visible"] or c["name"] in ("", "OPanel", "IPanel"):
                        continue
                    inside = (frame["x"] <= c["x"] and c["x"] + c["w"] <= frame["x"] + frame["w"] and
                              frame["y"] <= c["y"] and c["y"] + c["h"] <= frame["y"] + frame["h"])
                    self.assertTrue(inside, c)
                self.s.wintool("click", self.control(editor, "rkGlassButton2")["hwnd"])
                closed = wait_until(lambda: not self.s.wait_window(EDITOR, 0.5), 20)
                if not closed:
                    s.screenshot(SHOTS / "editor-144dpi-close.png")
                self.assertTrue(closed, [w for w in s.top_windows() if w["visible"]])
            finally:
                s.exit_program(proc)


if __name__ == "__main__":
    unittest.main()
