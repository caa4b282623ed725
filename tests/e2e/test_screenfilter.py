"""The "krvscreenrecorder" source under Wine with the real encoder: registration, the
recorded file's size, rate and frame count, its pixels against the screen, window capture
that follows the window, other rates, and the neutral configuration."""
import re
import subprocess
import threading
import unittest

from harness import ADDON_DIR_WIN, PROGRAM_KEY, WIN_BUILD, WineSession, wait_until

CLSID = "{3F180F62-8CF0-4E8B-A6DF-F740E6D110B5}"
VIDEO_CATEGORY = r"HKCR\CLSID\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\Instance"
SOURCE_VALUES = ("RecFPS", "RecShowMouse", "RecX", "RecY", "RecW", "RecH", "RecHandle", "RecCheckXY",
                 "RecMouseH", "RecMouseHA", "RecMouseHR", "RecMouseHG", "RecMouseHB")
QUADRANTS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "white": (255, 255, 255)}


def quadrant_centres(w, h):
    return {"red": (w // 4, h // 4), "green": (3 * w // 4, h // 4),
            "blue": (w // 4, 3 * h // 4), "white": (3 * w // 4, 3 * h // 4)}


def pixel(rgb, w, x, y):
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


def close_to(a, b, tolerance=40):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class ScreenSourceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = WineSession().__enter__()
        try:
            cls.app = cls.s.install_app()
            cls.ffmpeg = cls.s.unix_path(ADDON_DIR_WIN + r"\ffmpeg.exe")
            cls.out = cls.s.work / "out"
            cls.out.mkdir()
            cls.register()
            # A known picture on the X display (not a Wine window: GDI capture sees it too).
            cls.picture = cls.out / "pattern.png"
            subprocess.run(["convert", "-size", "160x120", "xc:#ff0000", "xc:#00ff00", "+append",
                            "(", "-size", "160x120", "xc:#0000ff", "xc:#ffffff", "+append", ")",
                            "-append", str(cls.picture)], check=True)
            cls.s._spawn(["display", "-geometry", "+200+150", str(cls.picture)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not wait_until(lambda: close_to(cls.screen_rgb(240, 180, 1, 1), (255, 0, 0), 0), timeout=20):
                raise RuntimeError("the picture did not show up on the display")
        except Exception:
            cls.s.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    # -- helpers ---------------------------------------------------------------------------
    @classmethod
    def register(cls):
        r = cls.s.regsvr32(cls.app / "krvscreenrec.dll")
        assert r.returncode == 0, r

    def configure(self, **values):
        """Writes the source's values as the program does: every other value removed."""
        for name in SOURCE_VALUES:
            if name not in values:
                self.s.reg_delete(PROGRAM_KEY, name)
        for name, value in values.items():
            self.s.reg_add(PROGRAM_KEY, name, value, "REG_DWORD")

    def encoder_args(self, fps, seconds, out):
        # The program's recording command line, with a duration instead of a "q".
        return [self.ffmpeg, "-hide_banner", "-y", "-rtbufsize", "100M", "-f", "dshow", "-framerate", str(fps),
                "-i", "video=krvscreenrecorder", "-t", str(seconds), "-vcodec", "libx264", "-r", str(fps),
                "-threads", "0", "-preset", "ultrafast", "-crf", "22", "-pix_fmt", "yuv420p",
                "-force_key_frames", "expr:gte(t,n_forced*2)", self.s.win_path(out)]

    def record(self, name, fps, seconds):
        out = self.out / name
        r = self.s.run(self.encoder_args(fps, seconds, out), timeout=seconds + 60)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        return out, r.stderr

    @staticmethod
    def probe(path):
        r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                            "default=noprint_wrappers=1", str(path)], capture_output=True, text=True, check=True)
        return dict(line.split("=", 1) for line in r.stdout.split())

    @staticmethod
    def frame_rgb(path, at):
        r = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(at), "-i", str(path), "-frames:v", "1", "-f",
                            "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
        return r.stdout

    @classmethod
    def screen_rgb(cls, x, y, w, h):
        r = subprocess.run(["import", "-display", cls.s.display, "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                            "-depth", "8", "rgb:-"], capture_output=True, env=cls.s.env, check=True)
        return r.stdout

    def two_raw_frames(self, name, pix_fmt):
        """The source's first two pictures as raw pixels, and the options it offered."""
        options = self.s.run([self.ffmpeg, "-hide_banner", "-list_options", "true", "-f", "dshow", "-i",
                              "video=krvscreenrecorder"])
        raw = self.out / name
        r = self.s.run([self.ffmpeg, "-hide_banner", "-y", "-f", "dshow", "-i", "video=krvscreenrecorder",
                        "-frames:v", "2", "-f", "rawvideo", "-pix_fmt", pix_fmt, self.s.win_path(raw)], timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        return raw.read_bytes(), options.stderr

    @staticmethod
    def last_dup_count(stderr):
        dups = re.findall(r"dup=\s*(\d+)", stderr)
        return int(dups[-1]) if dups else 0

    def assert_pattern(self, rgb, w, h, what):
        self.assertEqual(len(rgb), w * h * 3, what)
        for name, (x, y) in quadrant_centres(w, h).items():
            self.assertTrue(close_to(pixel(rgb, w, x, y), QUADRANTS[name]),
                            f"{what}: {name} quadrant is {pixel(rgb, w, x, y)}")

    # -- tests -----------------------------------------------------------------------------
    def test_registration_lists_the_device_and_unregistration_leaves_no_key(self):
        listing = self.s.run([self.ffmpeg, "-hide_banner", "-list_devices", "true", "-f", "dshow", "-i", "dummy"])
        video_part = listing.stderr.split("DirectShow audio devices")[0]
        self.assertIn('"krvscreenrecorder"', video_part)
        try:
            r = self.s.regsvr32(self.app / "krvscreenrec.dll", unregister=True)
            self.assertEqual(r.returncode, 0)
            self.assertEqual(self.s.run(["reg", "query", rf"HKCR\CLSID\{CLSID}"]).returncode, 1)
            instances = self.s.run(["reg", "query", VIDEO_CATEGORY, "/s"]).stdout
            self.assertNotIn(CLSID.lower(), instances.lower())
            self.assertNotIn("krvscreenrecorder", instances)
            listing = self.s.run([self.ffmpeg, "-hide_banner", "-list_devices", "true", "-f", "dshow", "-i", "dummy"])
            self.assertNotIn("krvscreenrecorder", listing.stderr)
        finally:
            self.register()

    def test_area_recording_has_the_configured_size_rate_and_pixels(self):
        self.configure(RecFPS=30, RecShowMouse=0, RecX=200, RecY=150, RecW=320, RecH=240)
        out = self.out / "area.mp4"
        p = self.s.start(self.encoder_args(30, 5, out), stderr=subprocess.PIPE, text=True, errors="replace")
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: p.stderr.read(256), "")))
        reader.start()
        # The program puts neutral values back at the encoder's first progress line; the
        # running recording keeps what it read when it opened the source.
        self.assertTrue(wait_until(lambda: "frame=" in "".join(chunks), timeout=60), "".join(chunks)[-2000:])
        self.configure(RecFPS=1, RecW=1, RecH=1)
        p.wait(timeout=90)
        reader.join(timeout=30)
        stderr = "".join(chunks)
        self.assertEqual(p.returncode, 0, stderr[-2000:])
        info = self.probe(out)
        self.assertEqual(info["codec_name"], "h264")
        self.assertEqual((int(info["width"]), int(info["height"])), (320, 240))
        self.assertEqual(info["r_frame_rate"], "30/1")
        self.assertTrue(145 <= int(info["nb_read_frames"]) <= 152, info)
        # Frames arrive at the configured rate: a source running at half the rate would make
        # the encoder invent every other frame. The margin absorbs a busy machine.
        self.assertLess(self.last_dup_count(stderr), 150 // 4, stderr[-600:])

        screen = self.screen_rgb(200, 150, 320, 240)
        for at in (0.5, 4.5):
            frame = self.frame_rgb(out, at)
            self.assert_pattern(frame, 320, 240, f"frame at {at}s")
            mean_diff = sum(abs(a - b) for a, b in zip(frame, screen)) / len(screen)
            self.assertLess(mean_diff, 6, f"frame at {at}s differs from the screen by {mean_diff:.1f}")

    def test_window_recording_follows_the_window(self):
        helper = self.s.start([WIN_BUILD / "patternwindow.exe", 40, 420, 320, 240, 3500, 800, 100],
                              stdout=subprocess.PIPE, text=True)
        try:
            hwnd = int(helper.stdout.readline())
            self.configure(RecFPS=30, RecShowMouse=0, RecW=320, RecH=240, RecHandle=hwnd)
            out, _ = self.record("window.mp4", 30, 6)
            info = self.probe(out)
            self.assertEqual((int(info["width"]), int(info["height"])), (320, 240))
            # The window moved to the right half of the screen during the recording.
            self.assert_pattern(self.screen_rgb(800, 100, 320, 240), 320, 240, "moved window on screen")
            for at in (0.3, 5.5):
                self.assert_pattern(self.frame_rgb(out, at), 320, 240, f"window frame at {at}s")
        finally:
            helper.terminate()
            helper.wait(timeout=10)

    def test_cursor_highlight_is_drawn_at_the_pointer(self):
        # The pointer over the white quadrant at (200+240, 150+180); highlight opaque blue. The
        # arrow hangs down and right from its hot spot, so left of and above it is highlight only.
        self.s.xdotool("mousemove", 440, 330)
        self.configure(RecFPS=10, RecShowMouse=1, RecX=200, RecY=150, RecW=320, RecH=240, RecMouseH=1,
                       RecMouseHA=255, RecMouseHR=0, RecMouseHG=0, RecMouseHB=255)
        out, _ = self.record("cursor.mp4", 10, 2)
        frame = self.frame_rgb(out, 1.0)
        self.assertTrue(close_to(pixel(frame, 320, 240 - 12, 180), (0, 0, 255)), pixel(frame, 320, 228, 180))
        self.assertTrue(close_to(pixel(frame, 320, 240, 180 - 12), (0, 0, 255)), pixel(frame, 320, 240, 168))
        self.assertTrue(close_to(pixel(frame, 320, 240 - 40, 180), (255, 255, 255)), "highlight is a small disc")
        self.assertTrue(close_to(pixel(frame, 320, 80, 60), (255, 0, 0)), "the picture around is kept")
        self.s.xdotool("mousemove", 1270, 790)

    def test_full_display_recording_shows_the_pointer_as_an_arrow(self):
        # The pointer over the foreground window of another process carries that process's
        # cursor, whose image the encoder's process can't read under Wine: the standard arrow is drawn instead,
        # its tip at the hot spot. The window's red quadrant is the plain background.
        helper = self.s.start([WIN_BUILD / "patternwindow.exe", 600, 300, 320, 240], stdout=subprocess.PIPE,
                              text=True)
        tip = (650, 340)
        try:
            helper.stdout.readline()
            # A click makes the helper the foreground process: the reported cursor is its own.
            self.s.xdotool("mousemove", *tip)
            self.s.xdotool("click", "1")
            self.configure(RecFPS=10, RecShowMouse=1, RecX=0, RecY=0, RecW=1280, RecH=800)
            out, _ = self.record("pointer.mp4", 10, 2)
            frame = self.frame_rgb(out, 1.0)
            at = lambda dx, dy: pixel(frame, 1280, tip[0] + dx, tip[1] + dy)  # noqa: E731
            for dx, dy in ((2, 7), (3, 9), (4, 10), (2, 12)):
                self.assertTrue(close_to(at(dx, dy), (255, 255, 255), 60), f"inside the arrow at {dx},{dy}: {at(dx, dy)}")
            for dx, dy in ((-3, 5), (8, 2), (2, -3), (20, 10)):
                self.assertTrue(close_to(at(dx, dy), (255, 0, 0), 60), f"around the arrow at {dx},{dy}: {at(dx, dy)}")
        finally:
            self.s.xdotool("mousemove", 1270, 790)
            helper.terminate()
            helper.wait(timeout=10)

    def test_ten_and_sixty_frames_a_second(self):
        for fps in (10, 60):
            with self.subTest(fps=fps):
                self.configure(RecFPS=fps, RecShowMouse=1, RecX=200, RecY=150, RecW=320, RecH=240)
                out, stderr = self.record(f"rate{fps}.mp4", fps, 3)
                info = self.probe(out)
                self.assertEqual(info["r_frame_rate"], f"{fps}/1")
                frames = int(info["nb_read_frames"])
                self.assertTrue(3 * fps - 3 <= frames <= 3 * fps + 2, info)
                self.assertLess(self.last_dup_count(stderr), max(3, frames // 4), stderr[-600:])

    def test_nothing_stored_records_no_desktop(self):
        # Every program may open the source as a camera. With nothing stored (another account,
        # or this one before its first recording) it shows the neutral blank frame: nothing of
        # the screen, where the same two pixels asked for by position show the picture.
        self.s.reg_delete(PROGRAM_KEY)
        self.assertIsNone(self.s.reg_query(PROGRAM_KEY, "RecW"))
        blank, options = self.two_raw_frames("nothing.raw", "rgb24")
        self.assertIn("s=2x2 fps=1", options)
        self.assertEqual(blank, bytes(2 * 2 * 2 * 3))

        self.configure(RecFPS=1, RecX=240, RecY=180, RecW=2, RecH=2)
        shown, _ = self.two_raw_frames("asked.raw", "rgb24")
        self.assertTrue(close_to(tuple(shown[:3]), (255, 0, 0)), shown[:12])

    def test_neutral_values_open_without_error(self):
        self.configure(RecFPS=1, RecW=1, RecH=1)
        raw, options = self.two_raw_frames("neutral.raw", "bgr0")
        # The encoder's 4:2:0 output needs even sides: 1 x 1 opens as 2 x 2.
        self.assertIn("s=2x2 fps=1", options)
        self.assertEqual(len(raw), 2 * 2 * 2 * 4)


if __name__ == "__main__":
    unittest.main()
