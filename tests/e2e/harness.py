"""End-to-end harness: each test gets a fresh Wine prefix (copied from a prepared template),
a private Xvfb display and, when asked, a private PulseAudio server with a 48 kHz null sink.

    with WineSession(sound=True) as s:
        app = s.install_app()            # program, filters and encoder in the prefix
        s.regsvr32(app / "krvscreenrec.dll")
        p = s.start([app / "KorvaneScreenRec.exe"])
        hwnd = s.wait_window("TKRV_SREC_Main")
        s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        s.screenshot("/tmp/x.png")

Everything a session starts is ended by PID when it closes.
"""
import getpass
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WIN_BUILD = Path(os.environ.get("KRV_WIN_BUILD", ROOT / "build" / "win64"))
FFMPEG_EXE = ROOT / ".deps" / "ffmpeg-win" / "ffmpeg.exe"
LIB = ROOT / "scripts" / "lib.sh"
APP_DIR_WIN = r"C:\Program Files\Korvane Screen Recorder"
ADDON_DIR_WIN = r"C:\Program Files\MPlayer Addon"
# Where the program keeps its settings and its log unless a writable settings file sits beside it.
USER_DATA_WIN = "C:\\users\\%s\\AppData\\Roaming\\Korvane Screen Recorder" % getpass.getuser()
USER_LOG_WIN = "C:\\users\\%s\\AppData\\Local\\Korvane Screen Recorder" % getpass.getuser()
PROGRAM_KEY = r"HKCU\Software\Korvane Screen Recorder"
# The program asks its version service at every start. Tests point it at a closed port on
# this machine, which refuses at once, so no start waits on the network; the update tests
# replace it with a service of their own.
VERSION_SERVICE_VALUE = "VersionServiceURL"
NO_VERSION_SERVICE = "http://127.0.0.1:1/info/check/version.php"
# No Mono or Gecko prompts, and Wine's menu builder off: the prefixes' shortcuts must not
# become launchers in the Linux desktop's menu.
WINE_DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


def _read_command_ids():
    """Menu command identifiers, read from the program's own header."""
    ids = {}
    header = ROOT / "src" / "app" / "command_ids.hpp"
    if header.exists():
        for name, value in re.findall(r"constexpr\s+\w+\s+(\w+)\s*=\s*(\d+)\s*;", header.read_text()):
            ids[name] = int(value)
    return ids


COMMANDS = _read_command_ids()


