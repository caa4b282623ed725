"""The run command's Wine set-up: a template prefix whose `wineboot` failed is never marked ready
(the next run makes it again), and the desktop-audio filter's test switch, which makes it record
the default input, is set only with the private sound server: on the user's own desktop that
input is the microphone."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

ROOT = Path(__file__).resolve().parents[2]
LIB = ROOT / "scripts" / "lib.sh"
sys.path.insert(0, str(ROOT / "scripts"))

# wineboot fails while $STUB_FAIL exists. As with Wine, the registry files are written by the
# wineserver when it ends (`wineserver -w` returns then), not by wineboot itself; a wineboot
# that ends with 0 having made nothing leaves none ($STUB_NO_REGISTRY).
WINE = r"""#!/bin/bash
echo "wine $*" >>"$STUB_LOG"
if [ "$1" = wineboot ]; then
  mkdir -p "$WINEPREFIX/drive_c/users/me"
  [ -f "$STUB_FAIL" ] && exit 1
  [ -f "$STUB_NO_REGISTRY" ] || touch "$WINEPREFIX/.unsaved-registry"
fi
exit 0
"""
WINESERVER = r"""#!/bin/bash
echo "wineserver $*" >>"$STUB_LOG"
if [ "$1" = -w ] && [ -f "$WINEPREFIX/.unsaved-registry" ]; then
  rm "$WINEPREFIX/.unsaved-registry"
  touch "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg"
fi
"""


class TemplatePrefix(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="krv-prefix."))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.dir)])
        stubs = self.dir / "bin"
        stubs.mkdir()
        for name, body in (("wine64", WINE), ("wineserver", WINESERVER)):
            (stubs / name).write_text(body)
            (stubs / name).chmod(0o755)
        self.cache = self.dir / "cache"
        self.env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}", KRV_CACHE=str(self.cache),
                        STUB_LOG=str(self.dir / "log"), STUB_FAIL=str(self.dir / "fail"),
                        STUB_NO_REGISTRY=str(self.dir / "noreg"))

    def make_template(self):
        return subprocess.run(["bash", "-c", '. "$0" && krv_template_prefix', str(LIB)], env=self.env,
                              capture_output=True, text=True, timeout=60)

    def test_a_failed_wineboot_leaves_no_ready_template(self):
        template = self.cache / "wine-template"
        for marker in ("fail", "noreg"):
            with self.subTest(failure=marker):
                (self.dir / marker).touch()
                r = self.make_template()
                self.assertNotEqual(r.returncode, 0, r.stderr)
                self.assertIn("wineboot failed", r.stderr)
                self.assertFalse(template.exists(), "a broken template was kept")
                (self.dir / marker).unlink()
        # The next run makes it.
        r = self.make_template()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue((template / ".ready").exists())
        self.assertTrue((template / "system.reg").exists())

    def test_a_new_prefix_is_not_made_from_a_failed_template(self):
        (self.dir / "fail").touch()
        target = self.dir / "prefix"
        r = subprocess.run(["bash", "-c", '. "$0" && krv_new_prefix "$1"', str(LIB), str(target)], env=self.env,
                           capture_output=True, text=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertFalse(target.exists())


class CaptureSwitch(unittest.TestCase):
    """run_app.main with the Wine session, the installer and the demo replaced: what environment
    the program would be started with."""

    def run_main(self, argv, display):
        import run_app
        sessions = []

        class Session:
            def __init__(self, sound=False, **kw):
                self.sound, self.env = sound, {}
                sessions.append(self)

            def __enter__(self):
                return self

            def __exit__(self, *exc):
                return False

            def start(self, cmd, **kw):
                return mock.Mock(wait=lambda: 0)

        with mock.patch.object(run_app, "WineSession", Session), \
                mock.patch.object(run_app, "prepare_prefix"), \
                mock.patch.object(run_app, "install", return_value=Path("/nowhere")), \
                mock.patch.object(run_app, "demo"), \
                mock.patch.object(run_app, "have_display", return_value=display), \
                mock.patch.object(sys, "argv", ["run_app.py"] + argv), \
                mock.patch.dict(os.environ, {"DISPLAY": ":9"}):
            os.environ.pop("KRVAUDIOREC_CAPTURE_INPUT", None)
            run_app.main()
        self.assertEqual(len(sessions), 1)
        return sessions[0]

    def test_only_the_private_sound_server_gets_the_switch(self):
        rows = [
            # argv, an X display there, private sound server, switch set
            ([], True, False, False),
            (["--demo"], True, True, True),
            ([], False, True, True),
        ]
        for argv, display, private, switched in rows:
            with self.subTest(argv=argv, display=display):
                s = self.run_main(argv, display)
                self.assertEqual(s.sound, private)
                self.assertEqual(s.env.get("KRVAUDIOREC_CAPTURE_INPUT") == "1", switched, s.env)
                self.assertNotIn("KRVAUDIOREC_CAPTURE_INPUT", os.environ)


if __name__ == "__main__":
    unittest.main()
