"""The installer and the uninstaller in a fresh prefix: an older build installed silently, the
current one over it while the program runs (the program is asked to exit, a changed setting
survives), both sources listed by the encoder, the program started from the Start menu
shortcut's target records through its record menu, and the uninstaller, run during a second
recording, ends the program without losing that recording and leaves nothing of ours but
the user's recordings and settings.

Then a table of failure paths, a fresh prefix each, every one ending in a consistent state:
registration failing, an upgrade while an encoder holds the screen source, a reinstall into
another folder, the uninstaller run in place (which leaves nothing for a restart), and a second
setup started while one runs."""
import os
import shutil
import hashlib
import struct
import subprocess
import tempfile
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


def build_older_installer(folder):
    """The same installer script built as an older version (with a small stand-in encoder,
    which the upgrade replaces)."""
    out = Path(folder) / f"KorvaneScreenRecSetup-{OLD_VERSION}.exe"
    subprocess.run(["makensis", "-V1", "-INPUTCHARSET", "UTF8", "-DCOMPRESSOR=zlib", f"-DVERSION={OLD_VERSION}",
                    "-DVERSION_QUAD=2.25.101.0", f"-DBUILD_DIR={WIN_BUILD}", f"-DFFMPEG={WIN_BUILD / 'mplayer.exe'}",
                    f"-DICON={ROOT / 'src/app/res/KorvaneScreenRec.ico'}", f"-DOUTFILE={out}",
                    str(ROOT / "installer" / "KorvaneScreenRec.nsi")], check=True, capture_output=True)
    return out


def require_installer(case):
    case.assertIsNotNone(installer_path(), f"no installer in {WIN_BUILD}: build the target 'installer'")
    case.assertIsNotNone(shutil.which("makensis"), "makensis is missing: run scripts/setup.sh")


class InstallerTest(unittest.TestCase):
    def setUp(self):
        require_installer(self)
        self.s = WineSession(sound=True, installed=False).__enter__()
        self.addCleanup(self.s.close)
        self.s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"
        self.setup = installer_path()
        self.proc = None

    # -- helpers ---------------------------------------------------------------------------
    def older_installer(self):
        return build_older_installer(self.s.work)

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



# Exit codes the README documents.
EXIT_IN_USE, EXIT_REGISTRATION, EXIT_SETUP_RUNNING = 3, 4, 7
SECOND_DIR_WIN = r"C:\KorvaneSecond"
PROGRAM_FILES = ("KorvaneScreenRec.exe", "krvaudiorec.dll", "krvscreenrec.dll")


