"""Recordings through the real program under Wine: the record menu, the encoder, both capture
sources, "Stop", the saved MP4 read by Linux ffprobe, and the registry afterwards."""
import glob
import json
import os
import re
import subprocess
import time
import unittest

from harness import COMMANDS, PROGRAM_KEY, VERSION_SERVICE_VALUE, ProgramTestCase, clocks_in_video, start_clock, wait_until

MAIN = "TKRV_SREC_Main"
FRAME = "TFrameSelectForm"
SOURCE_VALUES = {"RecFPS", "RecShowMouse", "RecX", "RecY", "RecW", "RecH", "RecHandle", "RecCheckXY",
                 "RecMouseH", "RecMouseHA", "RecMouseHR", "RecMouseHG", "RecMouseHB", "RecPID", "RecPIDTime"}
NEUTRAL = {"RecFPS": 1, "RecW": 1, "RecH": 1}


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


class RecordingTest(ProgramTestCase):
    """One prefix with both capture sources registered and a sound server; every test starts
    the program afresh with settings of its own."""

    sound = True
    filters = ("krvscreenrec.dll", "krvaudiorec.dll")

    def setUp(self):
        super().setUp()
        # Recordings go to a folder the test can look into directly.
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])

    # -- helpers ---------------------------------------------------------------------------
    def videos(self):
        return sorted(glob.glob(str(self.video_dir / "Video_*.mp4")))

    def launch(self, settings):
        return self.launch_with_settings(settings)

    def component(self, hwnd, name):
        return self.s.component(hwnd, name)

    def text(self, hwnd, name):
        c = self.component(hwnd, name)
        return self.s.wintool("text", c["hwnd"]) if c else None

    def visible(self, hwnd, name):
        c = self.component(hwnd, name)
        return bool(c and c["visible"])

    def encoders(self):
        """PIDs of encoder processes running in this test's prefix."""
        pids = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read()
                if b"ffmpeg.exe" not in cmdline:
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.s.prefix}".encode() in env:
                pids.append(int(pid))
        return pids

    def source_values(self):
        return {k: v for k, v in self.s.reg_query(PROGRAM_KEY).items() if k in SOURCE_VALUES}

    def record_about_five_seconds(self, hwnd):
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.05), self.log())
        self.assertTrue(self.encoders(), "no encoder process found")
        time.sleep(5)

    def assert_plays(self, minimum):
        files = self.videos()
        self.assertEqual(len(files), 1, files)
        info = probe(files[0])  # fails on a file without its index
        codecs = sorted(st["codec_name"] for st in info["streams"])
        self.assertEqual(codecs, ["aac", "h264"])
        self.assertGreaterEqual(float(info["format"]["duration"]), minimum)

    def seconds_recorded(self, label):
        m = re.match(r"REC:\s+(\d\d):(\d\d):(\d\d)$", self.s.wintool("text", label))
        return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) if m else -1

    # -- tests -----------------------------------------------------------------------------
    def test_full_display_recording_from_the_record_menu(self):
        hwnd = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                           "<ShowVideoEditor>FALSE</ShowVideoEditor>")
        label, stop = self.component(hwnd, "Label3D1")["hwnd"], self.component(hwnd, "stop_button")["hwnd"]
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        # The first progress line: the encoder records.
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.05), self.log())
        started = time.time()
        # The panel sat on the recorded display, so it went out of the picture.
        self.assertFalse(self.s.window_info(hwnd)["visible"])
        # While the source runs, its configuration is back to neutral.
        self.assertEqual(self.s.reg_query(PROGRAM_KEY, "RecW"), 1)
        self.assertRegex(self.text(hwnd, "Label3D2"), r"^Size: \d+\.\d\d MB$")
        self.assertRegex(self.text(hwnd, "Label3D3"), r"^FPS: \d+$")
        time.sleep(max(0.0, started + 4.5 - time.time()))
        self.assertGreaterEqual(self.seconds_recorded(label), 3)
        self.s.wintool("click", stop)  # lands about 5 s after the first progress
        # On a busy machine the click itself can take a while; the file must end near it.
        clicked_after = time.time() - started

        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        self.assertTrue(wait_until(lambda: self.visible(hwnd, "rec_button"), 10))
        self.assertFalse(self.visible(hwnd, "stop_button"))
        self.assertFalse(self.visible(hwnd, "FlatPanel1"))
        self.assertTrue(self.s.window_info(hwnd)["visible"], "Stop brings the hidden panel back")

        launch = re.search(r"Inf - Launch: (.*)", self.log())[1]
        self.assertIn(' -n -rtbufsize 100M -f dshow -framerate 30 -i video="krvscreenrecorder":audio="krvaudiorecorder"'
                      ' -vcodec libx264 -r 30 -threads 0 -preset ultrafast -crf 22 -pix_fmt yuv420p'
                      ' -force_key_frames "expr:gte(t,n_forced*2)" -max_muxing_queue_size 4096 "', launch)

        files = self.videos()
        self.assertEqual(len(files), 1, files)
        info = probe(files[0])
        video = [st for st in info["streams"] if st["codec_type"] == "video"]
        audio = [st for st in info["streams"] if st["codec_type"] == "audio"]
        self.assertEqual(len(video), 1)
        self.assertEqual(video[0]["codec_name"], "h264")
        self.assertEqual((video[0]["width"], video[0]["height"]), (1280, 800))
        self.assertEqual(video[0]["r_frame_rate"], "30/1")
        self.assertEqual(len(audio), 1)
        self.assertEqual(audio[0]["codec_name"], "aac")
        duration = float(info["format"]["duration"])
        self.assertTrue(4.0 <= duration <= max(7.5, clicked_after + 3.0), (duration, clicked_after))  # about 5 s

        values = self.s.reg_query(PROGRAM_KEY)
        self.assertEqual({k: v for k, v in values.items() if k in SOURCE_VALUES}, NEUTRAL)
        self.assertLessEqual(set(values) - SOURCE_VALUES, {"PosTop", "PosLeft", VERSION_SERVICE_VALUE})

    def test_recording_does_not_open_on_a_held_picture(self):
        # A clock runs along the bottom of the display; the file's first second must show it
        # moving (the first picture used to be held for a second or more while the first
        # screen copies ran on the delivery path).
        clock = start_clock(self.s)
        try:
            hwnd = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                               "<ShowVideoEditor>FALSE</ShowVideoEditor>")
            self.record_about_five_seconds(hwnd)
            self.s.wintool("click", self.component(hwnd, "stop_button")["hwnd"])
            self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        finally:
            clock.terminate()
            clock.wait(timeout=10)
        clocks = clocks_in_video(self.videos()[0], 800)
        self.assertGreaterEqual(len(clocks), 90)
        self.assertGreaterEqual(len(set(clocks[:30])), 2, clocks[:30])
        self.assertGreater(clocks[29], clocks[0])

    def test_stop_during_the_countdown_starts_no_encoder(self):
        hwnd = self.launch("<RecVideoShowCountdown>TRUE</RecVideoShowCountdown>")
        stop = self.component(hwnd, "stop_button")["hwnd"]
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        frame = self.s.wait_window(FRAME, 10)
        self.assertIsNotNone(frame)
        self.s.wintool("click", stop)  # a wintool call takes about a second: well inside the countdown
        # The labels keep what they showed when the countdown was cut short.
        self.assertRegex(self.text(frame, "JvLabel1"), r"^Screen Recording is starting in \.\.\.  \r\r[1-6]$")
        self.assertIn("Stop screen recording by pressing  ", self.text(frame, "JvLabel2"))
        self.assertTrue(wait_until(lambda: not self.s.window_info(frame)["visible"], 5))
        self.assertTrue(wait_until(lambda: self.visible(hwnd, "rec_button"), 5))
        time.sleep(6)
        self.assertNotIn("Inf - Launch: ", self.log())
        self.assertIn("Inf - Recording exit code: 0", self.log())
        self.assertEqual(self.videos(), [])
        self.assertEqual(self.s.reg_query(PROGRAM_KEY, "RecW"), 1)

    def test_hotkeys_start_and_stop_a_recording(self):
        hwnd = self.launch("<RecVideoShowCountdown>TRUE</RecVideoShowCountdown>")
        # Wine hands global hotkeys over only while one of its windows has the keyboard focus.
        xid = self.s.xdotool("search", "--name", "^Korvane Screen Recorder$").split()[0]
        self.s.xdotool("windowfocus", "--sync", xid)
        self.s.xdotool("key", "shift+F1")  # the stop key while idle does nothing
        # Logged as it is handled: the next key then meets an idle program.
        self.assertTrue(wait_until(lambda: "HotKEY: 8304" in self.log(), 10), self.log()[-2000:])
        self.s.xdotool("key", "shift+ctrl+f")
        frame = self.s.wait_window(FRAME, 10)
        self.assertTrue(wait_until(lambda: self.s.window_info(frame)["visible"], 10), "Shift+Ctrl+F started nothing")
        self.assertTrue(self.visible(hwnd, "stop_button"))
        self.s.xdotool("key", "shift+F1")
        self.assertTrue(wait_until(lambda: self.visible(hwnd, "rec_button"), 10), "Shift+F1 did not stop")
        self.assertFalse(self.s.window_info(frame)["visible"])
        lines = [re.sub(r"^\d{1,2}:\d\d:\d\d\.\d{3}: ", "", l) for l in self.log().splitlines()]
        hotkey_lines = [l for l in lines if l.startswith(("RS: ", "HotKEY: "))]
        self.assertEqual(hotkey_lines, ["RS: 0", "HotKEY: 8304", "RS: 0", "HotKEY: 24646", "RS: 2"])
        time.sleep(6)
        self.assertEqual(self.videos(), [])

    def test_exit_during_a_recording_lets_the_encoder_finish_the_file(self):
        hwnd = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                           "<ShowVideoEditor>FALSE</ShowVideoEditor>")
        self.record_about_five_seconds(hwnd)
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        self.proc.wait(timeout=40)
        self.assertTrue(wait_until(lambda: not self.encoders(), 5), "an encoder was left running")
        self.assertIn("Inf - Recording exit code: 0", self.log())
        self.assertNotIn("terminating", self.log())
        self.assert_plays(4.0)
        self.assertEqual(self.source_values(), NEUTRAL)

    def test_exit_before_the_first_progress_leaves_the_configuration_neutral(self):
        hwnd = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                           "<ShowVideoEditor>FALSE</ShowVideoEditor>")
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: "Inf - Launch: " in self.log(), 30, interval=0.05))
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        self.proc.wait(timeout=40)
        self.assertTrue(wait_until(lambda: not self.encoders(), 5), "an encoder was left running")
        self.assertEqual(self.source_values(), NEUTRAL)

    def test_killed_program_the_encoder_finishes_the_file_by_itself(self):
        hwnd = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                           "<ShowVideoEditor>FALSE</ShowVideoEditor>")
        self.record_about_five_seconds(hwnd)
        self.proc.kill()  # as a crash or the task list would end it
        self.proc.wait(timeout=10)
        killed = time.time()
        self.assertTrue(wait_until(lambda: not self.encoders(), 10), "the encoder kept recording")
        print(f"encoder ended {time.time() - killed:.1f} s after the program")
        self.assert_plays(4.0)
        self.assertNotEqual(self.source_values(), NEUTRAL)  # left behind by the dead program

        self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>")
        self.assertTrue(wait_until(lambda: "Err - The screen source configuration" in self.log(), 10), self.log())
        self.assertEqual(self.source_values(), NEUTRAL)

    def test_an_encoder_killed_while_recording_is_told_and_the_next_recording_starts(self):
        hwnd = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                           "<ShowVideoEditor>TRUE</ShowVideoEditor>")
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"time=00:00:0[3-9]", self.log()), 90, interval=0.1), self.log())
        # Ended from outside, as a security product or the task manager would end it.
        self.s.run(["taskkill", "/F", "/IM", "ffmpeg.exe"])
        killed = time.time()
        self.assertTrue(wait_until(lambda: "Err - The recorder ended by itself while recording" in self.log(), 30),
                        self.log())
        # The panel that the full-display recording hid comes back.
        self.assertTrue(wait_until(lambda: self.visible(hwnd, "rec_button"), 30))
        self.assertTrue(self.s.window_info(hwnd)["visible"])
        print(f"the program was idle {time.time() - killed:.1f} s after the encoder's end")
        files = self.videos()
        self.assertEqual(len(files), 1, files)  # what the encoder wrote is left to the user
        tip = wait_until(self.balloon_text, 10)
        self.assertEqual(tip, "The recorder stopped unexpectedly: the recording has ended. The file may be incomplete."
                              "\rC:\\krvvideos\\" + os.path.basename(files[0]))
        self.assertIsNone(self.s.wait_window("TVideoPrevForm", 1), "an editor opened on the broken recording")
        self.assertEqual(self.source_values(), NEUTRAL)
        # A new recording starts and ends as usual.
        before = len(self.log())
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()[before:]), 90, interval=0.1),
                        self.log())
        self.s.wintool("click", self.component(hwnd, "stop_button")["hwnd"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        self.assertEqual(len(self.videos()), 2)


if __name__ == "__main__":
    unittest.main()
