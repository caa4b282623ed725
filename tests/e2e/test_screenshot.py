"""Screenshots under Wine: the full-display PNG against the X server's own picture, the
balloon, opening the file from the balloon, and a folder that cannot be written."""
import subprocess
import time

from harness import COMMANDS, WIN_BUILD, ProgramTestCase, wait_until

MAIN = "TKRV_SREC_Main"
TRAY_CALLBACK = 0x8000 + 1  # WM_APP + 1
NIN_BALLOONUSERCLICK = 0x0400 + 5
SHOTS_WIN = r"C:\shots"
# Clear of the panel (centred) and of Wine's tray strip (top left).
PATTERN = (760, 480, 400, 240)


def raw_rgb(session, png, box):
    """RGB bytes of the box (x, y, w, h) of a picture file."""
    x, y, w, h = box
    return subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                          env=session.env, capture_output=True, check=True, timeout=60).stdout


class ScreenshotTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.shots = self.s.unix_path(SHOTS_WIN)
        if self.shots.exists():
            for f in self.shots.iterdir():
                f.unlink()

    def write_settings(self, body):
        (self.app / "KorvaneScreenRec.xml").write_text(
            f'<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>{body}'
            '</Settings></Configuration>\n')

    def launch(self):
        self.proc = self.s.start([self.exe])
        hwnd = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(hwnd, "main window did not appear")
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        return hwnd

    def log(self):
        path = self.app / "KorvaneScreenRec.log"
        return path.read_bytes().decode("latin-1") if path.exists() else ""

    def balloon_text(self):
        """Text of the tray balloon Wine shows (a tooltip window of its tray), or None."""
        tips = [w for w in self.s.top_windows() if w["class"] == "tooltips_class32" and w["visible"]]
        return tips[0]["text"] if tips else None

    def snap_fullscreen(self, hwnd):
        started = time.monotonic()
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        files = wait_until(lambda: [f for f in self.shots.iterdir() if not f.name.endswith(".tmp")]
                           if self.shots.exists() else None, 30)
        return files, time.monotonic() - started

    def test_full_display_png_equals_the_x_servers_picture(self):
        self.write_settings(f"<SnapshotFileType>1</SnapshotFileType><SnapshotFolder>{SHOTS_WIN}</SnapshotFolder>")
        pattern = self.s.start([WIN_BUILD / "patternwindow.exe", *PATTERN])
        self.assertIsNotNone(self.s.wait_window("KrvPatternWindow", 20))
        hwnd = self.launch()
        self.s.xdotool("mousemove", 5, 790)
        files, _ = self.snap_fullscreen(hwnd)
        self.assertTrue(files, "no screenshot file")
        self.assertEqual(len(files), 1)
        png = files[0]
        self.assertRegex(png.name, r"^Screenshot_\d{8}_\d{6}\.png$")
        # The panel comes back and the balloon announces the file.
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        self.assertEqual(wait_until(self.balloon_text, 10),
                         "Fullscreen snapshot saved:\r" + SHOTS_WIN + "\\" + png.name)
        x_shot = self.s.screenshot(self.s.work / "xserver.png")
        ours = raw_rgb(self.s, png, PATTERN)
        theirs = raw_rgb(self.s, x_shot, PATTERN)
        self.assertEqual(len(ours), PATTERN[2] * PATTERN[3] * 3)
        self.assertTrue(ours == theirs, "the screenshot differs from the X server's picture")
        # The whole display was captured: 1280 x 800.
        size = subprocess.run(["identify", "-format", "%w %h", str(png)], capture_output=True, text=True,
                              check=True).stdout
        self.assertEqual(size, "1280 800")
        pattern.kill()

    def test_balloon_click_opens_the_file(self):
        # Opening a .png runs a command that writes down what it was given. Wine's balloon
        # does not report clicks on it, so the click arrives as the tray's callback message.
        marker = self.s.unix_path(r"C:\opened.txt")
        marker.unlink(missing_ok=True)
        self.s.reg_add(r"HKLM\Software\Classes\.png", "", "krvtest.png")
        self.s.reg_add(r"HKLM\Software\Classes\krvtest.png\shell\open\command", "",
                       r'C:\windows\system32\cmd.exe /c echo %1> C:\opened.txt')
        self.write_settings(f"<SnapshotFileType>1</SnapshotFileType><SnapshotFolder>{SHOTS_WIN}</SnapshotFolder>")
        hwnd = self.launch()
        files, _ = self.snap_fullscreen(hwnd)
        self.assertTrue(files)
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        self.s.wintool("post", hwnd, TRAY_CALLBACK, 0, NIN_BALLOONUSERCLICK)
        self.assertTrue(wait_until(lambda: marker.exists() and marker.stat().st_size > 0, 20), "file not opened")
        self.assertEqual(marker.read_text(errors="replace").strip(), SHOTS_WIN + "\\" + files[0].name)

    def test_unwritable_folder_gives_the_balloon_the_panel_and_no_file(self):
        # A file stands where the screenshots folder should be created.
        blocker = self.s.unix_path(r"C:\blocked")
        blocker.write_text("not a folder")
        self.write_settings(r"<SnapshotFileType>1</SnapshotFileType><SnapshotFolder>C:\blocked\shots</SnapshotFolder>")
        hwnd = self.launch()
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: "Err - Snapshot not saved" in self.log(), 30), self.log())
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10), "the panel did not come back")
        self.assertIn(r"C:\blocked\shots\Screenshot_", self.log())
        text = wait_until(self.balloon_text, 10)
        self.assertTrue(text and text.startswith("Screenshot could not be saved:\rC:\\blocked\\shots\\Screenshot_"),
                        text)
        self.assertTrue(blocker.is_file())
        self.s.screenshot(self.s.work / "failure.png")
        # Idle again: a second command is accepted and fails the same way.
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: self.log().count("Err - Snapshot not saved") == 2, 30), self.log())
        blocker.unlink()


if __name__ == "__main__":
    import unittest
    unittest.main()
