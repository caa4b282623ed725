"""krvaudiorec.dll through the real encoder: registration with regsvr32, device listing, and
recordings of a tone played on the private sound server.

Wine has no WASAPI loopback, so the recording tests set KRVAUDIOREC_CAPTURE_INPUT=1: the
filter captures the default capture endpoint, which under the test server is the monitor
of the null sink that the server's own sine generator plays into.
"""
import array
import math
import subprocess
import tempfile
import time
import unittest
import uuid

from harness import WIN_BUILD, WineSession, ADDON_DIR_WIN

CLSID = "{630F6DDC-989C-4576-A15B-DC340397EC06}"
CLASS_KEY = rf"HKCR\CLSID\{CLSID}"
DEVICE_KEY = r"HKCR\CLSID\{33D9A762-90C8-11D0-BD43-00A0C911CE86}\Instance" + "\\" + CLSID
RATE = 48000


def ffmpeg_exe(s):
    return s.unix_path(ADDON_DIR_WIN + r"\ffmpeg.exe")


def list_devices(s):
    r = s.run([ffmpeg_exe(s), "-hide_banner", "-list_devices", "true", "-f", "dshow", "-i", "dummy"])
    return r.stderr


def stream_durations(path):
    """codec_type -> duration in seconds of every stream of a file (Linux ffprobe)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,duration",
                          "-of", "csv=p=0", str(path)], capture_output=True, text=True, check=True).stdout
    result = {}
    for line in out.splitlines():
        name, kind, duration = line.split(",")
        result[kind] = (name, float(duration))
    return result


def decode_mono(path):
    """The audio of a file as 16-bit mono samples at 48 kHz (Linux ffmpeg)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vn", "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[: len(raw) // 2 * 2])
    return samples


def tone_measures(samples):
    """RMS (full scale 1.0), frequency from zero crossings, and the share of the signal's
    power at 1 kHz (Goertzel) of the middle of the recording."""
    mid = samples[len(samples) // 4: len(samples) * 3 // 4]
    values = [v / 32768.0 for v in mid]
    power = sum(v * v for v in values) / len(values)
    crossings = sum(1 for a, b in zip(values, values[1:]) if (a < 0) != (b < 0))
    frequency = crossings / 2 / (len(values) / RATE)
    # The source keeps the sound on the graph's clock: a sound server running a few hundred ppm
    # off it puts the tone that far off 1 kHz, so the strongest bin within 0.1 % counts.
    tone_power = 0.0
    for hz in (999.0, 999.25, 999.5, 999.75, 1000.0, 1000.25, 1000.5, 1000.75, 1001.0):
        coeff = 2 * math.cos(2 * math.pi * hz / RATE)
        s1 = s2 = 0.0
        for v in values:
            s1, s2 = v + coeff * s1 - s2, s1
        tone_power = max(tone_power, (s1 * s1 + s2 * s2 - coeff * s1 * s2) * 2 / len(values) ** 2)
    return math.sqrt(power), frequency, tone_power / power if power else 0.0


def tone_amplitude(samples, frequency):
    """Peak amplitude of a tone near `frequency` in a stretch of mono samples (Goertzel). The
    source keeps each device on the graph's clock, so a tone may sit a little off its nominal
    frequency; the strongest of a few bins around it counts."""
    best = 0.0
    for hz in (frequency - 1.0, frequency - 0.5, frequency, frequency + 0.5, frequency + 1.0):
        coeff = 2 * math.cos(2 * math.pi * hz / RATE)
        s1 = s2 = 0.0
        for v in samples:
            s1, s2 = v / 32768.0 + coeff * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coeff * s1 * s2
        best = max(best, 2 * math.sqrt(max(power, 0.0)) / len(samples))
    return best


def odd_stretches(samples):
    """The 10 ms stretches of a steady 1 kHz tone that are not one: (seconds, zero crossings
    (20 expected), RMS), to tell a gap, a jump or noise apart when a measure fails."""
    odd = []
    for i in range(0, len(samples) - 480, 480):
        w = samples[i:i + 480]
        crossings = sum(1 for a, b in zip(w, w[1:]) if (a < 0) != (b < 0))
        rms = math.sqrt(sum(v * v for v in w) / 480) / 32768
        if not 19 <= crossings <= 21 or rms < 0.3:
            odd.append((round(i / RATE, 2), crossings, round(rms, 2)))
    return odd


class AudioFilterRegistration(unittest.TestCase):
    def test_regsvr32_registers_and_removes_the_device(self):
        with WineSession() as s:
            app = s.install_app()
            r = s.regsvr32(app / "krvaudiorec.dll")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "hello there")
            self.assertEqual(s.reg_query(CLASS_KEY).get("(Default)"), "krvaudiorecorder")
            server = s.reg_query(CLASS_KEY + r"\InprocServer32")
            self.assertEqual(server.get("ThreadingModel"), "Both")
            self.assertTrue(server.get("(Default)", "").lower().endswith(r"\krvaudiorec.dll"))
            self.assertEqual(s.reg_query(DEVICE_KEY).get("FriendlyName"), "krvaudiorecorder")
            self.assertIn('"krvaudiorecorder"', list_devices(s))

            r = s.regsvr32(app / "krvaudiorec.dll", unregister=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(s.reg_query(CLASS_KEY), {})
            self.assertEqual(s.reg_query(DEVICE_KEY), {})
            self.assertNotIn("krvaudiorecorder", list_devices(s))


class AudioFilterRecording(unittest.TestCase):
    def record(self, s, inputs, seconds, name):
        out = s.work / name
        r = s.run([ffmpeg_exe(s), "-hide_banner", "-y", "-f", "dshow", "-i", inputs, "-t", str(seconds),
                   s.win_path(out)], timeout=90)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertTrue(out.exists(), r.stderr[-2000:])
        # Nothing changed on the sound server: the stream is never reopened.
        self.assertNotIn("krvaudiorecorder:", r.stdout)
        return out

    def play_tone(self, s):
        # Made by the sound server itself: a busy machine cannot make its tone stutter.
        s.play_sine("test_sink", 1000)

    def session(self):
        s = WineSession(sound=True).__enter__()
        self.addCleanup(s.close)
        app = s.install_app()
        self.assertEqual(s.regsvr32(app / "krvaudiorec.dll").returncode, 0)
        s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"
        return s, app

    def test_records_the_played_tone_as_aac(self):
        s, _ = self.session()
        self.play_tone(s)
        out = self.record(s, "audio=krvaudiorecorder", 5, "tone.m4a")
        streams = stream_durations(out)
        self.assertEqual(streams["audio"][0], "aac")
        self.assertAlmostEqual(streams["audio"][1], 5.0, delta=0.1)
        samples = decode_mono(out)
        rms, frequency, share = tone_measures(samples)
        print(f"\n  tone: rms {rms:.3f}, zero-crossing frequency {frequency:.1f} Hz, power at 1 kHz {share:.1%}")
        odd = f"odd stretches (s, crossings, rms): {odd_stretches(samples)[:60]}"
        self.assertGreater(rms, 0.2, odd)  # played at half scale: RMS 0.35
        self.assertAlmostEqual(frequency, 1000, delta=10, msg=odd)
        self.assertGreater(share, 0.9, odd)

    def test_with_the_screen_source_both_streams_last_alike(self):
        if not (WIN_BUILD / "krvscreenrec.dll").exists():
            self.skipTest("krvscreenrec.dll is not built")
        s, app = self.session()
        self.assertEqual(s.regsvr32(app / "krvscreenrec.dll").returncode, 0)
        self.play_tone(s)
        out = self.record(s, "video=krvscreenrecorder:audio=krvaudiorecorder", 5, "both.mp4")
        streams = stream_durations(out)
        print(f"\n  durations: {streams}")
        self.assertIn("video", streams)
        self.assertIn("audio", streams)
        self.assertAlmostEqual(streams["video"][1], streams["audio"][1], delta=0.1)
        rms, frequency, share = tone_measures(decode_mono(out))
        print(f"  tone: rms {rms:.3f}, zero-crossing frequency {frequency:.1f} Hz, power at 1 kHz {share:.1%}")
        self.assertGreater(rms, 0.2)
        self.assertAlmostEqual(frequency, 1000, delta=10)

    WINE_DRIVER_KEY = r"HKCU\Software\Wine\Drivers\winepulse.drv"


    @staticmethod
    def encoded(stderr, progress):
        stderr.seek(0)
        return progress.encode() in stderr.read()

    def device_guid(self, s, name):
        """The GUID Wine gave a sound server device, in registry form."""
        data = s.reg_query(self.WINE_DRIVER_KEY + r"\devices" + "\\" + name, "guid")
        self.assertTrue(data, f"Wine does not list {name}")
        return "{" + str(uuid.UUID(bytes_le=bytes.fromhex(data))).upper() + "}"

    def test_a_device_switch_mid_recording_is_followed(self):
        """The user switches outputs mid-recording. Under Wine 8 with PulseAudio two things
        make a switch: the sound server's default (Wine's "PulseAudio" endpoint follows it and
        the server moves the open stream along; Wine sends no notification for it), and the
        prefix's own default-device setting under WINE_DRIVER_KEY, whose change Wine reports
        to endpoint notification clients. Both happen here, so the filter reopens its stream
        mid-recording and must carry on with the new device's sound."""
        s, _ = self.session()
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=other_sink", "rate=48000",
                        "channels=2"], env=s.env, check=True, capture_output=True)
        self.play_tone(s)
        s.play_sine("other_sink", 1500)
        out = s.work / "switch.wav"
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            ffmpeg = subprocess.Popen(["wine", ffmpeg_exe(s), "-hide_banner", "-y", "-f", "dshow", "-i",
                                       "audio=krvaudiorecorder", "-t", "10", s.win_path(out)],
                                      env=s.env, stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL)
            s.procs.append(ffmpeg)
            # The encoder's progress can trail the capture by seconds on a busy machine: switch
            # early and judge the last part of the file.
            deadline = time.monotonic() + 60
            while not self.encoded(stderr, "time=00:00:03"):
                self.assertIsNone(ffmpeg.poll(), "the encoder ended before the switch")
                self.assertLess(time.monotonic(), deadline, "the recording did not reach 3 s")
                time.sleep(0.05)
            subprocess.run(["pactl", "set-default-sink", "other_sink"], env=s.env, check=True)
            subprocess.run(["pactl", "set-default-source", "other_sink.monitor"], env=s.env, check=True)
            s.reg_add(self.WINE_DRIVER_KEY, "DefaultInput", self.device_guid(s, "1,other_sink.monitor"))
            self.assertEqual(ffmpeg.wait(timeout=60), 0)
            stdout.seek(0)
            log = stdout.read().decode("utf-8", "replace")
        print(f"\n  filter output: {log.strip()!r}")
        self.assertIn("krvaudiorecorder: default playback device changed, capture follows it\n", log)

        samples = decode_mono(out)
        seconds = [(tone_amplitude(samples[i: i + RATE // 2], 1000), tone_amplitude(samples[i: i + RATE // 2], 1500))
                   for i in range(0, len(samples) - RATE // 2 + 1, RATE // 2)]
        print("  every half second (1000 Hz, 1500 Hz): " + " ".join(f"({a:.2f},{b:.2f})" for a, b in seconds))
        self.assertAlmostEqual(len(samples) / RATE, 10.0, delta=0.1)
        # The file starts with the stream; the wait for the device's first packet is silence.
        sound = next(i for i, v in enumerate(samples) if abs(v) > 1000)
        self.assertLess(sound / RATE, 1.8)  # the head below ends before the switch at 3 s
        head = samples[sound + int(0.2 * RATE): sound + int(1.2 * RATE)]
        tail = samples[int(8.5 * RATE): int(9.8 * RATE)]
        # Judged by the tones' levels (each played at 0.5), not by zero crossings: the sound
        # server may move the first sink's player along with the default, and the two tones
        # on one sink cross zero at either rate depending on their phases.
        print(f"  before the switch 1000 Hz {tone_amplitude(head, 1000):.2f}, 1500 Hz {tone_amplitude(head, 1500):.2f};"
              f" after 1500 Hz {tone_amplitude(tail, 1500):.2f}")
        self.assertGreater(tone_amplitude(head, 1000), 0.3)
        self.assertLess(tone_amplitude(head, 1500), 0.05)
        self.assertGreater(tone_amplitude(tail, 1500), 0.3)


if __name__ == "__main__":
    unittest.main()
