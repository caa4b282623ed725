"""scripts/setup.sh against copies of the apt configuration in both layouts Debian 12 uses
(deb822 sources.list.d/debian.sources, as in Debian's images; one-line sources.list, as after
Debian's own installer), with stand-ins for apt-get and npm that record their calls. A first
run whose `apt-get update` fails must leave nothing behind that breaks the second."""
import os
import shutil
import sys
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SETUP = ROOT / "scripts" / "setup.sh"

DEB822 = """Types: deb
# a mirror
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.invalid/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""
ONE_LINE = """# deb cdrom:[Debian GNU/Linux 12.5.0]/ bookworm main
deb http://mirror.invalid/debian/ bookworm main non-free-firmware
deb http://mirror.invalid/debian-security bookworm-security main non-free-firmware
"""
ONE_LINE_WITH_SOURCES = ONE_LINE + "deb-src http://mirror.invalid/debian/ bookworm main\n"

# Stand-ins: apt-get fails its first `update` when asked to, and gives a pugixml source
# package; npm gives the encoder's package; sudo runs the command and notes it.
APT_GET = r"""#!/bin/bash
echo "apt-get $*" >>"$STUB_LOG"
case "$1" in
  update)
    cat "$KRV_APT_ETC"/sources.list.d/korvane-src.* >>"$STUB_LOG" 2>/dev/null
    if [ -f "$STUB_FAIL_UPDATE" ]; then rm "$STUB_FAIL_UPDATE"; echo "E: no network" >&2; exit 100; fi ;;
  source)
    mkdir -p stub/pugixml-1.13/src && echo '// pugixml' >stub/pugixml-1.13/src/pugixml.cpp
    tar -czf pugixml_1.13.orig.tar.gz -C stub pugixml-1.13 && rm -rf stub ;;
esac
"""
NPM = r"""#!/bin/bash
echo "npm $*" >>"$STUB_LOG"
mkdir -p package && echo MZ >package/ffmpeg.exe && echo "GPL" >package/LICENSE
tar -czf ffmpeg-installer-win32-x64-4.1.0.tgz package && rm -rf package
"""
SUDO = r"""#!/bin/bash
echo "sudo $*" >>"$STUB_LOG"
exec "$@"
"""
NOT_ROOT_ID = """#!/bin/bash
[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"
"""


class SetupScriptTest(unittest.TestCase):
    def prepare(self, sources=None, sources_list=None, stubs=("apt-get", "npm"), fail_first_update=False):
        self.tmp = Path(tempfile.mkdtemp(prefix="krv-setup-test."))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])
        self.etc = self.tmp / "etc-apt"
        (self.etc / "sources.list.d").mkdir(parents=True)
        if sources is not None:
            (self.etc / "sources.list.d" / "debian.sources").write_text(sources)
        if sources_list is not None:
            (self.etc / "sources.list").write_text(sources_list)
        self.deps = self.tmp / "deps"
        self.log = self.tmp / "calls.log"
        self.log.touch()
        bin_dir = self.tmp / "bin"
        bin_dir.mkdir()
        scripts = {"apt-get": APT_GET, "npm": NPM, "sudo": SUDO, "id": NOT_ROOT_ID}
        for name in stubs:
            (bin_dir / name).write_text(scripts[name])
            (bin_dir / name).chmod(0o755)
        self.fail_marker = self.tmp / "fail-update"
        if fail_first_update:
            self.fail_marker.touch()
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", KRV_APT_ETC=str(self.etc),
                        KRV_DEPS_DIR=str(self.deps), STUB_LOG=str(self.log), STUB_FAIL_UPDATE=str(self.fail_marker))

    def run_setup(self):
        return subprocess.run(["bash", str(SETUP)], env=self.env, capture_output=True, text=True, timeout=300)

    def made(self):
        """Files the run left in the apt configuration and the dependency folder."""
        return sorted(p.relative_to(self.tmp).as_posix() for p in self.tmp.rglob("*")
                      if p.is_file() and p.parts[len(self.tmp.parts)] in ("etc-apt", "deps"))

    def test_both_layouts_a_failed_first_run_and_a_second(self):
        deb822_src = DEB822.replace("Types: deb\n", "Types: deb-src\n")
        one_line_src = ("deb-src http://mirror.invalid/debian/ bookworm main non-free-firmware\n"
                        "deb-src http://mirror.invalid/debian-security bookworm-security main non-free-firmware\n")
        rows = [
            # name, debian.sources, sources.list, the file made, its content
            ("deb822", DEB822, None, "etc-apt/sources.list.d/korvane-src.sources", deb822_src),
            ("one-line", None, ONE_LINE, "etc-apt/sources.list.d/korvane-src.list", one_line_src),
        ]
        for name, sources, sources_list, made, content in rows:
            with self.subTest(name):
                self.prepare(sources, sources_list, fail_first_update=True)
                before = self.made()
                first = self.run_setup()
                self.assertNotEqual(first.returncode, 0, first.stdout)
                self.assertEqual(self.made(), before, "the failed run left files behind")

                second = self.run_setup()
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertEqual((self.tmp / made).read_text(), content)
                self.assertEqual(sorted(set(self.made()) - set(before)),
                                 sorted([made, "deps/ffmpeg-win/ffmpeg.exe", "deps/pugixml/src/pugixml.cpp"]))
                # apt read the new entries before the source package was fetched.
                calls = self.log.read_text()
                self.assertLess(calls.rindex("apt-get update"), calls.index("apt-get source"))

                third = self.run_setup()
                self.assertEqual(third.returncode, 0, third.stderr)
                self.assertEqual(self.log.read_text(), calls, "a finished set-up did the work again")

    def test_entries_that_exist_are_used(self):
        self.prepare(None, ONE_LINE_WITH_SOURCES)
        r = self.run_setup()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(list((self.etc / "sources.list.d").iterdir()), [])
        self.assertIn("apt-get source --download-only pugixml", self.log.read_text())

    def test_no_sources_stops_with_a_message(self):
        self.prepare(None, None)
        r = self.run_setup()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no apt sources", r.stderr)
        self.assertEqual(self.made(), [])

    def test_not_root(self):
        rows = [
            # stubs, exit code 0, what stderr or the call log says
            (("apt-get", "npm", "id"), False, "root is needed"),
            (("apt-get", "npm", "id", "sudo"), True, "sudo apt-get update"),
        ]
        for stubs, succeeds, says in rows:
            with self.subTest(stubs=stubs):
                if "sudo" not in stubs and shutil.which("sudo"):
                    self.skipTest("this machine has sudo")
                self.prepare(DEB822, None, stubs=stubs)
                before = self.made()
                r = self.run_setup()
                self.assertEqual(r.returncode == 0, succeeds, r.stderr)
                self.assertIn(says, r.stderr + self.log.read_text())
                if not succeeds:
                    self.assertEqual(self.made(), before)


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
    from unittest_counts import run_main
    raise SystemExit(run_main("scripts", sys.modules[__name__]))