class WineSession:
    def __init__(self, sound=False, screen="1280x800x24", prefix=None, display=None, installed=True):
        """prefix: a persistent prefix folder instead of a fresh temporary one (made from the
        template when missing); display: an existing X display instead of a private Xvfb;
        installed: the prefix comes with the built installer already run (when it is built),
        else it is a plain fresh prefix with Carlito."""
        self.installed = installed
        self.sound = sound
        self.screen = screen
        self.persistent_prefix = Path(prefix) if prefix else None
        self.existing_display = display
        self.procs = []

    # -- lifecycle -------------------------------------------------------------------------
    def __enter__(self):
        self.work = Path(tempfile.mkdtemp(prefix="krv-e2e."))
        self.prefix = self.persistent_prefix or self.work / "prefix"
        if not (self.prefix / "system.reg").exists():
            setup = installer_path() if self.installed else None
            if setup:
                script = '. "$0" && krv_new_installed_prefix "$1" "$2"'
                args = [str(self.prefix), str(setup)]
            else:
                script = '. "$0" && krv_new_prefix "$1" && krv_prefix_fonts "$1"'
                args = [str(self.prefix)]
            subprocess.run(["bash", "-c", script, str(LIB)] + args, check=True)
            self._no_crash_dialog()
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", WINEDLLOVERRIDES=WINE_DLL_OVERRIDES)
        if self.existing_display:
            self.display = self.existing_display
            self.env["DISPLAY"] = self.display
        else:
            self._start_xvfb()
        if self.sound:
            self._start_pulse()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        # The server's folder is named after the prefix's inode: a prefix made after this one
        # is removed may get the same inode, and must not meet this server still ending.
        if not wait_until(lambda: not self.processes("wineserver"), 30, 0.05):
            print(f"wineserver of {self.prefix} did not end", file=sys.stderr, flush=True)
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.send_signal(signal.SIGTERM)
                    p.wait(timeout=5)
                except Exception:
                    p.kill()
        self.procs.clear()
        shutil.rmtree(self.work, ignore_errors=True)

    def _no_crash_dialog(self):
        """A crashed program ends instead of waiting behind Wine's crash dialog, which a later
        test in the same prefix would find in place of its own windows. Written into the
        registry file before the prefix's server starts."""
        with open(self.prefix / "user.reg", "a", encoding="utf-8") as f:
            f.write('\n[Software\\\\Wine\\\\WineDbg] 1700000000\n"ShowCrashDialog"=dword:00000000\n')

    def crash_lines(self):
        """Wine's "Unhandled ..." lines of every program started with start() so far, each with
        the binary and function the crash address lies in. A child's crash line lands in its
        parent's standard error, so the address, not the file, tells whose code crashed."""
        lines = []
        for f in sorted(self.work.glob("stderr-*.txt")):
            lines += [describe_crash(l) for l in f.read_text(errors="replace").splitlines() if "Unhandled" in l]
        return lines

    def processes(self, name):
        """Linux PIDs of this session's Wine processes whose command line names `name`."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if name.encode() not in Path(f"/proc/{pid}/cmdline").read_bytes():
                    continue
                if f"WINEPREFIX={self.prefix}".encode() in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                    found.append(int(pid))
            except OSError:
                continue
        return found

    def _spawn(self, args, **kw):
        p = subprocess.Popen([str(a) for a in args], env=self.env, **kw)
        self.procs.append(p)
        return p

    def _start_xvfb(self):
        # Xvfb picks a free display itself and says which: two sessions that chose a number at
        # the same moment could otherwise both take one display, and the first to close would
        # pull it from under the other's programs.
        r, w = os.pipe()
        try:
            self.xvfb = self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
            os.close(w)
            w = None
            number = b""
            with os.fdopen(r, "rb") as f:
                r = None
                number = f.readline().strip()
        finally:
            for fd in (r, w):
                if fd is not None:
                    os.close(fd)
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number.decode()}"
        self.env["DISPLAY"] = self.display

    def _start_pulse(self):
        run = self.work / "run"
        (run / "pulse").mkdir(parents=True)
        os.chmod(run, 0o700)
        self.env["XDG_RUNTIME_DIR"] = str(run)
        sock = run / "pulse" / "native"
        self.pulse = self._spawn(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={sock}",
             "-L", "module-null-sink sink_name=test_sink rate=48000 channels=2",
             "-L", "module-always-sink"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["PULSE_SERVER"] = f"unix:{sock}"
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                subprocess.run(["pactl", "set-default-sink", "test_sink"], env=self.env, check=True)
                subprocess.run(["pactl", "set-default-source", "test_sink.monitor"], env=self.env, check=True)
                self._prime_monitor()
                return
            time.sleep(0.1)
        raise RuntimeError("pulseaudio did not start")

    def _prime_monitor(self):
        """The null sink's monitor gives the first recording stream its data only after up to
        two seconds; later streams start at once. Open one briefly so tests don't see the lag."""
        rec = subprocess.Popen(["parec", "-d", "test_sink.monitor", "--raw"], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        watchdog = threading.Timer(3, rec.kill)
        watchdog.start()
        try:
            rec.stdout.read1(4096)
        finally:
            watchdog.cancel()
            rec.kill()
            rec.wait()

    def play_sine(self, sink, frequency, amplitude=0.5):
        """A steady tone made inside the sound server and played on `sink`; returns the module
        that plays it (unload it to stop). Made in the server's own thread as the sink asks for
        it, so no client of ours can run late and leave a gap in it, however busy the machine:
        a tone that comes out broken was broken by what recorded it."""
        r = subprocess.run(["pactl", "load-module", "module-sine", f"sink={sink}", f"frequency={frequency}"],
                           env=self.env, capture_output=True, text=True, check=True)
        module = r.stdout.strip()
        self._keep_sink_quick(sink)
        if amplitude != 0.5:  # the module's own level is half of full scale
            listing = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, capture_output=True,
                                     text=True, check=True).stdout
            index = re.search(rf"Sink Input #(\d+)\n(?:\t.*\n)*?\tOwner Module: {module}\n", listing).group(1)
            subprocess.run(["pactl", "set-sink-input-volume", index, f"{20 * math.log10(amplitude / 0.5):.4f}dB"],
                           env=self.env, check=True)
        return module

    def _keep_sink_quick(self, sink):
        """A null sink with no low-latency client works in blocks of up to two seconds, and a
        recording stream opened on its monitor then waits that long for its first data. A
        reader asking for 10 ms, held for the session and drained by a thread, keeps the sink
        in short blocks; its own overruns touch nobody else. Returns once it has data."""
        # A sink unloaded and loaded again under the same name (a test's microphone) is another
        # sink, whose old reader ended with it: one reader per sink by its index.
        sinks = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env, capture_output=True, text=True,
                               check=True).stdout
        index = next(line.split("\t")[0] for line in sinks.splitlines() if line.split("\t")[1:2] == [sink])
        self.quick_sinks = getattr(self, "quick_sinks", set())
        if (sink, index) in self.quick_sinks:
            return
        self.quick_sinks.add((sink, index))
        rec = self._spawn(["parec", "--latency-msec=10", "-d", f"{sink}.monitor", "--raw"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
        first = threading.Event()

        def drain():
            while rec.stdout.read1(65536):
                first.set()
            rec.stdout.close()

        threading.Thread(target=drain, daemon=True).start()
        first.wait(5)

    # -- Wine ------------------------------------------------------------------------------
    def unix_path(self, win_path):
        """Unix path of a C:\\ path inside this prefix."""
        p = str(win_path).replace("\\", "/")
        if p[1:3] == ":/" and p[0].upper() == "C":
            return self.prefix / "drive_c" / p[3:]
        if p[1:3] == ":/" and p[0].upper() == "Z":
            return Path("/") / p[3:]
        raise ValueError(win_path)

    @staticmethod
    def win_path(unix_path):
        return "Z:" + str(Path(unix_path).resolve()).replace("/", "\\")

    def run(self, args, timeout=120, check=False, **kw):
        """Runs a Windows program to its end; returns the CompletedProcess (text output).
        Output goes through files, not pipes: Wine's background processes started by the
        first program of a prefix inherit its handles and would keep a pipe open."""
        argv = ["wine"] + [str(a) for a in args]
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            env = kw.pop("env", self.env)
            p = subprocess.Popen(argv, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL, **kw)
            try:
                rc = p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                raise
            out.seek(0)
            err.seek(0)
            r = subprocess.CompletedProcess(argv, rc, out.read().decode("utf-8", "replace"),
                                            err.read().decode("utf-8", "replace"))
        if check:
            r.check_returncode()
        return r

    def start(self, args, **kw):
        """Starts a Windows program and returns its Popen (the wine loader's process)."""
        kw.setdefault("stdout", subprocess.DEVNULL)
        if "stderr" not in kw:
            # Kept, so that a crash's address can be reported (crash_lines).
            with open(self.work / f"stderr-{len(self.procs):03d}.txt", "w") as err:
                return self._spawn(["wine"] + [str(a) for a in args], stderr=err, **kw)
        return self._spawn(["wine"] + [str(a) for a in args], **kw)

    def install_app(self, with_encoder=True):
        """Copies the program, the filters, the preview player and (optionally) the encoder into the prefix,
        and records the encoder folder as an installer would. Returns the app folder (unix).
        In an installed prefix this refreshes the installed files from the build; without the
        encoder, an installed ffmpeg.exe is removed."""
        app = self.unix_path(APP_DIR_WIN)
        app.mkdir(parents=True, exist_ok=True)
        for name in ("KorvaneScreenRec.exe", "krvaudiorec.dll", "krvscreenrec.dll"):
            if (WIN_BUILD / name).exists():
                shutil.copy2(WIN_BUILD / name, app / name)
        if (WIN_BUILD / "Languages").is_dir():
            shutil.copytree(WIN_BUILD / "Languages", app / "Languages", dirs_exist_ok=True)
        addon = self.unix_path(ADDON_DIR_WIN)
        addon.mkdir(parents=True, exist_ok=True)
        if with_encoder:
            shutil.copy2(FFMPEG_EXE, addon / "ffmpeg.exe")
        else:
            (addon / "ffmpeg.exe").unlink(missing_ok=True)
        if (WIN_BUILD / "mplayer.exe").exists():
            shutil.copy2(WIN_BUILD / "mplayer.exe", addon / "mplayer.exe")
        self.reg_import({r"HKLM\Software\MPlayer Addon": {"MPlayer": ADDON_DIR_WIN},
                         PROGRAM_KEY: {VERSION_SERVICE_VALUE: NO_VERSION_SERVICE}})
        return app

    def reset_program_key(self):
        """Empties the program's key but for the harness's version service address."""
        self.reg_import({PROGRAM_KEY: {VERSION_SERVICE_VALUE: NO_VERSION_SERVICE}}, replace=True)

    def reg_import(self, keys, replace=False):
        """Writes text values into keys with one `reg import` (one Wine process); with
        replace, each key is deleted first."""
        roots = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, values in keys.items():
            root, _, rest = key.partition("\\")
            full = roots.get(root, root) + "\\" + rest
            if replace:
                lines += [f"[-{full}]", ""]
            lines.append(f"[{full}]")
            for name, data in values.items():
                quoted = str(data).replace("\\", "\\\\").replace('"', '\\"')
                lines.append(f'"{name}"="{quoted}"')
            lines.append("")
        f = self.work / "import.reg"
        f.write_text("\r\n".join(lines) + "\r\n", encoding="utf-16")
        r = self.run(["reg", "import", self.win_path(f)], env=dict(self.env, WINEDEBUG="err+all"))
        if r.returncode != 0:
            raise RuntimeError(f"reg import: exit {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr[-1500:]!r}")

    def regsvr32(self, dll, unregister=False):
        """Registers (or removes) a DLL's classes. A failure is printed with Wine's error output,
        so that it stays visible in the log. (It used to fail now and then with exit code 1 and
        no output when a new prefix's programs met the server of a removed prefix with the same
        inode; close() now waits for its server to end before the prefix goes.)"""
        args = ["regsvr32", "/s"] + (["/u"] if unregister else []) + [self.win_path(dll)]
        r = self.run(args, env=dict(self.env, WINEDEBUG="err+all"))
        if r.returncode != 0:
            print(f"regsvr32 {args[1:]}: exit {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr[-1500:]!r}",
                  file=sys.stderr, flush=True)
        return r

    def reg_add(self, key, name, data, kind="REG_SZ"):
        self.run(["reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f"], check=True)

    def reg_delete(self, key, name=None):
        self.run(["reg", "delete", key] + (["/v", name] if name else []) + ["/f"])

    def reg_query(self, key, name=None):
        """Value data as text (REG_DWORD as int), or None when missing; without a name,
        a dict of every value under the key."""
        r = self.run(["reg", "query", key] + (["/v", name] if name else []))
        if r.returncode != 0:
            return None if name else {}
        values = {}
        for line in r.stdout.splitlines():
            m = re.match(r"\s{4}(.*?)\s{4}(REG_\w+)\s{4}?(.*)$", line)
            if m:
                data = m.group(3).strip()
                if m.group(2) == "REG_DWORD":
                    data = int(data, 16)
                values[m.group(1)] = data
        return values.get(name) if name else values

    def wintool(self, *args, check=True, timeout=60):
        r = self.run([WIN_BUILD / "wintool.exe"] + [str(a) for a in args], timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"wintool {args} failed: {r.returncode} {r.stderr.strip()}")
        return r.stdout.strip()

    def exit_program(self, proc, timeout=20):
        """Ends a running KorvaneScreenRec through its "Exit" command, killing it if it hangs."""
        if not proc or proc.poll() is not None:
            return
        hwnd = self.wait_window("TKRV_SREC_Main", 1)
        if hwnd:
            self.wintool("command", hwnd, COMMANDS["ID_EXIT"], check=False)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()

    def wait_window(self, cls, timeout=30.0):
        out = self.wintool("wait", cls, int(timeout * 1000), check=False, timeout=timeout + 30)
        return out or None

    def window_info(self, hwnd):
        return _parse_window(self.wintool("info", hwnd))

    def children(self, hwnd):
        return [_parse_window(line) for line in self.wintool("children", hwnd).splitlines() if line]

    def component(self, hwnd, name):
        """A child control of a window by its component name, or None."""
        return next((c for c in self.children(hwnd) if c["name"] == name), None)

    def top_windows(self):
        return [_parse_window(line) for line in self.wintool("windows").splitlines() if line]

    # -- X display -------------------------------------------------------------------------
    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       env=self.env, check=True, timeout=30)
        return path

    def drag(self, x0, y0, x1, y1):
        """A real left-button drag in a few steps, as a hand makes it."""
        self.xdotool("mousemove", "--sync", x0, y0)
        self.xdotool("mousedown", 1)
        time.sleep(0.2)
        for t in (0.3, 0.7, 1.0):
            self.xdotool("mousemove", "--sync", int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t))
            time.sleep(0.15)
        self.xdotool("mouseup", 1)
        time.sleep(0.5)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True, timeout=30).stdout.strip()

    def wait_still(self, timeout=10.0):
        """Waits until two grabs of the display in a row are the same, so a screenshot shows
        what was drawn last (a page just shown, a button repainted after the pointer left).
        True when it settled; a blinking caret only makes it take a few grabs more."""
        def grab():
            return subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                                  env=self.env, capture_output=True, timeout=30).stdout
        last = [grab()]

        def same():
            now = grab()
            equal = now == last[0]
            last[0] = now
            return equal
        return wait_until(same, timeout, 0.1)

    def round_trip(self, hwnd, timeout=30.0):
        """Sends WM_NULL; True once the window's thread has answered, that is, come back to its
        messages: what it was handling then (a command, a close) is done."""
        return wait_until(lambda: self.wintool("send", hwnd, 0, 0, 0, check=False) == "0", timeout)

    def wait_started(self, main, timeout=30.0):
        """True once the program's start is over: the recording frame, made last, exists and
        the panel's thread has come back to its messages."""
        return bool(wait_until(lambda: self.wait_window("TFrameSelectForm", 5), timeout) and self.round_trip(main))


