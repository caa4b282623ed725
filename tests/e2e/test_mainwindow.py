"""The control panel under Wine: single instance, tray, close/exit, position, log, language."""
import re
import unittest

from harness import COMMANDS, PROGRAM_KEY, ProgramTestCase, WineSession, wait_until

MAIN = "TKRV_SREC_Main"
WM_CLOSE = 0x0010
WM_SYSCOMMAND = 0x0112
SC_MINIMIZE = 0xF020


class MainWindowTest(ProgramTestCase):
    """One Wine prefix for the class; every test starts the program afresh."""

    def launch(self, *args):
        self.proc = self.s.start([self.exe, *args])
        hwnd = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(hwnd, "main window did not appear")
        return hwnd

    def info(self, hwnd):
        return self.s.window_info(hwnd)

    def wait_started(self, hwnd):
        self.assertTrue(self.s.wait_started(hwnd), "the start did not finish")

    def visible(self, hwnd):
        return self.info(hwnd)["visible"]

    def write_settings(self, body):
        (self.app / "KorvaneScreenRec.xml").write_text(
            f'<?xml version="1.0"?>\n<Configuration><Settings>{body}</Settings></Configuration>\n')

    def test_panel_appears_centred_with_its_controls(self):
        hwnd = self.launch()
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10))
        w = self.info(hwnd)
        self.assertEqual((w["w"], w["h"]), (438, 95))
        self.assertEqual((w["x"], w["y"]), ((1280 - 438) // 2, (800 - 95) // 2))
        self.assertEqual(w["text"], "Korvane Screen Recorder")
        controls = {c["name"]: c for c in self.s.children(hwnd)}
        for name, caption in (("rec_button", "Record"), ("screen_button", "Screenshot"),
                              ("settings_button", "Settings")):
            self.assertTrue(controls[name]["visible"], name)
            self.assertEqual(controls[name]["text"], caption)
        self.assertFalse(controls["stop_button"]["visible"])
        self.assertFalse(controls["FlatPanel1"]["visible"])
        self.s.xdotool("mousemove", "--sync", 5, 790)
        self.s.wait_still()  # the button under the pointer drawn plain again
        self.s.screenshot(self.s.work / "panel.png")

    def test_second_start_restores_the_first_and_exits_without_a_window(self):
        hwnd = self.launch("/Silent")
        self.wait_started(hwnd)
        self.assertFalse(self.visible(hwnd), "/silent in any case starts in the tray")
        second = self.s.run([self.exe], timeout=60)
        self.assertEqual(second.returncode, 0)
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10), "first instance was not restored")
        mains = [w for w in self.s.top_windows() if w["class"] == MAIN]
        self.assertEqual(len(mains), 1)
        self.assertIsNone(self.proc.poll())

    def test_restore_request_needs_the_exact_text(self):
        hwnd = self.launch("/SILENT")
        self.assertEqual(self.s.wintool("copydata", hwnd, 0x1493, "maximize"), "0")
        self.assertEqual(self.s.wintool("send", hwnd, 0x1493, 0, 0), "0")
        self.wait_started(hwnd)
        self.assertFalse(self.visible(hwnd))
        self.assertEqual(self.s.wintool("copydata", hwnd, 0x1493, "MAXIMIZE"), "1")
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 5))

    def test_close_hides_to_tray_and_exit_ends_the_program(self):
        hwnd = self.launch()
        self.s.wintool("post", hwnd, WM_CLOSE, 0, 0)
        self.assertTrue(wait_until(lambda: not self.visible(hwnd), 5))
        self.s.round_trip(hwnd)  # the close has been handled to its end
        self.assertIsNone(self.proc.poll(), "closing must only hide the panel")
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        self.assertEqual(self.proc.wait(timeout=20), 0)

    def test_tray_click_toggles_the_panel(self):
        hwnd = self.launch()
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10))
        click = 0x0202  # WM_LBUTTONUP as the icon reports it
        self.s.wintool("send", hwnd, 0x8001, 1, click)
        self.assertTrue(wait_until(lambda: not self.visible(hwnd), 5))
        self.assertEqual(self.s.reg_query(PROGRAM_KEY, "PosTop"), (800 - 95) // 2)
        self.s.wintool("send", hwnd, 0x8001, 1, click)
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 5))

    def test_position_persists_and_off_screen_positions_are_centred(self):
        hwnd = self.launch()
        self.s.wintool("move", hwnd, 100, 60)
        self.s.wintool("post", hwnd, WM_CLOSE, 0, 0)
        self.assertTrue(wait_until(lambda: self.s.reg_query(PROGRAM_KEY, "PosTop") == 60, 5))
        self.assertEqual(self.s.reg_query(PROGRAM_KEY, "PosLeft"), 100)
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        self.proc.wait(timeout=20)

        hwnd = self.launch()
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10))
        self.assertEqual((self.info(hwnd)["x"], self.info(hwnd)["y"]), (100, 60))
        self.s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        self.proc.wait(timeout=20)

        self.s.reg_add(PROGRAM_KEY, "PosLeft", 5000, "REG_DWORD")
        hwnd = self.launch()
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10))
        self.assertEqual((self.info(hwnd)["x"], self.info(hwnd)["y"]), ((1280 - 438) // 2, (800 - 95) // 2))

    def test_every_show_places_the_panel_before_it_appears(self):
        hwnd = self.launch()
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10))
        for left, top, expected in ((100, 60, (100, 60)), (5000, 60, ((1280 - 438) // 2, (800 - 95) // 2))):
            self.s.wintool("post", hwnd, WM_CLOSE, 0, 0)
            self.assertTrue(wait_until(lambda: not self.visible(hwnd), 5))
            self.s.reg_add(PROGRAM_KEY, "PosLeft", left, "REG_DWORD")
            self.s.reg_add(PROGRAM_KEY, "PosTop", top, "REG_DWORD")
            self.assertEqual(self.s.wintool("copydata", hwnd, 0x1493, "MAXIMIZE"), "1")
            self.assertTrue(wait_until(lambda: self.visible(hwnd), 5))
            self.assertEqual((self.info(hwnd)["x"], self.info(hwnd)["y"]), expected)

    def test_damaged_settings_file_is_kept_and_logged(self):
        damaged = ('<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
                   '<WMText>a < b</WMText><Language>English</Language></Settings></Configuration>\n')
        (self.app / "KorvaneScreenRec.xml").write_text(damaged)
        hwnd = self.launch()
        self.assertTrue(wait_until(lambda: self.visible(hwnd), 10))
        self.s.wintool("send", hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0)  # writes "Settings\Message"
        self.assertTrue(wait_until(lambda: "<Message>TRUE</Message>" in (self.app / "KorvaneScreenRec.xml").read_text(), 10))
        self.assertEqual((self.app / "KorvaneScreenRec.damaged.xml").read_text(), damaged)
        log = (self.app / "KorvaneScreenRec.log").read_text(errors="replace")
        self.assertRegex(log, r"Err - Settings file KorvaneScreenRec.xml is damaged .*KorvaneScreenRec.damaged.xml")
        (self.app / "KorvaneScreenRec.damaged.xml").unlink()

    def test_file_log_starts_with_the_banner(self):
        (self.app / "KorvaneScreenRec.log").write_text("old run\r\n")
        self.write_settings("<FileLog>yes</FileLog>")
        hwnd = self.launch()
        self.s.wintool("copydata", hwnd, 0x1493, "MAXIMIZE")
        log = (self.app / "KorvaneScreenRec.log").read_bytes().decode("latin-1")
        lines = [re.sub(r"^\d{1,2}:\d\d:\d\d\.\d{3}: ", "", l) for l in log.split("\r\n") if l]
        self.assertEqual(lines[0], "--- Korvane Screen Recorder - version 2.26.0810 ---")
        self.assertEqual(lines[1], "--- Checking System ... ---")
        self.assertRegex(lines[2], r"^--- DPI Setting: 96; Windows: 96 ---$")
        self.assertRegex(lines[3], r"^--- Operating System Found :  Windows \S.* Build\(\d+\)$")
        self.assertIn("Inf - Restoring...", lines)
        self.assertNotIn("old run", log)

    def test_without_file_log_nothing_is_written(self):
        (self.app / "KorvaneScreenRec.log").write_text("old run\r\n")
        hwnd = self.launch()
        self.wait_started(hwnd)  # the banner would have been written by now
        self.assertEqual((self.app / "KorvaneScreenRec.log").read_text(), "old run\n")
        self.assertFalse((self.user_data() / "KorvaneScreenRec.log").exists())
        self.assertFalse((self.user_log() / "KorvaneScreenRec.log").exists())

    def test_language_file_recaptions_the_buttons(self):
        lang = self.app / "Languages"
        lang.mkdir(exist_ok=True)
        text = "[MainWindow]\r\nREC_BUTTON=Aufnahme\r\nscreen_button=\"Bildschirmfoto\"\r\nsettings_button=\r\n"
        (lang / "Deutsch.lng").write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
        self.write_settings("<Language>Deutsch</Language>")
        try:
            hwnd = self.launch()
            controls = {c["name"]: c["text"] for c in self.s.children(hwnd)}
            self.assertEqual(controls["rec_button"], "Aufnahme")
            self.assertEqual(controls["screen_button"], "Bildschirmfoto")
            self.assertEqual(controls["settings_button"], "Settings")
        finally:
            self.restore_languages()

    def test_first_minimise_shows_the_balloon_once(self):
        hwnd = self.launch()
        self.s.wintool("post", hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0)
        self.assertTrue(wait_until(lambda: not self.visible(hwnd), 5))
        # Without a settings file beside the program, the user's own folder holds it.
        xml = self.user_data() / "KorvaneScreenRec.xml"
        self.assertTrue(wait_until(lambda: xml.exists() and "<Message>TRUE</Message>" in xml.read_text(), 5))
        self.assertFalse((self.app / "KorvaneScreenRec.xml").exists())


class HighDpiTest(unittest.TestCase):
    def test_panel_is_scaled_at_144_dpi(self):
        with WineSession() as s:
            app = s.install_app()
            s.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", 144, "REG_DWORD")
            p = s.start([app / "KorvaneScreenRec.exe"])
            hwnd = s.wait_window(MAIN, 30)
            self.assertTrue(wait_until(lambda: s.window_info(hwnd)["visible"], 10))
            w = s.window_info(hwnd)
            self.assertEqual((w["w"], w["h"]), (657, 143))
            s.screenshot(s.work / "panel144.png")
            s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
            p.wait(timeout=20)


if __name__ == "__main__":
    unittest.main()
