"""Choosing what to record through the real program under Wine, with real mouse input: the area
overlay (drag, "Select", Enter, Esc, "Cancel"), its magnifier, and window picking with the red
frame; the recordings are read back with Linux ffprobe/ffmpeg."""
import glob
import json
import os
import re
import subprocess
import time
import unittest

from harness import COMMANDS, ProgramTestCase, WIN_BUILD, wait_until

MAIN = "TKRV_SREC_Main"
OVERLAY = "TFormAreaSelect"
PICKER = "TDragRectangleForm"
ZOOM = "TFormZoom"
# Red, green / blue, white quadrants of the pattern window.
PATTERN = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def frame_rgb(path, at):
    r = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(at), "-i", str(path), "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
    return r.stdout


def close_to(a, b, tolerance=48):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class SelectionTest(ProgramTestCase):
    sound = True
    filters = ("krvscreenrec.dll", "krvaudiorec.dll")

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])
        self.helper = None
        self.shots = os.environ.get("KRV_E2E_SHOTS")

    def tearDown(self):
        super().tearDown()
        if self.helper and self.helper.poll() is None:
            self.helper.kill()
            self.helper.wait()

    # -- helpers ---------------------------------------------------------------------------
    def videos(self):
        return sorted(glob.glob(str(self.video_dir / "Video_*.mp4")))

    def launch(self, settings=""):
        (self.app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
            r"<RecordingVideoFolder>C:\krvvideos</RecordingVideoFolder>"
            "<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>"
            f"{settings}</Settings></Configuration>\n")
        self.proc = self.s.start([self.exe])
        hwnd = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(hwnd, "main window did not appear")
        self.assertTrue(wait_until(lambda: self.shown(hwnd), 10))
        return hwnd

    def pattern(self, x, y, w, h):
        self.helper = self.s.start([WIN_BUILD / "patternwindow.exe", x, y, w, h], stdout=subprocess.PIPE, text=True)
        return int(self.helper.stdout.readline())

    def shot(self, name):
        if self.shots:
            self.s.screenshot(os.path.join(self.shots, name))

    def shown(self, hwnd):
        """Whether a window is visible. Read from the raw line: while our UI thread is busy hiding
        a window (about 2 s without a window manager) the caption comes back empty and the
        trailing fields are missing."""
        return self.s.wintool("info", hwnd).split("\t")[2] == "1"

    def x_window(self, width, height):
        """The X window of ours with this size (to give it the keyboard focus)."""
        for xid in self.s.xdotool("search", "--name", "^Korvane Screen Recorder").split():
            geo = self.s.xdotool("getwindowgeometry", xid)
            if f"Geometry: {width}x{height}" in geo:
                return xid
        return None

    def open_overlay(self, hwnd):
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_AREA"])
        overlay = self.s.wait_window(OVERLAY, 10)
        self.assertTrue(wait_until(lambda: self.shown(overlay), 15), "overlay not shown")
        xid = self.x_window(1280, 800)
        self.assertIsNotNone(xid)
        self.s.xdotool("windowfocus", "--sync", xid)
        return overlay

    def click_component(self, window, name):
        c = self.s.component(window, name)
        self.assertIsNotNone(c, name)
        self.assertTrue(c["visible"], name)
        # --sync returns once the pointer is there, and the press carries its own position.
        self.s.xdotool("mousemove", "--sync", c["x"] + c["w"] // 2, c["y"] + c["h"] // 2)
        self.s.xdotool("click", 1)

    def assert_idle(self, hwnd):
        """BusyState is 0: a hotkey press logs it ("RS: n") and the stop key does nothing then."""
        before = self.log().count("RS: 0")
        xid = self.x_window(*self.main_size(hwnd))
        self.s.xdotool("windowfocus", "--sync", xid)
        self.s.xdotool("key", "shift+F1")
        self.assertTrue(wait_until(lambda: self.log().count("RS: 0") > before, 10), self.log()[-2000:])

    def wait_frame(self, overlay, bounds, timeout=15):
        """Waits until the drawn frame has `bounds`: the drag's last moves may still be in the
        overlay's queue when xdotool returns. The four fields are set in the same step, and a
        text is read through the overlay's own thread, after that step."""
        def placed():
            f = self.s.component(overlay, "PanelSizeable")
            return (f["x"], f["y"], f["w"], f["h"]) == bounds
        wait_until(placed, timeout)

    def main_size(self, hwnd):
        info = self.s.window_info(hwnd)
        return info["w"], info["h"]

    def record_until_stopped(self, hwnd, seconds, during=None):
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.1), self.log())
        started = time.time()
        if during:
            during()
        time.sleep(max(0.0, started + seconds - time.time()))
        self.s.wintool("click", self.s.component(hwnd, "stop_button")["hwnd"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        files = self.videos()
        self.assertEqual(len(files), 1, files)
        return files[0]

    def assert_pattern(self, rgb, w, h, what):
        for i, (x, y) in enumerate([(w // 4, h // 4), (3 * w // 4, h // 4), (w // 4, 3 * h // 4),
                                    (3 * w // 4, 3 * h // 4)]):
            o = (y * w + x) * 3
            px = tuple(rgb[o:o + 3])
            self.assertTrue(close_to(px, PATTERN[i]), f"{what}: quadrant {i} at ({x}, {y}) is {px}")

    def video_stream(self, path):
        return [st for st in probe(path)["streams"] if st["codec_type"] == "video"][0]

    # -- tests -----------------------------------------------------------------------------
    def test_drawn_area_is_recorded(self):
        self.pattern(100, 120, 640, 480)
        hwnd = self.launch("<ShowMagnifier>FALSE</ShowMagnifier>")
        overlay = self.open_overlay(hwnd)
        self.s.drag(100, 120, 740, 600)
        frame = self.s.component(overlay, "PanelSizeable")
        self.assertEqual((frame["x"], frame["y"], frame["w"], frame["h"]), (100, 120, 640, 480))
        self.assertEqual([self.s.wintool("text", self.s.component(overlay, n)["hwnd"])
                          for n in ("spin_X", "spin_Y", "spin_W", "spin_H")], ["100", "120", "640", "480"])
        toolbar = self.s.component(overlay, "FlatPanel1")
        self.assertTrue(toolbar["visible"])
        self.assertEqual(toolbar["x"], 100)
        self.assertEqual(toolbar["y"] + toolbar["h"] + 10, 120)
        self.assertFalse(self.s.component(overlay, "FlatButton3")["visible"])
        self.shot("overlay.png")
        self.click_component(overlay, "FlatButton1")
        path = self.record_until_stopped(hwnd, 4)
        self.assertIn("Video Selection left: 100, top: 120, width: 640, height: 480", self.log())
        self.assertFalse(self.shown(overlay))
        video = self.video_stream(path)
        self.assertEqual(video["codec_name"], "h264")
        self.assertEqual((video["width"], video["height"]), (640, 480))
        self.assert_pattern(frame_rgb(path, 2.0), 640, 480, "area frame at 2 s")

    def test_reopened_overlay_keeps_the_frame_and_esc_and_cancel_start_nothing(self):
        hwnd = self.launch("<ShowMagnifier>FALSE</ShowMagnifier>")
        overlay = self.open_overlay(hwnd)
        self.s.drag(200, 200, 520, 440)
        self.s.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not self.shown(overlay), 10), "Esc left it open")
        self.assert_idle(hwnd)

        overlay = self.open_overlay(hwnd)
        frame = self.s.component(overlay, "PanelSizeable")
        self.assertTrue(frame["visible"])
        self.assertEqual((frame["x"], frame["y"], frame["w"], frame["h"]), (200, 200, 320, 240))
        self.click_component(overlay, "FlatButton2")
        self.assertTrue(wait_until(lambda: not self.shown(overlay), 10), "Cancel left it open")
        self.assert_idle(hwnd)
        self.assertNotIn("Inf - Launch", self.log())

        overlay = self.open_overlay(hwnd)
        self.s.xdotool("key", "Return")
        path = self.record_until_stopped(hwnd, 3)
        self.assertIn("Video Selection left: 200, top: 200, width: 320, height: 240", self.log())
        video = self.video_stream(path)
        self.assertEqual((video["width"], video["height"]), (320, 240))

    def test_frame_moved_past_an_edge_comes_back_flush_and_resizes_by_its_edge(self):
        hwnd = self.launch("<ShowMagnifier>FALSE</ShowMagnifier>")
        overlay = self.open_overlay(hwnd)
        self.s.drag(200, 200, 520, 440)
        # Drag the move symbol in the frame's middle past the left edge of the display.
        self.s.drag(360, 320, 20, 330)
        names = ("spin_X", "spin_Y", "spin_W", "spin_H")
        self.wait_frame(overlay, (0, 210, 320, 240))
        f = self.s.component(overlay, "PanelSizeable")
        self.assertEqual((f["x"], f["y"], f["w"], f["h"]), (0, 210, 320, 240))
        self.assertEqual([self.s.wintool("text", self.s.component(overlay, n)["hwnd"]) for n in names],
                         ["0", "210", "320", "240"])
        # The grey ring on the right edge resizes the frame.
        edge = f["x"] + f["w"] - 1
        self.s.drag(edge, 310, edge + 80, 310)
        self.wait_frame(overlay, (0, 210, 400, 240))
        f = self.s.component(overlay, "PanelSizeable")
        self.assertEqual((f["x"], f["y"], f["w"], f["h"]), (0, 210, 400, 240))
        self.assertEqual(self.s.wintool("text", self.s.component(overlay, "spin_W")["hwnd"]), "400")
        self.shot("moved.png")
        self.s.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not self.shown(overlay), 10))

    def test_magnifier_follows_the_pointer(self):
        hwnd = self.launch("<ShowMagnifier>TRUE</ShowMagnifier>")
        overlay = self.open_overlay(hwnd)
        self.s.drag(200, 300, 520, 540)
        self.s.xdotool("mousemove", "--sync", 600, 400)
        zoom = self.s.wait_window(ZOOM, 10)
        self.assertIsNotNone(zoom)
        self.assertTrue(wait_until(lambda: self.shown(zoom), 10))
        # Below and to the right of the pointer, 16 pixels away.
        self.assertTrue(wait_until(lambda: (self.s.window_info(zoom)["x"], self.s.window_info(zoom)["y"]) == (616, 416),
                                   5), self.s.window_info(zoom))
        self.shot("magnifier.png")
        self.s.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not self.shown(overlay), 10))
        self.assertTrue(wait_until(lambda: self.s.wait_window(ZOOM, 0.1) is None, 10), "magnifier left behind")

    def test_picked_window_is_recorded_and_followed(self):
        target = self.pattern(300, 200, 320, 240)
        hwnd = self.launch()
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_WINDOW"])
        self.s.xdotool("mousemove", "--sync", 380, 250)
        picker = self.s.wait_window(PICKER, 10)
        self.assertTrue(wait_until(lambda: self.shown(picker), 20), "no red frame")
        info = self.s.window_info(picker)
        self.assertEqual((info["x"], info["y"], info["w"], info["h"]), (300, 200, 320, 240))
        label = self.s.component(picker, "JvLabel1")
        # wintool trims the blanks around the text.
        self.assertEqual(self.s.wintool("text", label["hwnd"]), "pattern  \r\r   Click here to select this window")
        self.shot("picker.png")
        self.assertIn("ClassName: %X [KrvPatternWindow]" % target, self.log())
        # Without a window manager Wine leaves the red frame under the other program's window on
        # the X screen (its own stacking has the frame on top), so a real click on the label would
        # land on the pattern window: the pointer is real, the click is posted to the label.
        self.s.xdotool("mousemove", "--sync", label["x"] + label["w"] // 2, label["y"] + label["h"] // 2)
        # The picker follows the pointer and logs the window under it: the label, once it sees it there.
        self.assertTrue(wait_until(lambda: "ClassName: %X [" % int(label["hwnd"], 16) in self.log(), 10),
                        self.log()[-2000:])
        self.s.wintool("post", label["hwnd"], 0x0202, 0, 0)  # WM_LBUTTONUP

        def move_target():
            time.sleep(1.5)
            self.s.wintool("move", hex(target), 700, 400)

        path = self.record_until_stopped(hwnd, 5, during=move_target)
        self.assertIn("Window %X; Selection left: 300, top: 200, width: 320, height: 240" % target, self.log())
        self.assertFalse(self.shown(picker))
        video = self.video_stream(path)
        self.assertEqual((video["width"], video["height"]), (320, 240))
        self.assert_pattern(frame_rgb(path, 0.5), 320, 240, "window before the move")
        duration = float(probe(path)["format"]["duration"])
        self.assert_pattern(frame_rgb(path, duration - 0.8), 320, 240, "window after the move")


if __name__ == "__main__":
    unittest.main()