class ProgramTestCase(unittest.TestCase):
    """One Wine session per test class with the program installed, the filters in `filters`
    registered and, with `sound`, a private sound server; every test starts the program afresh
    from a clean settings file, log and program key, and ends it through "Exit"."""

    sound = False
    filters = ()

    @classmethod
    def setUpClass(cls):
        cls.s = WineSession(sound=cls.sound).__enter__()
        try:
            cls.app = cls.s.install_app()
            cls.exe = cls.app / "KorvaneScreenRec.exe"
            for dll in cls.filters:
                r = cls.s.regsvr32(cls.app / dll)
                assert r.returncode == 0, (dll, r)
            if "krvaudiorec.dll" in cls.filters:
                # Wine has no loopback capture: the audio source records the output's monitor.
                cls.s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"
        except Exception:
            cls.s.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def setUp(self):
        self.proc = None
        for f in ("KorvaneScreenRec.xml", "KorvaneScreenRec.log"):
            (self.app / f).unlink(missing_ok=True)
        shutil.rmtree(self.user_data(), ignore_errors=True)
        shutil.rmtree(self.user_log(), ignore_errors=True)
        self.s.reset_program_key()

    def user_data(self):
        """The per-user folder of the settings (unix path)."""
        return self.s.unix_path(USER_DATA_WIN)

    def user_log(self):
        """The per-user folder of the log (unix path)."""
        return self.s.unix_path(USER_LOG_WIN)

    def restore_languages(self):
        """Puts the shipped language files back after a test replaced or removed some."""
        shutil.copytree(WIN_BUILD / "Languages", self.app / "Languages", dirs_exist_ok=True)

    def tearDown(self):
        self.s.exit_program(self.proc)
        crashes = self.s.crash_lines()
        if crashes:
            print("program crash during this test: " + " | ".join(crashes), file=sys.stderr, flush=True)

    def log(self):
        """The program's log file as text ("" before it exists)."""
        path = self.app / "KorvaneScreenRec.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def balloon_text(self):
        """Text of the tray balloon Wine shows (a tooltip window of its tray), or None."""
        tips = [w for w in self.s.top_windows() if w["class"] == "tooltips_class32" and w["visible"]]
        return tips[0]["text"] if tips else None

    def launch_with_settings(self, settings=""):
        """Starts the program with logging on, recordings in C:\\krvvideos and `settings` (XML
        elements under <Settings>); returns the main window once it shows."""
        (self.app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
            r"<RecordingVideoFolder>C:\krvvideos</RecordingVideoFolder>"
            f"{settings}</Settings></Configuration>\n")
        self.proc = self.s.start([self.exe])
        hwnd = self.s.wait_window("TKRV_SREC_Main", 30)
        self.assertIsNotNone(hwnd, "main window did not appear")
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        return hwnd


