"""The installer and the uninstaller in a fresh prefix: an older build installed silently, the
current one over it while the program runs (the program is asked to exit, a changed setting
survives), both sources listed by the encoder, the program started from the Start menu
shortcut's target records through its record menu, and the uninstaller, run during a second
recording, ends the program without losing that recording and leaves nothing of ours but
the user's recordings and settings."""
import os
import shutil
import struct
import subprocess
import time
import unittest
from pathlib import Path

from harness import (ADDON_DIR_WIN, APP_DIR_WIN, COMMANDS, FFMPEG_EXE, PROGRAM_KEY, ROOT, VERSION_SERVICE_VALUE,
                     NO_VERSION_SERVICE, WIN_BUILD, WineSession, installer_path, wait_until)

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaneScreenRecorder"
SHORTCUT_WIN = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Korvane Screen Recorder.lnk"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
VIDEOS_WIN = r"C:\users\root\Documents\Korvane Screen Recorder\Videos"
SOURCE_CLSIDS = ("{630F6DDC-989C-4576-A15B-DC340397EC06}", "{3F180F62-8CF0-4E8B-A6DF-F740E6D110B5}")
# Every trace of the product in the machine's registry file.
OUR_NAMES = ("korvane", "krvaudiorec", "krvscreenrec", "mplayer addon") + tuple(c.lower() for c in SOURCE_CLSIDS)
OLD_VERSION = "2.25.0101"


def shortcut_target(lnk):
    """The local target path of a shell link (.lnk) file."""
    data = Path(lnk).read_bytes()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if not flags & 0x2:  # HasLinkInfo
        raise ValueError("the link has no LinkInfo")
    info = pos
    header_size, = struct.unpack_from("<I", data, info + 4)
    if header_size >= 0x24:
        offset, = struct.unpack_from("<I", data, info + 0x1C)
        end = data.index(b"\0\0", info + offset)
        end += (end - info - offset) % 2
        return data[info + offset:end].decode("utf-16-le")
    offset, = struct.unpack_from("<I", data, info + 0x10)
    return data[info + offset:data.index(b"\0", info + offset)].decode("mbcs" if os.name == "nt" else "latin-1")