class InstallerFailurePathsTest(unittest.TestCase):
    """One row per failure path; each ends with a check that the machine is consistent."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="krv-older-setup."))
        cls.older = None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        require_installer(self)
        self.setup = installer_path()
        self.version = self.setup.stem.split("-", 1)[1]

    def session(self, installed):
        s = WineSession(installed=installed).__enter__()
        self.addCleanup(s.close)
        return s

    # -- helpers ---------------------------------------------------------------------------
    def run_setup(self, s, setup, *args, env=None):
        return s.run([setup, "/S", *args], timeout=240, env=env or s.env).returncode

    def run_in_place_uninstaller(self, s, folder_win):
        """The documented silent uninstall: in place, _?= last and unquoted."""
        line = f'"{folder_win}\\uninstall.exe" /S _?={folder_win}'
        return s.run([WIN_BUILD / "wintool.exe", "exec", line], timeout=240).returncode

    def source_servers(self, s):
        """The DLL each of our sources is registered with (None when it is not)."""
        return [s.reg_query(rf"HKLM\Software\Classes\CLSID\{clsid}\InprocServer32").get("(Default)")
                for clsid in SOURCE_CLSIDS]

    def fingerprint(self, s, folder_win):
        """What a consistent install is: its entry's folder and version, the files' contents and
        where the sources are registered."""
        folder = s.unix_path(folder_win)
        files = {name: hashlib.sha256((folder / name).read_bytes()).hexdigest() if (folder / name).exists() else None
                 for name in PROGRAM_FILES}
        return {"location": s.reg_query(UNINSTALL_KEY, "InstallLocation"),
                "version": s.reg_query(UNINSTALL_KEY, "DisplayVersion"), "files": files,
                "servers": self.source_servers(s)}

    def assert_installed(self, s, folder_win, version):
        state = self.fingerprint(s, folder_win)
        self.assertEqual(state["location"], folder_win)
        self.assertEqual(state["version"], version)
        self.assertNotIn(None, state["files"].values(), state)
        self.assertEqual([server.lower() if server else None for server in state["servers"]],
                         [f"{folder_win}\\{dll}".lower() for dll in ("krvaudiorec.dll", "krvscreenrec.dll")])
        self.assertTrue(s.unix_path(SHORTCUT_WIN).exists())
        addon = s.unix_path(ADDON_DIR_WIN)
        self.assertTrue((addon / "ffmpeg.exe").exists())
        # The encoder's licence and where its source is, beside it.
        self.assertIn("GNU GENERAL PUBLIC LICENSE\n                       Version 3",
                      (addon / "ffmpeg-COPYING.GPLv3.txt").read_text())
        self.assertIn("f22fcd4483", (addon / "ffmpeg-source.txt").read_text())
        self.assertEqual(s.reg_query(r"HKLM\Software\MPlayer Addon", "MPlayer"), ADDON_DIR_WIN)

    def assert_nothing_installed(self, s, program_files_before):
        self.assertEqual(s.reg_query(UNINSTALL_KEY), {})
        self.assertEqual(self.source_servers(s), [None, None])
        self.assertFalse(s.unix_path(SHORTCUT_WIN).exists())
        root = s.unix_path(r"C:\Program Files")
        self.assertEqual({p.relative_to(root).as_posix() for p in root.rglob("*")}, program_files_before)
        subprocess.run(["wineserver", "-w"], env=s.env, timeout=60)
        machine = (s.prefix / "system.reg").read_text(errors="replace").lower()
        self.assertEqual([name for name in OUR_NAMES if name in machine], [])

    def hold_screen_source(self, s):
        """An encoder outside the install recording from our screen source, which it holds loaded."""
        err = s.work / "encoder.txt"
        with open(err, "w") as f:
            encoder = s.start([FFMPEG_EXE, "-f", "dshow", "-i", "video=krvscreenrecorder", "-t", "120", "-y",
                               s.win_path(s.work / "held.mp4")], stderr=f)
        self.assertTrue(wait_until(lambda: "frame=" in err.read_text(errors="replace"), 60), err.read_text()[-1500:])
        return encoder

    def release(self, s, encoder):
        encoder.kill()
        encoder.wait()
        dll = APP_DIR_WIN + r"\krvscreenrec.dll"
        self.assertTrue(wait_until(lambda: s.run([WIN_BUILD / "krvsetup.exe", "inuse", dll]).returncode == 0, 30))

    @staticmethod
    def setup_windows(s):
        """The setup's top-level dialogs (its wizard and its message boxes)."""
        return [w for w in s.top_windows() if w["class"] == "#32770" and w["visible"]
                and w["text"] == "Korvane Screen Recorder Setup"]

    def press(self, s, dialog, button_id, then_text=None):
        """Presses a button of the wizard or a message box by its ID; with then_text, waits for
        the wizard's next button to read that."""
        s.wintool("command", dialog, button_id)
        if then_text:
            self.assertTrue(wait_until(lambda: self.button_text(s, dialog, 1) == then_text, 60),
                            self.button_text(s, dialog, 1))

    def button_text(self, s, dialog, button_id):
        return next((c["text"] for c in s.children(dialog) if c["id"] == button_id), None)

    def older_setup(self):
        if not type(self).older:
            type(self).older = build_older_installer(self.folder)
        return type(self).older

    # -- the rows --------------------------------------------------------------------------
    def test_failure_paths(self):
        for row in (self.row_registration_fails, self.row_upgrade_while_encoder_holds_source,
                    self.row_interactive_upgrade_names_the_holder, self.row_reinstall_into_another_folder,
                    self.row_uninstall_in_place, self.row_two_setups_at_once,
                    self.row_uninstall_keeps_other_language_files):
            with self.subTest(row.__name__):
                row()

    def row_registration_fails(self):
        s = self.session(installed=False)
        root = s.unix_path(r"C:\Program Files")
        before = {p.relative_to(root).as_posix() for p in root.rglob("*")}
        # DirectShow's filter mapper lives in quartz: disabled, both sources fail to register.
        env = dict(s.env, WINEDLLOVERRIDES=s.env["WINEDLLOVERRIDES"] + ";quartz=d")
        self.assertEqual(self.run_setup(s, self.setup, env=env), EXIT_REGISTRATION)
        self.assert_nothing_installed(s, before)
        # What the user is told names the DLL and the error code.
        r = s.run([WIN_BUILD / "krvsetup.exe", "register", WIN_BUILD / "krvaudiorec.dll"], env=env)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stdout, r"^krvaudiorec\.dll refused registration \(error 0x[0-9A-F]{8}: .+\)$")
        s.run([WIN_BUILD / "krvsetup.exe", "unregister", WIN_BUILD / "krvaudiorec.dll"])

    def row_upgrade_while_encoder_holds_source(self):
        s = self.session(installed=False)
        self.assertEqual(self.run_setup(s, self.older_setup()), 0)
        before = self.fingerprint(s, APP_DIR_WIN)
        encoder = self.hold_screen_source(s)
        dll = APP_DIR_WIN + r"\krvscreenrec.dll"
        held = s.run([WIN_BUILD / "krvsetup.exe", "inuse", dll])
        self.assertEqual(held.returncode, 1)
        self.assertIn("krvscreenrec.dll", held.stdout)
        self.assertIn("ffmpeg.exe", held.stdout)

        # Silent: the documented exit code, and nothing changed.
        self.assertEqual(self.run_setup(s, self.setup), EXIT_IN_USE)
        self.assertEqual(self.fingerprint(s, APP_DIR_WIN), before)
        self.assertEqual(before["version"], OLD_VERSION)
        # The uninstaller, too, stops before anything changes.
        self.assertEqual(self.run_in_place_uninstaller(s, APP_DIR_WIN), EXIT_IN_USE)
        self.assertEqual(self.fingerprint(s, APP_DIR_WIN), before)

        # Once the encoder has ended the upgrade goes through.
        self.release(s, encoder)
        self.assertEqual(self.run_setup(s, self.setup), 0)
        self.assert_installed(s, APP_DIR_WIN, self.version)
        self.assertEqual(self.fingerprint(s, APP_DIR_WIN)["files"]["krvscreenrec.dll"],
                         hashlib.sha256((WIN_BUILD / "krvscreenrec.dll").read_bytes()).hexdigest())

    def row_interactive_upgrade_names_the_holder(self):
        """Interactive: the setup names the file and the program that holds it, Retry goes on
        once it has ended, and the Finish page starts the program."""
        s = self.session(installed=True)
        s.reg_add(PROGRAM_KEY, VERSION_SERVICE_VALUE, NO_VERSION_SERVICE)
        encoder = self.hold_screen_source(s)
        setup = s.start([self.setup])
        self.assertTrue(wait_until(lambda: self.setup_windows(s), 60))
        wizard = self.setup_windows(s)[0]["hwnd"]
        self.press(s, wizard, 1, then_text="&Install")
        self.press(s, wizard, 1)
        box = wait_until(lambda: [w for w in self.setup_windows(s) if w["hwnd"] != wizard], 120)
        self.assertTrue(box, "no message about the files in use")
        message = " ".join(c["text"] for c in s.children(box[0]["hwnd"]))
        self.assertIn(APP_DIR_WIN + r"\krvscreenrec.dll", message)
        self.assertIn("in use by ffmpeg.exe", message)
        self.release(s, encoder)
        self.press(s, box[0]["hwnd"], 4)  # IDRETRY
        self.assertTrue(wait_until(lambda: self.button_text(s, wizard, 1) == "&Finish", 180),
                        self.button_text(s, wizard, 1))
        self.assert_installed(s, APP_DIR_WIN, self.version)
        self.press(s, wizard, 1)
        self.assertEqual(setup.wait(timeout=60), 0)
        self.assertIsNotNone(s.wait_window("TKRV_SREC_Main", 60), "Finish did not start the program")

    def row_reinstall_into_another_folder(self):
        s = self.session(installed=True)
        first = s.unix_path(APP_DIR_WIN)
        (first / "KorvaneScreenRec.xml").write_text("<Configuration/>\n")
        # /D= last and unquoted. Wine's menu builder would put the shortcut into the Linux
        # desktop's menu under these folders.
        xdg = s.work / "xdg"
        env = dict(s.env, XDG_DATA_HOME=str(xdg / "data"), XDG_CONFIG_HOME=str(xdg / "config"))
        self.assertEqual(self.run_setup(s, self.setup, f"/D={SECOND_DIR_WIN}", env=env), 0)
        self.assert_installed(s, SECOND_DIR_WIN, self.version)
        subprocess.run(["wineserver", "-w"], env=s.env, timeout=60)
        self.assertEqual([p for p in xdg.rglob("*") if p.is_file()], [], "a launcher in the desktop's menu")
        # One copy: the first folder keeps only the user's settings file.
        self.assertEqual(sorted(p.name for p in first.iterdir()), ["KorvaneScreenRec.xml"])

        # An uninstaller left in a folder that is not the registered install removes its own
        # files only; the install stays whole.
        for name in PROGRAM_FILES + ("uninstall.exe",):
            shutil.copy2(s.unix_path(SECOND_DIR_WIN) / name, first / name)
        self.assertEqual(self.run_in_place_uninstaller(s, APP_DIR_WIN), 0)
        self.assertEqual(sorted(p.name for p in first.iterdir() if p.name != "uninstall.exe"),
                         ["KorvaneScreenRec.xml"])
        self.assert_installed(s, SECOND_DIR_WIN, self.version)
        listing = s.run([ADDON_DIR_WIN + r"\ffmpeg.exe", "-hide_banner", "-list_devices", "true", "-f", "dshow",
                         "-i", "dummy"]).stderr
        self.assertIn('"krvscreenrecorder"', listing)

    def row_two_setups_at_once(self):
        """A second setup while one runs (here waiting on its first page) ends at once with its
        own exit code and changes nothing."""
        s = self.session(installed=False)
        root = s.unix_path(r"C:\Program Files")
        before = {p.relative_to(root).as_posix() for p in root.rglob("*")}
        first = s.start([self.setup])
        self.assertTrue(wait_until(lambda: self.setup_windows(s), 60), "the first setup did not show")
        self.assertEqual(self.run_setup(s, self.setup), EXIT_SETUP_RUNNING)
        self.assertIsNone(first.poll(), "the first setup ended")
        first.kill()
        first.wait()
        self.assert_nothing_installed(s, before)

    def row_uninstall_keeps_other_language_files(self):
        """The Languages folder may hold another product's files: only ours go."""
        s = self.session(installed=True)
        app = s.unix_path(APP_DIR_WIN)
        (app / "Languages" / "Other.lng").write_bytes(b"\xff\xfe")
        self.assertEqual(self.run_in_place_uninstaller(s, APP_DIR_WIN), 0)
        self.assertEqual(sorted(p.relative_to(app).as_posix() for p in app.rglob("*") if p.is_file()
                                and p.name != "uninstall.exe"), ["Languages/Other.lng"])

    def row_uninstall_in_place(self):
        s = self.session(installed=True)
        root = s.unix_path(r"C:\Program Files")
        app = s.unix_path(APP_DIR_WIN)
        ours = {app.relative_to(root).as_posix(), s.unix_path(ADDON_DIR_WIN).relative_to(root).as_posix()}
        before = {p.relative_to(root).as_posix() for p in root.rglob("*")
                  if not any(p.relative_to(root).as_posix().startswith(o) for o in ours)}
        # Exit code 0 means the work is done when the uninstaller returns.
        self.assertEqual(self.run_in_place_uninstaller(s, APP_DIR_WIN), 0)
        self.assertEqual(s.reg_query(UNINSTALL_KEY), {})
        self.assertEqual(self.source_servers(s), [None, None])
        self.assertEqual([p.name for p in app.iterdir() if p.name != "uninstall.exe"] if app.exists() else [], [])
        # Its own file goes once it has ended.
        self.assertTrue(wait_until(lambda: not app.exists(), 30))
        self.assert_nothing_installed(s, before)
        # Nothing waits for a restart: management tools read a pending rename as "restart required".
        subprocess.run(["wineserver", "-w"], env=s.env, timeout=60)
        machine = (s.prefix / "system.reg").read_text(errors="replace").lower()
        at = machine.find("pendingfilerenameoperations")
        self.assertEqual(at, -1, machine[at - 200:at + 400])


if __name__ == "__main__":
    unittest.main()
