"""Screenshots under Wine: the full-display PNG against the X server's own picture, the
balloon, opening the file from the balloon, a folder that cannot be written, and area and
window screenshots chosen with real mouse input through the overlay and window picking."""
import subprocess
import time

from harness import COMMANDS, WIN_BUILD, ProgramTestCase, wait_until

MAIN = "TKRV_SREC_Main"
TRAY_CALLBACK = 0x8000 + 1  # WM_APP + 1
NIN_BALLOONUSERCLICK = 0x0400 + 5
SHOTS_WIN = r"C:\shots"
# Clear of the panel (centred) and of Wine's tray strip (top left).
PATTERN = (760, 480, 400, 240)
OVERLAY = "TFormAreaSelect"
PICKER = "TDragRectangleForm"
# Quadrant colours of the pattern window: red, green / blue, white.
QUADRANTS = ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255))


def raw_rgb(session, png, box):
    """RGB bytes of the box (x, y, w, h) of a picture file."""
    x, y, w, h = box
    return subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                          env=session.env, capture_output=True, check=True, timeout=60).stdout


def pattern_rgb(size, box):
    """RGB bytes the pattern window of this size (w, h) shows in the box (x, y, w, h) of itself."""
    pw, ph = size
    x, y, w, h = box
    mx, my = pw // 2, ph // 2
    left = max(0, min(w, mx - x))
    rows = []
    for row in range(y, y + h):
        top = 0 if row < my else 2
        rows.append(bytes(QUADRANTS[top]) * left + bytes(QUADRANTS[top + 1]) * (w - left))
    return b"".join(rows)


def picture_size(png):
    out = subprocess.run(["identify", "-format", "%w %h", str(png)], capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split())


class ScreenshotTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.shots = self.s.unix_path(SHOTS_WIN)
        if self.shots.exists():
            for f in self.shots.iterdir():
                f.unlink()
        self.helpers = []

    def tearDown(self):
        super().tearDown()
        for p in self.helpers:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()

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

    def snap_fullscreen(self, hwnd):
        started = time.monotonic()
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        files = wait_until(lambda: [f for f in self.shots.iterdir() if not f.name.endswith(".tmp")]
                           if self.shots.exists() else None, 30)
        return files, time.monotonic() - started

    def saved_files(self):
        return sorted(f for f in self.shots.iterdir() if not f.name.endswith(".tmp")) if self.shots.exists() else []

    def pattern(self, x, y, w, h):
        """Starts a pattern window; returns its handle."""
        p = self.s.start([WIN_BUILD / "patternwindow.exe", x, y, w, h], stdout=subprocess.PIPE, text=True)
        self.helpers.append(p)
        return int(p.stdout.readline())

    def shown(self, hwnd):
        # Read from the raw line: while a window is being hidden its trailing fields may be missing.
        return self.s.wintool("info", hwnd).split("\t")[2] == "1"

    def x_window(self, width, height):
        """Our X window of this size (to give it the keyboard focus)."""
        for xid in self.s.xdotool("search", "--name", "^Korvane Screen Recorder").split():
            if f"Geometry: {width}x{height}" in self.s.xdotool("getwindowgeometry", xid):
                return xid
        return None

    def assert_idle(self, hwnd):
        """BusyState is 0: a hotkey press logs it ("RS: n")."""
        before = self.log().count("RS: 0")
        info = self.s.window_info(hwnd)
        self.s.xdotool("windowfocus", "--sync", self.x_window(info["w"], info["h"]))
        self.s.xdotool("key", "shift+F1")
        self.assertTrue(wait_until(lambda: self.log().count("RS: 0") > before, 10), self.log()[-2000:])

    def assert_saved(self, hwnd, count):
        """Waits for the count-th picture and its balloon; returns the newest file."""
        files = wait_until(lambda: (lambda f: f if len(f) >= count else None)(self.saved_files()), 30)
        self.assertTrue(files, self.log()[-2000:])
        self.assertEqual(len(files), count)
        png = max(files, key=lambda f: f.stat().st_mtime)
        self.assertRegex(png.name, r"^Screenshot_\d{8}_\d{6}(\(\d+\))?\.png$")
        self.assertTrue(wait_until(lambda: self.shown(hwnd), 10), "the panel did not come back")
        self.assertEqual(wait_until(self.balloon_text, 10), "Window snapshot saved:\r" + SHOTS_WIN + "\\" + png.name)
        return png

    def test_selected_area_from_the_menu_saves_the_drawn_area(self):
        self.write_settings(f"<SnapshotFileType>1</SnapshotFileType><SnapshotFolder>{SHOTS_WIN}</SnapshotFolder>"
                            "<ShowMagnifier>FALSE</ShowMagnifier>")
        self.pattern(*PATTERN)
        hwnd = self.launch()
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_AREA"])
        overlay = self.s.wait_window(OVERLAY, 10)
        self.assertTrue(wait_until(lambda: self.shown(overlay), 15), "overlay not shown")
        self.s.xdotool("windowfocus", "--sync", self.x_window(1280, 800))
        # 320 x 200 inside the pattern, across all four quadrants.
        area = (800, 500, 320, 200)
        self.s.drag(area[0], area[1], area[0] + area[2], area[1] + area[3])
        frame = self.s.component(overlay, "PanelSizeable")
        self.assertEqual((frame["x"], frame["y"], frame["w"], frame["h"]), area)
        self.assertFalse(self.s.component(overlay, "FlatButton1")["visible"], "Select shown for a screenshot")
        capture = self.s.component(overlay, "FlatButton3")
        self.assertTrue(capture["visible"])
        # --sync returns once the pointer is there, and the press carries its own position.
        self.s.xdotool("mousemove", "--sync", capture["x"] + capture["w"] // 2, capture["y"] + capture["h"] // 2)
        self.s.xdotool("click", 1)
        png = self.assert_saved(hwnd, 1)
        self.assertFalse(self.shown(overlay))
        self.assertEqual(picture_size(png), area[2:])
        box = (area[0] - PATTERN[0], area[1] - PATTERN[1], area[2], area[3])
        self.assertTrue(raw_rgb(self.s, png, (0, 0) + area[2:]) == pattern_rgb(PATTERN[2:], box),
                        "the picture is not what the screen showed there")
        self.assert_idle(hwnd)
        # Idle again: the overlay opens once more with the same frame and Enter captures it.
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_AREA"])
        self.assertTrue(wait_until(lambda: self.shown(overlay), 15), "overlay not shown again")
        self.s.xdotool("windowfocus", "--sync", self.x_window(1280, 800))
        self.s.xdotool("key", "Return")
        png = self.assert_saved(hwnd, 2)
        self.assertEqual(picture_size(png), area[2:])
        self.assert_idle(hwnd)

    def test_selected_window_from_the_menu_saves_the_window_without_what_covers_it(self):
        self.write_settings(f"<SnapshotFileType>1</SnapshotFileType><SnapshotFolder>{SHOTS_WIN}</SnapshotFolder>")
        # Left of the centred panel and below Wine's tray strip.
        target = self.pattern(20, 380, 320, 240)
        # Started later, so above the target: its red quadrant lies on the target's white one.
        cover = self.pattern(220, 530, 320, 240)
        hwnd = self.launch()

        def covered():
            shot = self.s.screenshot(self.s.work / "covered.png")
            return raw_rgb(self.s, shot, (280, 580, 1, 1)) == bytes(QUADRANTS[0])

        self.assertTrue(covered(), "not covered to begin with")
        self.s.wintool("command", hwnd, COMMANDS["ID_SNAP_WINDOW"])
        self.s.xdotool("mousemove", "--sync", 100, 430)
        picker = self.s.wait_window(PICKER, 10)
        self.assertTrue(wait_until(lambda: self.shown(picker), 20), "no red frame")
        self.assertIn("ClassName: %X [KrvPatternWindow]" % target, self.log())
        label = self.s.component(picker, "JvLabel1")
        # Picking raises the target; the cover comes back on top before the click, so only the
        # capture itself can bring the target forward.
        self.s.wintool("foreground", hex(cover))
        self.assertTrue(wait_until(covered, 5), "the cover did not come back on top")
        # Without a window manager the red frame stays under the other program's X window, so
        # the pointer is real and the click is posted to the label.
        self.s.xdotool("mousemove", "--sync", label["x"] + label["w"] // 2, label["y"] + label["h"] // 2)
        # The picker follows the pointer and logs the window under it: the label, once it sees it there.
        self.assertTrue(wait_until(lambda: "ClassName: %X [" % int(label["hwnd"], 16) in self.log(), 10),
                        self.log()[-2000:])
        self.s.wintool("post", label["hwnd"], 0x0202, 0, 0)  # WM_LBUTTONUP
        png = self.assert_saved(hwnd, 1)
        self.assertFalse(self.shown(picker))
        self.assertEqual(picture_size(png), (320, 240))
        self.assertTrue(raw_rgb(self.s, png, (0, 0, 320, 240)) == pattern_rgb((320, 240), (0, 0, 320, 240)),
                        "the picture is not the whole target window")
        self.assert_idle(hwnd)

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