# -- crash addresses ------------------------------------------------------------------------
# Our binaries are linked at image bases of their own (cmake/windows.cmake), apart from
# ffmpeg.exe's; each has a map file beside it in the build.
CRASH_IMAGES = (("KorvaneScreenRec.exe", "KorvaneScreenRec.map"), ("mplayer.exe", "mplayer.map"),
                ("krvaudiorec.dll", "krvaudiorec.map"), ("krvscreenrec.dll", "krvscreenrec.map"))


def pe_image_range(path):
    """(image base, size of image) from a PE32+ file's headers, or None."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
        pe = int.from_bytes(head[0x3C:0x40], "little")
        if head[pe:pe + 4] != b"PE\0\0":
            return None
        opt = pe + 24
        if int.from_bytes(head[opt:opt + 2], "little") != 0x20B:
            return None
        return int.from_bytes(head[opt + 24:opt + 32], "little"), int.from_bytes(head[opt + 56:opt + 60], "little")
    except OSError:
        return None


def _map_symbol(map_path, address):
    """The nearest symbol at or below the address in a GNU ld map file, with the offset."""
    best = None
    try:
        for line in open(map_path, errors="replace"):
            m = re.match(r"^\s+0x([0-9a-f]{8,16})\s+([A-Za-z_.$?@][\w.$?@:<>~,* ]*)$", line)
            if m:
                value = int(m.group(1), 16)
                if value <= address and (best is None or value > best[0]):
                    best = (value, m.group(2).strip())
    except OSError:
        return None
    return f"{best[1]}+{address - best[0]:#x}" if best else None


def _nearest_symbol(binary, address):
    """The nearest code symbol (static and anonymous-namespace ones too) at or below the
    address, from the binary's own symbol table, with the offset."""
    try:
        out = subprocess.run(["x86_64-w64-mingw32-nm", "-C", "--defined-only", str(binary)], capture_output=True,
                             text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    best = None
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("t", "T"):
            value = int(parts[0], 16)
            if value <= address and (best is None or value > best[0]):
                best = (value, parts[2])
    return f"{best[1]}+{address - best[0]:#x}" if best else None


def locate_address(address):
    """'mplayer.exe+0x1a2b (function)' for an address in one of our binaries or ffmpeg.exe."""
    images = [(WIN_BUILD / exe, WIN_BUILD / mp) for exe, mp in CRASH_IMAGES] + [(FFMPEG_EXE, None)]
    for path, map_path in images:
        r = pe_image_range(path)
        if not r or not r[0] <= address < r[0] + r[1]:
            continue
        where = f"{path.name}+{address - r[0]:#x}"
        func = None
        try:
            out = subprocess.run(["x86_64-w64-mingw32-addr2line", "-f", "-C", "-e", str(path), hex(address)],
                                 capture_output=True, text=True, timeout=30).stdout.split("\n")
            if out and out[0] and out[0] != "??":
                func = out[0] + (f" at {out[1]}" if len(out) > 1 and not out[1].startswith("??") else "")
        except (OSError, subprocess.TimeoutExpired):
            pass
        if not func:
            func = _nearest_symbol(path, address) or (map_path and _map_symbol(map_path, address))
        return where + (f" ({func})" if func else "")
    return None


def describe_crash(line):
    """Wine's crash line with the binary, offset and function of its address appended."""
    m = re.search(r"at address ([0-9a-fA-Fx]+)", line) or re.search(r"\(0x([0-9a-fA-F]+)\)", line)
    if not m:
        return line
    address = int(m.group(1), 16)
    where = locate_address(address)
    return f"{line} -> {where or 'not in our binaries or ffmpeg.exe (a system library)'}"


def installer_path():
    """The newest installer in the Windows build, or None when it was not built."""
    found = sorted(WIN_BUILD.glob("KorvaneScreenRecSetup-*.exe"), key=lambda p: p.stat().st_mtime)
    return found[-1] if found else None


def _parse_window(line):
    # Output is stripped, so a window without name and text loses its trailing tabs.
    f = line.split("\t")
    f += [""] * (11 - len(f))
    return {"hwnd": f[0], "class": f[1], "visible": f[2] == "1", "x": int(f[3]), "y": int(f[4]),
            "w": int(f[5]), "h": int(f[6]), "pid": int(f[7]), "id": int(f[8]), "name": f[9],
            "text": _unescape(f[10] if len(f) > 10 else "")}


def _unescape(text):
    return re.sub(r"\\([\\rnt])", lambda m: {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}[m.group(1)], text)


def wait_until(predicate, timeout=20.0, interval=0.2):
    """Polls predicate until it returns something truthy; returns that value or None."""
    deadline = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() >= deadline:
            return None
        time.sleep(interval)


# -- a clock on the display ---------------------------------------------------------------
# CLOCK_BITS black or white blocks along the bottom of the display hold the time in hundredths
# of a second since the clock started: every captured frame tells when it was captured.
CLOCK_BITS, CLOCK_BLOCK = 20, 24


def start_clock(session):
    """Shows the clock; returns its process (ended with the session at the latest)."""
    height = int(session.screen.split("x")[1])
    expr = f"255*gt(bitand(floor(T*100),pow(2,floor(X/{CLOCK_BLOCK}))),0)"
    return session._spawn(["ffplay", "-loglevel", "error", "-an", "-noborder", "-left", "0", "-top",
                    str(height - CLOCK_BLOCK), "-f", "lavfi", "-i",
                    f"nullsrc=s={CLOCK_BITS * CLOCK_BLOCK}x{CLOCK_BLOCK}:r=60,format=gray,geq=lum='{expr}'"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_clock(gray, width):
    """The clock's value (seconds) from 8-bit grey pixels, rows 'width' wide, blocks at the top."""
    row = (CLOCK_BLOCK // 2) * width
    return sum(1 << i for i in range(CLOCK_BITS) if gray[row + i * CLOCK_BLOCK + CLOCK_BLOCK // 2] > 128) / 100


def clocks_in_video(path, screen_height):
    """The clock's value in every frame of a recording of the whole display."""
    width = CLOCK_BITS * CLOCK_BLOCK
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vf",
                        f"crop={width}:{CLOCK_BLOCK}:0:{screen_height - CLOCK_BLOCK},format=gray", "-f", "rawvideo",
                        "-"], capture_output=True, check=True)
    size = width * CLOCK_BLOCK
    return [read_clock(r.stdout[i:i + size], width) for i in range(0, len(r.stdout) - size + 1, size)]
