"""Pause and resume under Wine: the panel's "Pause" button, the tray command and the pause key;
the parts joined into one MP4 whose clock jumps once by the paused time; Stop while paused; a
program killed during a pause leaves parts that the next start joins."""
import glob
import json
import re
import subprocess
import time
import unittest

from harness import COMMANDS, ProgramTestCase, clocks_in_video, start_clock, wait_until

MAIN = "TKRV_SREC_Main"
PROGRESS = r"frame=.*time=\d"
SETTINGS = ("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def last_frame_interval(path):
    """Seconds between the last two pictures of a file's video stream."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", str(path)], capture_output=True, text=True, check=True).stdout
    times = sorted(float(t) for t in out.split() if t.replace(".", "", 1).isdigit())
    return times[-1] - times[-2] if len(times) > 1 else 0.0


class RecordingsCase(ProgramTestCase):
    """The program with both sources, recording into an empty C:\krvvideos."""
    sound = True
    filters = ("krvscreenrec.dll", "krvaudiorec.dll")

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])


class PauseTest(RecordingsCase):

    def files(self, pattern="*"):
        return sorted(glob.glob(str(self.video_dir / pattern)))

    def progress_lines(self):
        return len(re.findall(PROGRESS, self.log()))

    def wait_progress(self, after):
        self.assertTrue(wait_until(lambda: self.progress_lines() > after, 60, interval=0.1), self.log()[-3000:])

    def label(self, hwnd):
        return self.s.wintool("text", self.s.component(hwnd, "Label3D1")["hwnd"])

    def paused_seconds(self, hwnd):
        """What the label says was recorded, while paused (whole seconds shown, half added)."""
        m = re.match(r"REC: (\d\d):(\d\d):(\d\d) \(paused\)$", self.label(hwnd))
        self.assertTrue(m, self.label(hwnd))
        return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + 0.5

    def toggle(self, hwnd, how):
        if how == "button":
            self.s.wintool("click", self.s.component(hwnd, "pause_button")["hwnd"])
        elif how == "tray":
            self.s.wintool("command", hwnd, COMMANDS["ID_PAUSE_RESUME"])
        else:  # the pause key (Wine hands hotkeys over while one of its windows has the focus)
            # A full-display recording hid the panel: the restore request shows it where it is.
            self.s.wintool("copydata", hwnd, 0x1493, "MAXIMIZE")
            wait_until(lambda: self.s.window_info(hwnd)["visible"], 5)
            xid = self.s.xdotool("search", "--onlyvisible", "--name", "^Korvane Screen Recorder$").split()[0]
            self.s.xdotool("windowfocus", "--sync", xid)
            self.s.xdotool("key", "shift+F2")

    def pause(self, hwnd, how):
        paused = self.log().count("Inf - Recording paused.")
        self.toggle(hwnd, how)
        self.assertTrue(wait_until(lambda: self.log().count("Inf - Recording paused.") > paused, 30), self.log()[-2000:])

    def tray_icons(self):
        """The pixels of the notification area's icons (Wine's stand-alone tray, below its title)."""
        trays = [w for w in self.s.top_windows() if w["class"] == "__winex11_standalone_tray" and w["visible"]]
        self.assertTrue(trays, "no notification area")
        t = trays[0]
        shot = self.s.screenshot(self.s.work / "tray.png")
        return subprocess.run(["convert", str(shot), "-crop", f"{t['w']}x20+{t['x']}+{t['y'] + t['h'] - 20}", "rgb:-"],
                              capture_output=True, check=True).stdout

    def resume(self, hwnd, how):
        progress = self.progress_lines()
        self.toggle(hwnd, how)
        self.wait_progress(progress)

    def stop_and_wait(self, hwnd):
        self.s.wintool("click", self.s.component(hwnd, "stop_button")["hwnd"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: " in self.log(), 60), self.log()[-3000:])

    def assert_one_playable_file(self, recorded):
        files = self.files()
        self.assertEqual(len(files), 1, files)  # no part or list left
        info = probe(files[0])
        streams = {st["codec_type"]: st for st in info["streams"]}
        self.assertEqual((streams["video"]["codec_name"], streams["audio"]["codec_name"]), ("h264", "aac"))
        duration = float(info["format"]["duration"])
        v, a = float(streams["video"]["duration"]), float(streams["audio"]["duration"])
        print(f"joined file: {duration:.2f} s for {recorded:.1f} s shown; video {v:.2f} s, audio {a:.2f} s", flush=True)
        # The encoder still writes what it had buffered when a pause stops it, so a part can hold
        # a little more than the label showed. Each part's sound starts with its picture and the
        # join ends each part where its shorter stream ends, so the two streams last alike.
        self.assertGreater(duration, recorded - 1.0, (duration, recorded))
        self.assertLess(duration, recorded + 5.0, (duration, recorded))
        # Within 0.1 s, or within the last picture's own time where the screen delivered its
        # last frames further apart than that (a busy machine): a picture stands until the next,
        # and the last one's length is the muxer's guess.
        self.assertLessEqual(abs(v - a), max(0.1, last_frame_interval(files[0]) + 0.01), (v, a))
        return files[0], duration

    # -- tests -----------------------------------------------------------------------------
    def test_a_pause_leaves_out_its_time_and_the_parts_become_one_file(self):
        clock = start_clock(self.s)
        self.addCleanup(clock.kill)
        hwnd = self.launch_with_settings(SETTINGS)
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.wait_progress(0)
        WS_VISIBLE = 0x10000000
        self.assertTrue(int(self.s.wintool("style", self.s.component(hwnd, "pause_button")["hwnd"]), 16) & WS_VISIBLE)
        time.sleep(4)
        self.pause(hwnd, "button")
        self.assertRegex(self.label(hwnd), r"^REC: 00:00:0[3-7] \(paused\)$")
        self.assertEqual(self.s.wintool("text", self.s.component(hwnd, "pause_button")["hwnd"]), "Resume")
        time.sleep(3)
        self.assertRegex(self.label(hwnd), r"\(paused\)$")  # the time stands still
        self.resume(hwnd, "tray")
        self.assertEqual(self.s.wintool("text", self.s.component(hwnd, "pause_button")["hwnd"]), "Pause")
        time.sleep(4)
        m = re.match(r"REC: (\d\d):(\d\d):(\d\d)$", self.label(hwnd))
        self.assertTrue(m, self.label(hwnd))
        shown = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
        self.assertTrue(6 <= shown <= 13, shown)  # recorded time only (the clock below shows the pause is left out)
        self.stop_and_wait(hwnd)
        self.assertIn("Inf - Recorded parts joined: ", self.log())
        path, duration = self.assert_one_playable_file(shown)
        # The display's clock runs on through the pause: in the file it jumps once, by the pause.
        clocks = clocks_in_video(path, 800)
        steps = [b - a for a, b in zip(clocks, clocks[1:])]
        jumps = [s for s in steps if s > 1.0]
        self.assertEqual(len(jumps), 1, jumps)
        # The pause, plus the end of the last part and the start of the next (seconds on a busy machine).
        self.assertTrue(1.5 <= jumps[0] <= 10.0, jumps)
        self.assertFalse([s for s in steps if s < -0.05], "the clock runs backwards")

    def test_stop_while_paused_and_the_pause_key(self):
        hwnd = self.launch_with_settings(SETTINGS)
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.wait_progress(0)
        time.sleep(3)
        self.pause(hwnd, "key")
        self.resume(hwnd, "key")
        time.sleep(2)
        self.pause(hwnd, "key")
        recorded = self.paused_seconds(hwnd)
        time.sleep(2)
        self.stop_and_wait(hwnd)
        self.assert_one_playable_file(recorded)
        self.assertTrue(self.s.component(hwnd, "rec_button")["visible"])

    def two_parts_then_paused(self):
        """Records 3 s, pauses, resumes, records 2 s and pauses again (from the tray); returns
        the panel and the recorded time the label shows."""
        hwnd = self.launch_with_settings(SETTINGS)
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.wait_progress(0)
        time.sleep(3)
        recording_icon = self.tray_icons()
        self.pause(hwnd, "tray")
        # The panel is hidden: the notification area's icon shows the pause, and stops showing it.
        paused_icon = self.tray_icons()
        self.assertNotEqual(paused_icon, recording_icon)
        self.resume(hwnd, "tray")
        self.assertNotEqual(self.tray_icons(), paused_icon)
        time.sleep(2)
        self.pause(hwnd, "tray")
        return hwnd, self.paused_seconds(hwnd)

    def test_a_program_killed_during_a_pause_leaves_parts_that_the_next_start_joins(self):
        _, recorded = self.two_parts_then_paused()
        self.proc.kill()
        self.proc.wait(timeout=20)
        self.assertEqual(len(self.files("*.part*.mp4")), 2, self.files())
        self.assertEqual(len(self.files("*.parts.txt")), 1, self.files())
        # The next start joins them and says so.
        self.proc = self.s.start([self.exe])
        self.assertIsNotNone(self.s.wait_window(MAIN, 30))
        self.assertTrue(wait_until(lambda: "Inf - Recorded parts joined: " in self.log(), 60), self.log()[-2000:])
        self.assert_one_playable_file(recorded)

    def test_exit_while_paused_joins_the_parts(self):
        _, recorded = self.two_parts_then_paused()
        self.s.exit_program(self.proc, timeout=60)
        self.assertIsNotNone(self.proc.poll(), "the program did not end")
        self.assertIn("Inf - Recorded parts joined: ", self.log())
        self.assert_one_playable_file(recorded)


class RecordingNames(RecordingsCase):
    """No recording replaces another, and a part list the program did not write touches nothing."""

    def record(self, hwnd, exits):
        progress = len(re.findall(PROGRESS, self.log()))
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: len(re.findall(PROGRESS, self.log())) > progress, 60, 0.1),
                        self.log()[-2000:])
        time.sleep(2)
        self.s.wintool("click", self.s.component(hwnd, "stop_button")["hwnd"])
        self.assertTrue(wait_until(lambda: self.log().count("Inf - Recording exit code: ") == exits + 1, 60),
                        self.log()[-2000:])

    def test_a_template_without_seconds_keeps_the_first_recording(self):
        hwnd = self.launch_with_settings(SETTINGS + "<RecFileTemplate>MyVideo</RecFileTemplate>")
        self.record(hwnd, 0)
        first = self.video_dir / "MyVideo.mp4"
        self.assertTrue(first.exists(), sorted(self.video_dir.iterdir()))
        data = first.read_bytes()
        self.record(hwnd, 1)
        self.assertEqual(sorted(p.name for p in self.video_dir.iterdir()), ["MyVideo.mp4", "MyVideo_1.mp4"])
        self.assertEqual(first.read_bytes(), data)  # unchanged
        for f in self.video_dir.iterdir():
            self.assertIn("video", {st["codec_type"] for st in probe(f)["streams"]})

    def test_a_planted_part_list_leaves_the_files_it_names_alone(self):
        self.video_dir.mkdir(parents=True)
        others = {"Holiday.mp4": b"holiday" * 1000, "Wedding.mp4": b"wedding" * 1000}
        for name, data in others.items():
            (self.video_dir / name).write_bytes(data)
        (self.video_dir / "Planted.parts.txt").write_text(
            "ffconcat version 1.0\nfile 'Holiday.mp4'\nfile 'Wedding.mp4'\n")
        self.launch_with_settings(SETTINGS)
        self.assertTrue(wait_until(lambda: "Err - A list of recorded parts names files the program did not record" in
                                   self.log(), 30), self.log()[-2000:])
        for name, data in others.items():
            self.assertEqual((self.video_dir / name).read_bytes(), data)
        self.assertTrue((self.video_dir / "Planted.parts.txt").exists())
        self.assertFalse((self.video_dir / "Planted.mp4").exists())


if __name__ == "__main__":
    unittest.main()
