"""Where an installed program keeps its settings and log: in the user's application data, not
in Program Files (which a user cannot write on Windows); a writable file beside the program
keeps being used there; a damaged file is copied aside once; a save that fails is logged and
told in a balloon. (A file beside the program that cannot be written is copied to the user's
folder once: Wine lets root write any file, so the native table of ChooseSettingsPlace covers it.)
A damaged file is told in a balloon; the log is in the local application data."""
import os
import re
import subprocess
import time
import unittest

from harness import COMMANDS, ProgramTestCase, wait_until

MAIN = "TKRV_SREC_Main"
DIALOG = "TSettingsForm"
XML = "KorvaneScreenRec.xml"
LOG = "KorvaneScreenRec.log"
CB_SETCURSEL, CB_GETCURSEL, WM_COMMAND, CBN_SELCHANGE = 0x14E, 0x147, 0x111, 1


def settings(body):
    return f'<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>{body}</Settings></Configuration>\n'


class SettingsPlaceTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        for f in self.app.glob("KorvaneScreenRec*.xml*"):
            os.chmod(f, 0o644)
            f.unlink()

    def start(self):
        self.proc = self.s.start([self.exe])
        hwnd = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(hwnd, "main window did not appear")
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        return hwnd

    def exit(self):
        self.s.exit_program(self.proc)
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.proc = None

    def open_dialog(self, main):
        self.s.wintool("command", main, COMMANDS["ID_ADVANCED_SETTINGS"])
        dlg = self.s.wait_window(DIALOG, 20)
        self.assertIsNotNone(dlg, "settings dialog did not open")
        self.assertTrue(wait_until(lambda: self.s.window_info(dlg)["visible"], 10))
        return dlg, {c["name"]: c for c in self.s.children(dlg) if c["name"]}

    def apply_frame_rate(self, main, index):
        """Chooses a frame rate in the dialog and presses "Apply Settings"."""
        dlg, controls = self.open_dialog(main)
        fps = controls["ComboBox7"]
        self.s.wintool("send", fps["hwnd"], CB_SETCURSEL, index, 0)
        self.s.wintool("send", dlg, WM_COMMAND, (CBN_SELCHANGE << 16) | fps["id"], int(fps["hwnd"], 16))
        self.s.wintool("click", controls["savesettings_button"]["hwnd"])
        self.assertTrue(wait_until(lambda: self.s.wintool("info", dlg, check=False) == "", 10), "dialog stayed open")

    def shown_frame_rate(self, main):
        dlg, controls = self.open_dialog(main)
        index = int(self.s.wintool("send", controls["ComboBox7"]["hwnd"], CB_GETCURSEL, 0, 0))
        self.s.wintool("click", controls["rkGlassButton1"]["hwnd"])
        self.assertTrue(wait_until(lambda: self.s.wintool("info", dlg, check=False) == "", 10))
        return index

    def settings_files_in_program_files(self):
        root = self.s.unix_path(r"C:\Program Files")
        return sorted(str(p.relative_to(root)) for p in root.rglob("KorvaneScreenRec*.xml*"))

    def balloon(self, words, timeout=30):
        """The texts of the visible tray balloons that hold `words`, once there are any."""
        return wait_until(lambda: [w["text"] for w in self.s.top_windows()
                                   if w["class"] == "tooltips_class32" and w["visible"] and words in w["text"]],
                          timeout)

    def log(self, folder):
        path = folder / LOG
        return path.read_text(errors="replace") if path.exists() else ""

    def test_an_installed_program_keeps_its_settings_in_the_users_folder(self):
        self.assertEqual(self.settings_files_in_program_files(), [], "the installer made a settings file")
        main = self.start()
        self.apply_frame_rate(main, 2)
        self.exit()
        stored = (self.user_data() / XML).read_text()
        self.assertIn("<RecVideoFPS>2</RecVideoFPS>", stored)
        self.assertEqual(self.settings_files_in_program_files(), [])
        # The applied value is what the next start shows.
        main = self.start()
        self.assertEqual(self.shown_frame_rate(main), 2)

    def test_a_writable_file_beside_the_program_stays_in_use_with_its_log(self):
        (self.app / XML).write_text(settings("<RecVideoFPS>4</RecVideoFPS>"))
        main = self.start()
        self.assertEqual(self.shown_frame_rate(main), 4)
        self.apply_frame_rate(main, 1)
        self.exit()
        self.assertIn("<RecVideoFPS>1</RecVideoFPS>", (self.app / XML).read_text())
        self.assertIn("--- Checking System ... ---", self.log(self.app))
        self.assertFalse((self.user_data() / XML).exists())

    def test_a_damaged_file_is_copied_aside_once(self):
        self.user_data().mkdir(parents=True, exist_ok=True)
        damaged = settings("<RecVideoFPS>3</RecVideoFPS><WMText>a < b</WMText>")
        # The same damage at two starts (the first run's saves repair the file; here it comes back).
        for _ in range(2):
            (self.user_data() / XML).write_text(damaged)
            self.start()
            # The user is told, not only the log (which is off by default).
            self.assertTrue(self.balloon("could not be read"), "no balloon")
            self.exit()
            self.assertRegex(self.log(self.user_log()), r"Err - Settings file KorvaneScreenRec.xml is damaged .*"
                                                         r"KorvaneScreenRec.damaged.xml")
        # The log is in the local application data, not beside the roaming settings.
        self.assertFalse((self.user_data() / LOG).exists())
        copies = sorted(p.name for p in self.user_data().glob("KorvaneScreenRec.damaged*"))
        self.assertEqual(copies, ["KorvaneScreenRec.damaged.xml"])
        self.assertEqual((self.user_data() / "KorvaneScreenRec.damaged.xml").read_text(), damaged)

    def test_a_save_that_fails_is_logged_and_told_once(self):
        self.user_data().mkdir(parents=True, exist_ok=True)
        (self.user_data() / XML).write_text(settings("<Message>TRUE</Message>"))
        # The store writes beside the file and renames; a folder in the way makes every save fail.
        (self.user_data() / (XML + ".tmp")).mkdir()
        try:
            main = self.start()
            # The balloon shows for 10 s from the first failed save, which can be the start's own
            # (the display menu stores its choice): looked for then, or after the dialog's saves.
            told = self.balloon("could not be saved", 10)
            self.apply_frame_rate(main, 1)  # one save per key
            told = told or self.balloon("could not be saved")
            self.assertTrue(told, "no balloon; " + self.log(self.user_log())[-1500:])
            if os.environ.get("KRV_E2E_SHOTS"):
                self.s.screenshot(os.path.join(os.environ["KRV_E2E_SHOTS"], "settings-not-saved.png"))
            self.apply_frame_rate(main, 2)
            log = self.log(self.user_log())
            self.assertEqual(len(re.findall(r"Err - Settings could not be saved to .*KorvaneScreenRec.xml", log)), 1, log)
            self.assertNotIn("<RecVideoFPS>", (self.user_data() / XML).read_text())
            # The values stay in effect for the run.
            self.assertEqual(self.shown_frame_rate(main), 2)
        finally:
            subprocess.run(["rm", "-rf", str(self.user_data() / (XML + ".tmp"))])

if __name__ == "__main__":
    unittest.main()
