"""The preview player (mplayer.exe in the addon folder) under Wine, driven the way the video
editor drives it: its command line, slave commands on standard input, answers on standard
output, the picture in a window of another process, the sound on the test sound server."""
import array
import math
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import ADDON_DIR_WIN, WIN_BUILD, WineSession, wait_until

FPS = 30
CLIP_W, CLIP_H = 320, 200
HOST_X, HOST_Y, HOST_W, HOST_H = 40, 40, 480, 360  # picture: 480x300 at y 30 of the client


def make_clip(path, seconds):
    """H.264 + AAC MP4 with a moving test pattern (frame number drawn in) and a 1 kHz tone."""
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error",
                    "-f", "lavfi", "-i", f"testsrc2=size={CLIP_W}x{CLIP_H}:rate={FPS}",
                    "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
                    "-t", str(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "30",
                    "-c:a", "aac", "-ac", "2", "-shortest", str(path)], check=True, timeout=120)


def rgb(args):
    return subprocess.run(["ffmpeg", "-loglevel", "error"] + args + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True, timeout=60).stdout


def mean_abs_diff(a, b):
    assert len(a) == len(b) and a, (len(a), len(b))
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


class Player:
    """One run of the player with its standard input as a pipe and its output in a file."""

    def __init__(self, session, args, log):
        self.log = Path(log)
        self.out = open(self.log, "w+")
        self.seen = 0
        self.proc = session.start([session.unix_path(ADDON_DIR_WIN) / "mplayer.exe"] + args,
                                  stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.PIPE)

    def lines(self):
        return [l for l in self.log.read_text(errors="replace").splitlines() if not l.startswith("ALSA lib")]

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def ask(self, command, key, timeout=10):
        """Sends a command and returns the value of the first new answer line starting with key."""
        start = len(self.lines())
        self.send(command)

        def answer():
            for line in self.lines()[start:]:
                if line.startswith(key + "="):
                    return line.split("=", 1)[1]
        value = wait_until(answer, timeout, 0.05)
        if value is None:
            raise AssertionError(f"no {key} answer to {command!r}: {self.lines()[-10:]}")
        return value

    def time_pos(self):
        return float(self.ask("get_property time_pos", "ANS_time_pos"))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


class PlayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="krv-player."))
        cls.clip = cls.tmp / "clip.mp4"
        cls.short = cls.tmp / "short.mp4"
        make_clip(cls.clip, 20)
        make_clip(cls.short, 2)
        cls.s = WineSession(sound=True).__enter__()
        try:
            cls.s.install_app()
            assert (cls.s.unix_path(ADDON_DIR_WIN) / "mplayer.exe").exists(), "mplayer.exe is not built"
            shutil.copy(cls.clip, cls.s.unix_path(r"C:\clip.mp4"))
            shutil.copy(cls.short, cls.s.unix_path(r"C:\short clip.mp4"))
        except Exception:
            cls.s.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.players = []
        hostlog = self.tmp / f"host-{self.id()}.txt"
        self.host = self.s.start([WIN_BUILD / "hostwindow.exe", HOST_X, HOST_Y, HOST_W, HOST_H],
                                 stdout=open(hostlog, "w"), stdin=subprocess.PIPE)
        self.hwnd = wait_until(lambda: hostlog.read_text().strip(), 30)
        self.assertTrue(self.hwnd)

    def tearDown(self):
        for p in self.players:
            p.close()
        if self.host.poll() is None:
            self.host.stdin.write(b"quit\n")
            self.host.stdin.flush()
            try:
                self.host.wait(10)
            except subprocess.TimeoutExpired:
                self.host.kill()

    def start_player(self, media, extra=()):
        # The command line the editor builds, with the defaults of the editor window.
        args = ["-quiet", "-slave", "-identify", "-wid", self.hwnd, "-colorkey", "0x101010",
                "-framedrop", "-autosync", "100", "-font", r"C:\windows\Fonts\Arial.ttf", *extra, media]
        p = Player(self.s, args, self.tmp / f"player-{self.id()}-{len(self.players)}.txt")
        self.players.append(p)
        return p

    def wait_playing(self, p, beyond=1.0):
        self.assertTrue(wait_until(lambda: "Starting playback..." in p.lines(), 40), p.lines())
        self.assertTrue(wait_until(lambda: p.time_pos() > beyond, 40, 0.3), p.lines()[-5:])

    def picture(self, name):
        shot = self.s.screenshot(self.tmp / name)
        # Client area inside the 1-pixel border; the 16:10 picture is letterboxed to 480x300.
        return rgb(["-i", str(shot), "-vf", f"crop=480:300:{HOST_X + 1}:{HOST_Y + 1 + 30}"])

    def reference(self, frame):
        return rgb(["-i", str(self.clip), "-vf", f"select=eq(n\\,{frame}),scale=480:300", "-frames:v", "1"])

    def test_identify_lines_and_startup(self):
        p = self.start_player(r"C:\clip.mp4")
        self.wait_playing(p, 0.2)
        lines = p.lines()
        for want in ("ID_VIDEO_ID=0", "ID_AUDIO_ID=1", "ID_LENGTH=20.00", "VO: [krv] 320x200 => 320x200 BGRA",
                     "Starting playback..."):
            self.assertIn(want, lines)
        self.assertLess(lines.index("ID_LENGTH=20.00"), lines.index("Starting playback..."))
        # The letterbox bars carry the colour key.
        bars = rgb(["-i", str(self.s.screenshot(self.tmp / "bars.png")), "-vf",
                    f"crop=480:20:{HOST_X + 1}:{HOST_Y + 1 + 5}"])
        self.assertLess(mean_abs_diff(bars, bytes([16]) * len(bars)), 2)
        p.send("quit")
        p.proc.wait(10)

    def test_picture_pause_seek_and_frame_step(self):
        p = self.start_player(r"C:\clip.mp4")
        self.wait_playing(p, 1.5)

        p.send("pause")
        # Commands are handled in turn: once it answers paused, no later frame is drawn; the
        # last one drawn has reached the screen once two grabs agree.
        self.assertEqual(p.ask("get_property pause", "ANS_pause"), "yes")
        self.s.wait_still()
        t1 = float(p.ask("get_time_pos", "ANS_TIME_POSITION"))
        pos = p.time_pos()
        shot1 = self.picture("paused1.png")
        time.sleep(1.0)
        shot2 = self.picture("paused2.png")
        self.assertEqual(float(p.ask("get_time_pos", "ANS_TIME_POSITION")), t1, "time runs while paused")
        self.assertLess(mean_abs_diff(shot1, shot2), 0.5, "picture changes while paused")

        # The window shows the frame the decoder gives for that time.
        frame = int(pos * FPS)
        near = min(mean_abs_diff(shot1, self.reference(n)) for n in (frame - 1, frame, frame + 1))
        far = mean_abs_diff(shot1, self.reference(frame + 2 * FPS))
        self.assertLess(near, 12, f"picture differs from frame {frame}")
        self.assertLess(near * 2, far)

        # A bad command answers nothing and changes nothing.
        before = len(p.lines())
        p.send("seek half")
        p.send("volume loud 1")
        self.assertEqual(float(p.ask("get_property volume", "ANS_volume")), 100)
        self.assertFalse([l for l in p.lines()[before:] if l.startswith("ANS_") and "volume" not in l])

        # The controller's seek to the middle while paused: seek, time query, pause again.
        p.send("seek +50.00 1")
        self.assertAlmostEqual(float(p.ask("get_time_pos", "ANS_TIME_POSITION")), 10.0, delta=0.3)
        p.send("pause")
        shown = wait_until(lambda: mean_abs_diff(self.picture("seek.png"), self.reference(300)) < 12, 20, 0.5)
        self.assertTrue(shown, "the frame at the new position is not shown")

        step_from = p.time_pos()
        p.send("frame_step")
        self.assertTrue(wait_until(lambda: abs(p.time_pos() - (step_from + 1 / FPS)) < 0.011, 10, 0.2),
                        (step_from, p.time_pos()))
        self.assertTrue(wait_until(lambda: mean_abs_diff(self.picture("step.png"), self.reference(301)) < 12, 10, 0.5))

        t = time.time()
        p.send("quit")
        p.proc.wait(10)
        self.assertLess(time.time() - t, 1.5)
        self.assertEqual(p.proc.returncode, 0)
        self.assertEqual(p.lines()[-1], "ID_EXIT=QUIT")

    def rms(self, seconds=1.0):
        """RMS of what the test sink plays, over `seconds`."""
        r = subprocess.run(["timeout", str(seconds), "parec", "--device=test_sink.monitor", "--format=s16le",
                            "--rate=48000", "--channels=2", "--latency-msec=20"],
                           env=self.s.env, capture_output=True, timeout=seconds + 10)
        data = r.stdout[: len(r.stdout) // 2 * 2]
        samples = array.array("h", data)[48000 // 5 * 2:]  # skip the stream's start
        self.assertGreater(len(samples), 48000 // 2, "no samples from the monitor")
        return math.sqrt(sum(s * s for s in samples) / len(samples))

    def wait_queue_played_out(self, below, timeout=15.0):
        """Waits until the test sink has played half a second in a row below `below` RMS: the
        sound the player had queued before a volume change (its buffers, Wine's, the server's)
        has played out."""
        rec = subprocess.Popen(["parec", "--device=test_sink.monitor", "--format=s16le", "--rate=48000",
                                "--channels=2", "--latency-msec=20"], env=self.s.env, stdout=subprocess.PIPE)
        watchdog = threading.Timer(timeout, rec.kill)
        watchdog.start()
        chunk = 48000 // 10 * 4  # 0.1 s of 16-bit stereo
        quiet = 0
        try:
            while quiet < 5:
                data = rec.stdout.read(chunk)
                if len(data) < chunk:
                    break
                samples = array.array("h", data)
                quiet = quiet + 1 if math.sqrt(sum(s * s for s in samples) / len(samples)) < below else 0
        finally:
            watchdog.cancel()
            rec.kill()
            rec.wait()

    def test_volume_zero_silences_the_output(self):
        p = self.start_player(r"C:\clip.mp4")
        self.wait_playing(p, 1.0)
        loud = self.rms(1.5)
        self.assertGreater(loud, 1000, "the tone is not played")
        p.send("volume 0 1")
        self.assertEqual(float(p.ask("get_property volume", "ANS_volume")), 0)
        self.wait_queue_played_out(loud / 100)
        quiet = self.rms(1.5)
        self.assertLess(quiet, loud / 100)
        p.send("quit")
        p.proc.wait(10)

    def test_a_killed_player_leaves_no_decoder(self):
        # The editor kills a player that does not quit; its decoders must not linger holding
        # the editor's pipe.
        p = self.start_player(r"C:\clip.mp4")
        self.wait_playing(p, 0.5)
        self.assertTrue(self.s.processes("ffmpeg.exe"), "no decoder ran")
        self.s.run(["taskkill", "/F", "/IM", "mplayer.exe"])
        self.assertTrue(wait_until(lambda: p.proc.poll() is not None, 15), "the player was not killed")
        self.assertTrue(wait_until(lambda: not self.s.processes("ffmpeg.exe"), 15),
                        "decoders outlived the killed player")

    def test_end_of_file_ends_the_player(self):
        p = self.start_player(r"C:\short clip.mp4")
        self.assertTrue(wait_until(lambda: p.proc.poll() is not None, 40), p.lines()[-5:])
        self.assertEqual(p.proc.returncode, 0)
        self.assertIn("Starting playback...", p.lines())
        self.assertEqual(p.lines()[-2:], ["Exiting... (End of file)", "ID_EXIT=EOF"])

    def test_file_that_cannot_be_opened(self):
        junk = self.s.unix_path(r"C:\junk.mp4")
        junk.write_bytes(b"not a video" * 100)
        for media in (r"C:\missing.mp4", r"C:\junk.mp4"):
            p = self.start_player(media)
            self.assertTrue(wait_until(lambda: p.proc.poll() is not None, 40), media)
            self.assertNotEqual(p.proc.returncode, 0)
            failed = [l for l in p.lines() if l.strip().startswith("Failed to open")]
            self.assertEqual(failed, [f"Failed to open {media}."])
            self.assertNotIn("Starting playback...", p.lines())


if __name__ == "__main__":
    unittest.main()
