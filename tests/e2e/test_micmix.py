"""The microphone mixed into the desktop sound by "krvaudiorecorder", recorded through the
program: the desktop plays 1000 Hz on the test sink (whose monitor the source records, Wine
having no loopback), the microphone is the monitor of a second sink playing 1500 Hz, which
Wine lists as a capture device. The recording's sound must hold both at their levels for its
whole length, and the program key must hold none of the arming values afterwards."""
import glob
import re
import subprocess
import time
import unittest

from harness import COMMANDS, PROGRAM_KEY, ProgramTestCase, wait_until
from test_audiofilter import RATE, decode_mono, tone_amplitude

MIC_SINK = "mic_sink"
# The sound server's description of the sink; Wine names its monitor after it.
MIC_NAME = "Monitor of KrvMic"
ARMING = {"RecMicMix", "RecMicMixDevice", "RecDesktopLevel", "RecMicLevel"}
AMPLITUDE = 0.25  # each tone's peak, full scale 1.0


class MicrophoneMix(ProgramTestCase):
    sound = True
    filters = ("krvscreenrec.dll", "krvaudiorec.dll")

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])
        self.players = []
        self.mic_module = self.load_mic_sink()
        self.play("test_sink", 1000)
        self.play(MIC_SINK, 1500)

    def tearDown(self):
        super().tearDown()
        for module in self.players:
            if module:
                self.pactl("unload-module", module)
        if self.mic_module:
            self.pactl("unload-module", self.mic_module)

    # -- helpers ---------------------------------------------------------------------------
    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.s.env, capture_output=True, text=True)

    def load_mic_sink(self):
        r = self.pactl("load-module", "module-null-sink", f"sink_name={MIC_SINK}", "rate=48000", "channels=2",
                       "sink_properties=device.description=KrvMic")
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip()

    def play(self, sink, frequency):
        # Made by the sound server itself: a busy machine cannot make its tone stutter.
        self.players.append(self.s.play_sine(sink, frequency, AMPLITUDE))

    def settings(self, mic_level=100, desktop_level=100):
        return ("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>"
                f"<RecMicMix>TRUE</RecMicMix><RecMicMixDevice>{MIC_NAME}</RecMicMixDevice>"
                f"<RecDesktopLevel>{desktop_level}</RecDesktopLevel><RecMicLevel>{mic_level}</RecMicLevel>")

    def record(self, hwnd, seconds, during=None):
        """Records the full display for about `seconds` after the first progress; `during`
        runs three seconds in. Returns the recording's mono samples."""
        stop = self.s.component(hwnd, "stop_button")["hwnd"]
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.05), self.log())
        # The source has read its arming by now: the values are gone while it records.
        self.assertFalse(ARMING & set(self.s.reg_query(PROGRAM_KEY)))
        started = time.time()
        if during:
            time.sleep(3)
            during()
        time.sleep(max(0.0, started + seconds - time.time()))
        self.s.wintool("click", stop)
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        self.assertFalse(ARMING & set(self.s.reg_query(PROGRAM_KEY)), "arming values left after the recording")
        files = sorted(glob.glob(str(self.video_dir / "Video_*.mp4")))
        self.assertEqual(len(files), 1, files)
        return decode_mono(files[0])

    def seconds(self, samples):
        """(1000 Hz, 1500 Hz) amplitudes of every whole second from half a second after the sound
        begins (the file starts with the stream; the wait for the first packet is silence)."""
        begins = next((i for i, v in enumerate(samples) if abs(v) > 1000), 0)
        self.assertLess(begins / RATE, 2.0)
        out = []
        for start in range(begins + RATE // 2, len(samples) - RATE + 1, RATE):
            part = samples[start: start + RATE]
            out.append((tone_amplitude(part, 1000), tone_amplitude(part, 1500)))
        print("\n  per second (1000 Hz, 1500 Hz): " + " ".join(f"({a:.2f},{b:.2f})" for a, b in out))
        return out

    # -- tests -----------------------------------------------------------------------------
    def test_both_tones_are_heard_at_their_levels_for_the_whole_recording(self):
        for mic_level, expected in ((100, AMPLITUDE), (0, 0.0)):
            with self.subTest(mic_level=mic_level):
                # A fresh log and folder: the waits below look for lines and files of this run.
                subprocess.run(["rm", "-rf", str(self.video_dir)])
                (self.app / "KorvaneScreenRec.log").unlink(missing_ok=True)
                hwnd = self.launch_with_settings(self.settings(mic_level=mic_level))
                try:
                    per_second = self.seconds(self.record(hwnd, 8))
                finally:
                    # Ended before the next case starts it again: a program still running would
                    # take that start as a second instance and record with its own settings.
                    self.s.exit_program(self.proc)
                    self.proc = None
                self.assertGreaterEqual(len(per_second), 6)
                for desktop, mic in per_second:
                    self.assertAlmostEqual(desktop, AMPLITUDE, delta=0.05)
                    self.assertAlmostEqual(mic, expected, delta=0.05)

    def test_a_microphone_removed_mid_recording_leaves_the_desktop_going(self):
        hwnd = self.launch_with_settings(self.settings())

        def unplug():
            # The server would move the sink's player to the desktop's sink: it goes first.
            self.assertEqual(self.pactl("unload-module", self.players[1]).returncode, 0)
            self.players[1] = None
            self.assertEqual(self.pactl("unload-module", self.mic_module).returncode, 0)
            self.mic_module = None

        per_second = self.seconds(self.record(hwnd, 9, during=unplug))
        self.assertGreaterEqual(len(per_second), 7)
        # The desktop tone to the end; the microphone's before it went, and none at the end.
        for desktop, _ in per_second:
            self.assertAlmostEqual(desktop, AMPLITUDE, delta=0.05)
        self.assertAlmostEqual(per_second[0][1], AMPLITUDE, delta=0.05)
        self.assertLess(per_second[-1][1], 0.02)
        self.assertIn("krvaudiorecorder: the microphone went away, the desktop sound goes on", self.log())


if __name__ == "__main__":
    unittest.main()