def media_facts(path):
    """(codec names, duration) of a file, and whether it decodes to its end without error."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of",
                            "default=nw=1", str(path)], capture_output=True, text=True)
    codecs = [line.split("=", 1)[1] for line in probe.stdout.splitlines() if line.startswith("codec_name=")]
    durations = [line.split("=", 1)[1] for line in probe.stdout.splitlines() if line.startswith("duration=")]
    decode = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "null", "-"], capture_output=True,
                            text=True)
    return codecs, float(durations[0]) if durations else 0.0, probe.returncode == 0 and decode.returncode == 0 \
        and not decode.stderr.strip()


@unittest.skipUnless(installer_path() and shutil.which("makensis"), "the installer is not built")
class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.s = WineSession(sound=True, installed=False).__enter__()
        self.addCleanup(self.s.close)
        self.s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"
        self.setup = installer_path()
        self.proc = None

    # -- helpers ---------------------------------------------------------------------------
    def older_installer(self):
        """The same installer script built as an older version (with a small stand-in encoder,
        which the upgrade replaces)."""
        out = self.s.work / f"KorvaneScreenRecSetup-{OLD_VERSION}.exe"
        subprocess.run(["makensis", "-V1", "-INPUTCHARSET", "UTF8", "-DCOMPRESSOR=zlib", f"-DVERSION={OLD_VERSION}",
                        "-DVERSION_QUAD=2.25.101.0", f"-DBUILD_DIR={WIN_BUILD}", f"-DFFMPEG={WIN_BUILD / 'mplayer.exe'}",
                        f"-DICON={ROOT / 'src/app/res/KorvaneScreenRec.ico'}", f"-DOUTFILE={out}",
                        str(ROOT / "installer" / "KorvaneScreenRec.nsi")], check=True, capture_output=True)
        return out

    def install(self, setup):
        r = self.s.run([setup, "/S"], timeout=180)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])

    def files_under(self, win_folder):
        root = self.s.unix_path(win_folder)
        return {p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file()} if root.exists() else set()

    def app(self):
        return self.s.unix_path(APP_DIR_WIN)

    def log(self):
        path = self.app() / "KorvaneScreenRec.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def start_from_shortcut(self):
        target = shortcut_target(self.s.unix_path(SHORTCUT_WIN))
        self.assertEqual(target.lower(), (APP_DIR_WIN + r"\KorvaneScreenRec.exe").lower())
        self.proc = self.s.start([target])
        hwnd = self.s.wait_window("TKRV_SREC_Main", 60)
        self.assertIsNotNone(hwnd, "the installed program did not start")
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        return hwnd

    def start_recording(self, hwnd):
        """A full-display recording from the record menu; returns once the encoder runs."""
        runs = self.log().count("time=")
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: self.log().count("time=") > runs, 60, 0.2), self.log()[-2000:])
        time.sleep(3)

    def new_videos(self, before):
        videos = self.s.unix_path(VIDEOS_WIN)
        return sorted(set(videos.glob("*.mp4")) - before) if videos.exists() else []

    def assert_plays(self, path):
        codecs, duration, clean = media_facts(path)
        self.assertEqual(codecs[:1], ["h264"], path)
        self.assertIn("aac", codecs, path)
        self.assertGreater(duration, 2.0, path)
        self.assertTrue(clean, f"{path} does not decode cleanly")

    def machine_registry(self):
        """The machine's registry file as text, once Wine has written it out."""
        subprocess.run(["wineserver", "-w"], env=self.s.env, timeout=60)
        return (self.s.prefix / "system.reg").read_text(errors="replace").lower()

    # -- the scenario ----------------------------------------------------------------------
    def test_install_upgrade_record_and_uninstall(self):
        s = self.s
        program_files_before = self.files_under(r"C:\Program Files")
        old = self.older_installer()

        # An older build, then the program running with a setting the user changed.
        self.install(old)
        self.assertEqual(s.reg_query(UNINSTALL_KEY, "DisplayVersion"), OLD_VERSION)
        settings = self.app() / "KorvaneScreenRec.xml"
        settings.write_text('<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
                            "<RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
                            "<ShowVideoEditor>FALSE</ShowVideoEditor><RecVideoFPS>5</RecVideoFPS>"
                            "</Settings></Configuration>\n")
        s.reg_add(PROGRAM_KEY, VERSION_SERVICE_VALUE, NO_VERSION_SERVICE)
        self.start_from_shortcut()

        # The upgrade asks the running program to exit and keeps the settings file.
        self.install(self.setup)
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertIsNone(s.wait_window("TKRV_SREC_Main", 1))
        self.assertIn("<RecVideoFPS>5</RecVideoFPS>", settings.read_text())
        version = self.setup.stem.split("-", 1)[1]
        entry = s.reg_query(UNINSTALL_KEY)
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertEqual(entry.get("Publisher"), "Korvane")
        self.assertEqual(entry.get("DisplayName"), "Korvane Screen Recorder")
        self.assertGreater(entry.get("EstimatedSize", 0), 10000)
        self.assertIn("uninstall.exe", entry.get("UninstallString", ""))
        self.assertEqual(s.reg_query(r"HKLM\Software\MPlayer Addon", "MPlayer"), ADDON_DIR_WIN)
        addon = s.unix_path(ADDON_DIR_WIN)
        self.assertEqual((addon / "ffmpeg.exe").stat().st_size, FFMPEG_EXE.stat().st_size)
        self.assertTrue((addon / "mplayer.exe").exists())

        # Both sources are registered for the encoder.
        listing = s.run([addon / "ffmpeg.exe", "-hide_banner", "-list_devices", "true", "-f", "dshow", "-i",
                         "dummy"]).stderr
        video, _, audio = listing.partition("DirectShow audio devices")
        self.assertIn('"krvscreenrecorder"', video)
        self.assertIn('"krvaudiorecorder"', audio)

        # A recording through the record menu, stopped with "Stop", plays.
        tone = s.work / "tone.wav"
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", str(tone), "synth", "60", "sine", "440", "vol",
                        "0.3"], check=True)
        s.procs.append(subprocess.Popen(["paplay", str(tone)], env=s.env))
        hwnd = self.start_from_shortcut()
        self.assertIn("<RecVideoFPS>5</RecVideoFPS>", settings.read_text())
        self.start_recording(hwnd)
        stop = s.component(hwnd, "stop_button")
        s.wintool("click", stop["hwnd"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code:" in self.log(), 30), self.log()[-2000:])
        first = self.new_videos(set())
        self.assertEqual(len(first), 1)
        self.assert_plays(first[0])

        # The uninstaller, run during a second recording, ends the program cleanly first.
        s.reg_add(RUN_KEY, "Korvane Screen Recorder", '"%s\\KorvaneScreenRec.exe" /silent' % APP_DIR_WIN)
        self.start_recording(hwnd)
        r = s.run([self.app() / "uninstall.exe", "/S"], timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        # The uninstaller runs on from a copy of itself; it is done when its entry is gone.
        self.assertTrue(wait_until(lambda: s.run(["reg", "query", UNINSTALL_KEY]).returncode != 0, 90, 0.5))
        self.assertEqual(self.proc.wait(timeout=30), 0)
        second = self.new_videos(set(first))
        self.assertEqual(len(second), 1, "the recording running at uninstall was lost")
        self.assert_plays(second[0])

        # Nothing of ours is left but the user's recordings and settings.
        self.assertTrue(wait_until(lambda: not (self.app() / "uninstall.exe").exists(), 30))
        left = self.files_under(r"C:\Program Files") - program_files_before
        self.assertEqual(left, {"Korvane Screen Recorder/KorvaneScreenRec.xml"})
        self.assertFalse(s.unix_path(SHORTCUT_WIN).exists())
        self.assertIsNone(s.reg_query(RUN_KEY, "Korvane Screen Recorder"))
        listing = s.run([FFMPEG_EXE, "-hide_banner", "-list_devices", "true", "-f", "dshow", "-i", "dummy"]).stderr
        self.assertNotIn("krvscreenrecorder", listing)
        self.assertNotIn("krvaudiorecorder", listing)
        self.assertEqual(self.new_videos(set()), first + second)
        machine = self.machine_registry()
        self.assertEqual([name for name in OUR_NAMES if name in machine], [])


if __name__ == "__main__":
    unittest.main()
