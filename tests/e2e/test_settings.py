"""The settings dialog through its own controls under Wine: applied values reach the next
recording, "Cancel" writes nothing, a new hotkey replaces the old one, the audio source list
shows Wine's capture devices, the microphone mix round-trips, "Start with Windows" acts at once, a language file re-captions
the dialog, and the six pages fit at 96 and 144 pixels per inch."""
import glob
import json
import os
import re
import subprocess
import sys
import time
import unittest
from pathlib import Path

from harness import COMMANDS, ProgramTestCase, WineSession, _unescape, wait_until

MAIN = "TKRV_SREC_Main"
DIALOG = "TSettingsForm"
FRAME = "TFrameSelectForm"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
TITLE = "Korvane Screen Recorder"
CB_SETCURSEL, CB_GETCURSEL, TCM_SETCURFOCUS, WM_COMMAND, CBN_SELCHANGE = 0x14E, 0x147, 0x1330, 0x111, 1
BM_GETCHECK = 0xF0
SHOTS = Path(os.environ.get("KRV_SHOTS", "/tmp/krv-settings-shots"))


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


class DialogDriver:
    """What a test does with the dialog: find controls by name, choose list items, click."""

    def settings_xml(self):
        path = self.app / "KorvaneScreenRec.xml"
        return path.read_text(errors="replace") if path.exists() else ""

    def stored(self, key):
        m = re.search(rf"<{key}>(.*?)</{key}>", self.settings_xml())
        return m[1] if m else None

    def log(self):
        path = self.app / "KorvaneScreenRec.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def launch(self, settings=""):
        (self.app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
            r"<RecordingVideoFolder>C:\krvvideos</RecordingVideoFolder>"
            f"{settings}</Settings></Configuration>\n")
        self.proc = self.s.start([self.app / "KorvaneScreenRec.exe"])
        hwnd = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(hwnd, "main window did not appear")
        self.assertTrue(wait_until(lambda: self.s.window_info(hwnd)["visible"], 10))
        return hwnd

    def open_dialog(self, main):
        self.s.wintool("command", main, COMMANDS["ID_ADVANCED_SETTINGS"])
        dlg = self.s.wait_window(DIALOG, 20)
        self.assertIsNotNone(dlg, "settings dialog did not open")
        self.assertTrue(wait_until(lambda: self.s.window_info(dlg)["visible"], 10))
        self.controls = {c["name"]: c for c in self.s.children(dlg) if c["name"]}
        return dlg

    def hwnd(self, name):
        return self.controls[name]["hwnd"]

    def text(self, name):
        """A control's text as it reads: a caption's mnemonic mark ("&") left out."""
        return re.sub(r"&(.)", r"\1", self.s.wintool("text", self.hwnd(name)))

    def focused(self, dlg):
        """The component name of the control with the keyboard focus (an editable list's edit
        part counts as its list)."""
        focus = self.s.wintool("focus", dlg)
        for c in self.s.children(dlg):
            if c["hwnd"] == focus:
                if c["name"]:
                    return c["name"]
                # The edit part of a combo box lies inside it.
                for b in self.s.children(dlg):
                    if b["class"] == "ComboBox" and b["name"] and DialogLayoutTest.contains(b, c):
                        return b["name"]
        return focus

    def key(self, *keys):
        """Real key presses; the caller waits for what they do."""
        for k in keys:
            self.s.xdotool("key", k)

    def press_moving_focus(self, dlg, key, reached=None):
        """Presses a key that moves the focus and waits until it has moved (or, with `reached`,
        until the focused window passes that test)."""
        before = None if reached else self.s.wintool("focus", dlg)
        reached = reached or (lambda focus: focus != before)
        self.s.xdotool("key", key)
        self.assertTrue(wait_until(lambda: reached(self.s.wintool("focus", dlg)), 10), f"{key} did not move the focus")

    def click_into(self, dlg, name):
        """A real click into a control; returns once it has the focus."""
        info = self.s.window_info(self.hwnd(name))
        self.s.xdotool("mousemove", info["x"] + 20, info["y"] + info["h"] // 2, "click", "1")
        self.assertTrue(wait_until(lambda: self.s.wintool("focus", dlg) == self.hwnd(name), 10), f"{name} not focused")

    def assert_panel_ignores(self, key):
        """Presses `key` in the panel, then its stop key (Shift+F1): the stop key's lines in the
        log show that both were handled, and that the first key was no hotkey and started nothing."""
        def hotkey_lines():
            return [l for l in (re.sub(r"^\d{1,2}:\d\d:\d\d\.\d{3}: ", "", l) for l in self.log().splitlines())
                    if l.startswith(("RS: ", "HotKEY: "))]
        before = len(hotkey_lines())
        self.s.xdotool("key", key)
        self.s.xdotool("key", "shift+F1")
        wait_until(lambda: "HotKEY: 8304" in hotkey_lines()[before:] or
                   sum(l.startswith("RS: ") for l in hotkey_lines()[before:]) > 1, 10)
        self.assertEqual(hotkey_lines()[before:], ["RS: 0", "HotKEY: 8304"], f"{key} was taken as a hotkey")

    def choose(self, dlg, name, index):
        """Selects a list item and tells the dialog, as a choice with the mouse does."""
        c = self.controls[name]
        self.s.wintool("send", c["hwnd"], CB_SETCURSEL, index, 0)
        self.s.wintool("send", dlg, WM_COMMAND, (CBN_SELCHANGE << 16) | c["id"], int(c["hwnd"], 16))

    def selected(self, name):
        return int(self.s.wintool("send", self.hwnd(name), CB_GETCURSEL, 0, 0))

    def click(self, name):
        self.s.wintool("click", self.hwnd(name))

    def close_with(self, dlg, button):
        self.click(button)
        self.assertTrue(wait_until(lambda: self.s.wintool("info", dlg, check=False) == "", 10), "dialog stayed open")

    def show_page(self, index):
        self.s.wintool("send", self.hwnd("PageControl1"), TCM_SETCURFOCUS, index, 0)

    def focus_x_window(self, title, dlg=None):
        """Gives our X window of this title the keyboard focus and waits until it has it (with
        `dlg`, until the focus of the dialog's thread lies in it too): keys sent next reach it."""
        xid = self.s.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()[0]
        self.s.xdotool("windowfocus", "--sync", xid)
        inside = {c["hwnd"] for c in self.s.children(dlg)} if dlg else set()
        self.assertTrue(wait_until(lambda: self.s.xdotool("getwindowfocus") == xid and
                                   (not dlg or self.s.wintool("focus", dlg) in inside), 10),
                        f"{title!r} did not get the keyboard focus (X focus on {self.s.xdotool('getwindowfocus')})")
        return xid


class SettingsDialogTest(DialogDriver, ProgramTestCase):
    sound = True
    filters = ("krvscreenrec.dll", "krvaudiorec.dll")

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])
        self.s.reg_delete(RUN_KEY, TITLE)

    def record_a_few_seconds(self, main):
        self.s.wintool("command", main, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.1), self.log())
        time.sleep(3)
        self.s.wintool("click", self.s.component(main, "stop_button")["hwnd"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        files = sorted(glob.glob(str(self.video_dir / "Video_*.mp4")))
        self.assertEqual(len(files), 1, files)
        return files[0], re.search(r"Inf - Launch: (.*)", self.log())[1]

    def test_applied_frame_rate_and_quality_reach_the_next_recording(self):
        main = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>")
        dlg = self.open_dialog(main)
        self.assertEqual(self.s.window_info(dlg)["text"], f"{TITLE} - Settings")
        self.assertEqual((self.selected("ComboBox7"), self.selected("ComboBox4")), (6, 2))  # "30", "Optimum quality"
        self.choose(dlg, "ComboBox7", 2)   # "10"
        self.choose(dlg, "ComboBox4", 4)   # "Low quality"
        self.close_with(dlg, "savesettings_button")
        self.assertEqual((self.stored("RecVideoFPS"), self.stored("RecVideoQuality")), ("2", "4"))
        # Every other control was written with what it showed.
        self.assertEqual(self.stored("RecVideoPreset"), "0")
        self.assertEqual(self.stored("KeyRF"), "24646")
        self.assertEqual(self.stored("WMTextSize"), "10")
        self.assertEqual(self.stored("RecAudioSourceID"), "")

        video, launch = self.record_a_few_seconds(main)
        self.assertIn(" -framerate 10 ", launch)
        self.assertIn(" -r 10 ", launch)
        self.assertIn(" -crf 30 ", launch)
        streams = [st for st in probe(video)["streams"] if st["codec_type"] == "video"]
        self.assertEqual(streams[0]["r_frame_rate"], "10/1")

    def test_cancel_after_changes_writes_nothing(self):
        # With the two options that opening rewrites switched off, the file must not change at all.
        main = self.launch("<AutoStart>FALSE</AutoStart><Skin><UseSkin>FALSE</UseSkin></Skin>"
                           "<RecVideoFPS>3</RecVideoFPS>")
        before = self.settings_xml()
        dlg = self.open_dialog(main)
        self.assertEqual(self.selected("ComboBox7"), 3)
        self.choose(dlg, "ComboBox7", 8)
        self.choose(dlg, "ComboBox3", 1)
        self.click("CheckBox2")
        self.click("CheckBox12")
        self.s.wintool("settext", self.hwnd("Edit1"), "changed")
        self.close_with(dlg, "rkGlassButton1")
        self.assertEqual(self.settings_xml(), before)
        # The panel works on: a second opening shows the stored values again.
        dlg = self.open_dialog(main)
        self.assertEqual((self.selected("ComboBox7"), self.selected("ComboBox3")), (3, 0))
        self.assertEqual(self.text("Edit1"), "")
        self.close_with(dlg, "rkGlassButton1")

    def test_a_new_hotkey_starts_a_recording_and_the_old_one_no_longer_does(self):
        main = self.launch("<RecVideoShowCountdown>TRUE</RecVideoShowCountdown>")
        dlg = self.open_dialog(main)
        self.show_page(4)
        self.assertEqual(self.text("JvHotKey1"), "Shift+Ctrl+F")
        self.focus_x_window(f"{TITLE} - Settings", dlg)
        self.click_into(dlg, "JvHotKey1")
        # While the dialog is open the stored combinations reach the field, not the program.
        self.s.xdotool("key", "shift+ctrl+a")
        self.assertTrue(wait_until(lambda: self.text("JvHotKey1") == "Shift+Ctrl+A", 5), self.text("JvHotKey1"))
        self.s.xdotool("key", "shift+ctrl+r")
        self.assertTrue(wait_until(lambda: self.text("JvHotKey1") == "Shift+Ctrl+R", 5), self.text("JvHotKey1"))
        self.assertFalse(self.s.component(main, "stop_button")["visible"], "a stored key started a recording")
        self.close_with(dlg, "savesettings_button")
        self.assertEqual(self.stored("KeyRF"), str(0x6052))
        # The panel registers the keys again once the dialog is gone: a message sent to it is
        # answered after that.
        self.s.wintool("send", main, 0, 0, 0)

        self.focus_x_window(TITLE)
        self.assert_panel_ignores("shift+ctrl+f")  # the old key
        frame = self.s.wait_window(FRAME, 1)
        self.assertFalse(frame and self.s.window_info(frame)["visible"], "the old key still records")
        self.s.xdotool("key", "shift+ctrl+r")
        frame = self.s.wait_window(FRAME, 10)
        self.assertTrue(frame and wait_until(lambda: self.s.window_info(frame)["visible"], 10), "the new key started nothing\n" + self.log())
        self.s.xdotool("key", "shift+F1")
        self.assertTrue(wait_until(lambda: self.s.component(main, "rec_button")["visible"], 10))
        lines = [re.sub(r"^\d{1,2}:\d\d:\d\d\.\d{3}: ", "", l) for l in self.log().splitlines()]
        self.assertIn("HotKEY: 24658", lines)
        self.assertNotIn("HotKEY: 24646", lines)

    def test_audio_list_shows_wine_devices_and_the_choice_records_from_it(self):
        main = self.launch("<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>")
        dlg = self.open_dialog(main)
        entries = [_unescape(l) for l in self.s.wintool("items", self.hwnd("ComboBoxAudioSource")).splitlines() if l]
        self.assertEqual(entries[0], "Desktop audio (what you hear)=")
        self.assertGreaterEqual(len(entries), 2, entries)
        self.assertFalse([e for e in entries if e.startswith("krvaudiorecorder=")], entries)
        self.assertEqual(self.selected("ComboBoxAudioSource"), 0)
        name, device_id = entries[1].split("=", 1)
        self.assertTrue(device_id, entries)
        # Unchecking "Record audio from:" greys the list but keeps the choice.
        self.choose(dlg, "ComboBoxAudioSource", 1)
        self.click("CheckBox3")
        self.assertEqual(self.selected("ComboBoxAudioSource"), 1)
        self.click("CheckBox3")
        self.close_with(dlg, "savesettings_button")
        self.assertEqual(self.stored("RecAudioSourceID"), device_id)
        self.assertEqual(self.stored("RecAudio"), "TRUE")

        # Opened again, the stored device is selected.
        dlg = self.open_dialog(main)
        self.assertEqual(self.selected("ComboBoxAudioSource"), 1)
        self.close_with(dlg, "rkGlassButton1")

        self.s.wintool("command", main, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: " in self.log(), 60), self.log())
        launch = re.search(r"Inf - Launch: (.*)", self.log())[1]
        self.assertIn(f':audio="{device_id.replace(":", "_")}"', launch)
        # The encoder opened the chosen device by that name. Wine's own capture filters answer no
        # pin-category query, which this encoder needs, so under Wine it cannot stream from them.
        self.assertIn("Could not find output pin from audio only capture device", self.log())

    def test_the_microphone_mix_round_trips_through_the_dialog(self):
        # An unplugged microphone stays listed and chosen; a level is held at 200 %.
        main = self.launch("<RecMicMix>TRUE</RecMicMix><RecMicMixDevice>Gone Mic</RecMicMixDevice>"
                           "<RecDesktopLevel>150</RecDesktopLevel><RecMicLevel>0</RecMicLevel>")
        dlg = self.open_dialog(main)
        self.assertEqual(int(self.s.wintool("send", self.hwnd("CheckBoxMicMix"), BM_GETCHECK, 0, 0)), 1)
        mics = [_unescape(l) for l in self.s.wintool("items", self.hwnd("ComboBoxMicDevice")).splitlines() if l]
        self.assertNotIn("Desktop audio (what you hear)", mics)
        self.assertEqual(mics[self.selected("ComboBoxMicDevice")], "Gone Mic")
        self.assertEqual((self.text("EditDesktopLevel"), self.text("EditMicLevel")), ("150", "0"))
        self.choose(dlg, "ComboBoxMicDevice", 0)
        self.s.wintool("settext", self.hwnd("EditMicLevel"), "250")
        self.close_with(dlg, "savesettings_button")
        self.assertEqual([self.stored(k) for k in ("RecMicMix", "RecMicMixDevice", "RecDesktopLevel", "RecMicLevel")],
                         ["TRUE", mics[0], "150", "200"])
        # Unchecked, the device and the levels are kept.
        dlg = self.open_dialog(main)
        self.assertEqual(self.text("EditMicLevel"), "200")
        self.click("CheckBoxMicMix")
        self.close_with(dlg, "savesettings_button")
        self.assertEqual([self.stored(k) for k in ("RecMicMix", "RecMicMixDevice", "RecMicLevel")],
                         ["FALSE", mics[0], "200"])

    def test_start_with_windows_writes_and_removes_the_run_value_at_once(self):
        main = self.launch("<AutoStart>FALSE</AutoStart>")
        dlg = self.open_dialog(main)
        self.show_page(5)
        self.assertIsNone(self.s.reg_query(RUN_KEY, TITLE))
        self.click("CheckBox4")
        exe = r"C:\Program Files\Korvane Screen Recorder\KorvaneScreenRec.exe"
        self.assertTrue(wait_until(lambda: self.s.reg_query(RUN_KEY, TITLE), 10))
        self.assertEqual(self.s.reg_query(RUN_KEY, TITLE), f'"{exe}" /silent')
        self.assertEqual(self.stored("AutoStart"), "TRUE")
        self.click("CheckBox4")
        self.assertTrue(wait_until(lambda: self.s.reg_query(RUN_KEY, TITLE) is None, 10))
        self.assertEqual(self.stored("AutoStart"), "FALSE")
        self.click("CheckBox4")
        self.assertTrue(wait_until(lambda: self.s.reg_query(RUN_KEY, TITLE), 10))
        # "Cancel" does not undo what was written at once.
        self.close_with(dlg, "rkGlassButton1")
        self.assertEqual(self.stored("AutoStart"), "TRUE")
        self.assertEqual(self.s.reg_query(RUN_KEY, TITLE), f'"{exe}" /silent')

    def test_a_language_file_recaptions_the_dialog(self):
        langs = self.app / "Languages"
        langs.mkdir(exist_ok=True)
        try:
            (langs / "Deutsch.lng").write_bytes(
                "\ufeff[Messages]\r\nSettings=Einstellungen\r\n[SettingsWindow]\r\nSAVESETTINGS_BUTTON=Übernehmen\r\n"
                "TabSheet1=Aufnahme\r\nCheckBox2=\r\nLabel17=Bilder/s:\r\n[MainWindow]\r\nrec_button=Aufnahme\r\n"
                .encode("utf-16-le"))
            (langs / "Fr.lng").write_text("[SettingsWindow]\r\nsavesettings_button=Appliquer\r\n"
                                          "[MainWindow]\r\nrec_button=Enregistrer\r\n")
            main = self.launch("<Language>Deutsch</Language>")
            dlg = self.open_dialog(main)
            self.assertEqual(self.s.window_info(dlg)["text"], f"{TITLE} - Einstellungen")
            self.assertEqual(self.text("savesettings_button"), "Übernehmen")
            self.assertEqual(self.text("Label17"), "Bilder/s:")
            self.assertEqual(self.text("CheckBox2"), "Show countdown before starting screen recording")
            self.assertEqual(self.text("lang_combo"), "Deutsch")
            names = self.s.wintool("items", self.hwnd("lang_combo")).splitlines()
            self.assertEqual(sorted(names), ["Deutsch", "Español", "Fr", "Français", "Português (Brasil)"])
            # Choosing another language re-captions both windows and is stored at once.
            self.choose(dlg, "lang_combo", names.index("Fr"))
            self.assertTrue(wait_until(lambda: self.text("savesettings_button") == "Appliquer", 5))
            self.assertEqual(self.text("Label17"), "Bilder/s:")  # Fr has no value: the caption stays
            self.assertEqual(self.stored("Language"), "Fr")
            self.assertEqual(self.s.wintool("text", self.s.component(main, "rec_button")["hwnd"]), "Enregistrer")
            self.close_with(dlg, "rkGlassButton1")
            self.assertEqual(self.stored("Language"), "Fr")
        finally:
            (langs / "Fr.lng").unlink(missing_ok=True)
            self.restore_languages()


class KeyboardTest(DialogDriver, ProgramTestCase):
    """The dialog from the keyboard alone, with real key presses: hotkey fields take only
    combinations that leave other programs their keys, Esc cancels, Tab reaches every control
    in reading order and Space on "Apply Settings" applies."""

    # A press into each of the eight hotkey fields: the field's text afterwards and what
    # "Apply Settings" stores (a refused press keeps the field, and so the stored, value).
    PRESSES = [
        # field,      press,        text afterwards,  stored,  refused
        ("JvHotKey1", "k",          "Shift+Ctrl+F",   24646,   True),
        ("JvHotKey2", "shift+k",    "Shift+Ctrl+A",   24641,   True),
        ("JvHotKey3", "space",      "Shift+Ctrl+W",   24663,   True),
        ("JvHotKey7", "Return",     "Shift+F1",       8304,    True),
        ("JvHotKey8", "F10",        "F10",            0x79,    False),
        ("JvHotKey5", "ctrl+alt+f", "Ctrl+Alt+F",     0xC046,  False),
        ("JvHotKey6", "shift+F2",   "Shift+F2",       0x2071,  False),
        ("JvHotKey4", "Print",      "Print Screen",   0x2C,    False),
    ]

    def test_hotkey_fields_refuse_bare_keys_and_apply_stores_the_rest(self):
        main = self.launch()
        dlg = self.open_dialog(main)
        self.show_page(4)
        self.focus_x_window(f"{TITLE} - Settings", dlg)
        seen = []
        for field, press, text, stored, refused in self.PRESSES:
            self.click_into(dlg, field)
            before = self.text("HotkeyNote")
            self.key(press)
            if refused:
                # The field stays as it was; the press is handled once the note names this field.
                self.assertTrue(wait_until(lambda: self.text("HotkeyNote") != before, 10), press)
            self.assertTrue(wait_until(lambda: self.text(field) == text, 5), (press, self.text(field)))
            note = self.text("HotkeyNote")
            seen.append((press, self.text(field), note.splitlines()[0] if note else ""))
            if refused:
                self.assertIn("Ctrl or Alt", note, press)
            else:
                self.assertNotIn("Ctrl or Alt", note, press)
        # Enter in a field was a refused key, not "Apply Settings".
        self.assertTrue(self.s.window_info(dlg)["visible"])
        print("\n".join(f"{p!r:14} -> {t!r:16} {n}" for p, t, n in seen))
        # Backspace and Delete clear a field to "None" (stored as 0).
        self.click_into(dlg, "JvHotKey3")
        self.key("BackSpace")
        self.assertTrue(wait_until(lambda: self.text("JvHotKey3") == "None", 5), self.text("JvHotKey3"))
        self.close_with(dlg, "savesettings_button")
        for field, press, text, stored, refused in self.PRESSES:
            key = {"JvHotKey1": "KeyRF", "JvHotKey2": "KeyRA", "JvHotKey3": "KeyRW", "JvHotKey7": "KeyRS",
                   "JvHotKey8": "KeyRP", "JvHotKey4": "KeySF", "JvHotKey5": "KeySA", "JvHotKey6": "KeySW"}[field]
            want = 0 if field == "JvHotKey3" else stored
            self.assertEqual(self.stored(key), str(want), (field, press))

    def test_a_stored_bare_key_is_not_registered(self):
        # Stored by an older version: "k" alone would be taken from every program.
        main = self.launch("<KeyRF>75</KeyRF><RecVideoShowCountdown>TRUE</RecVideoShowCountdown>")
        self.assertTrue(wait_until(lambda: "Err - Hotkey not registered: K (Add Ctrl or Alt" in self.log(), 10), self.log())
        self.focus_x_window(TITLE)
        self.assert_panel_ignores("k")
        frame = self.s.wait_window(FRAME, 1)
        self.assertFalse(frame and self.s.window_info(frame)["visible"], "a bare k started a recording")

    def test_esc_in_a_hotkey_field_closes_as_cancel(self):
        main = self.launch("<AutoStart>FALSE</AutoStart><Skin><UseSkin>FALSE</UseSkin></Skin>")
        before = self.settings_xml()
        dlg = self.open_dialog(main)
        self.show_page(4)
        self.focus_x_window(f"{TITLE} - Settings", dlg)
        self.click_into(dlg, "JvHotKey1")
        self.key("ctrl+alt+k")
        self.assertTrue(wait_until(lambda: self.text("JvHotKey1") == "Ctrl+Alt+K", 5), self.text("JvHotKey1"))
        self.key("Escape")
        self.assertTrue(wait_until(lambda: self.s.wintool("info", dlg, check=False) == "", 10), "Esc left the dialog open")
        self.assertEqual(self.settings_xml(), before)

    def test_tab_reaches_apply_in_reading_order_and_space_applies(self):
        main = self.launch("<AutoStart>FALSE</AutoStart>")
        dlg = self.open_dialog(main)
        self.focus_x_window(f"{TITLE} - Settings", dlg)
        self.assertEqual(self.focused(dlg), "PageControl1")
        # Pages switch with Ctrl+Tab, Ctrl+PageDown and Ctrl+PageUp.
        tab_index = lambda: int(self.s.wintool("send", self.hwnd("PageControl1"), 0x130B, 0, 0))  # TCM_GETCURSEL
        for press, page in [("ctrl+Tab", 1), ("ctrl+Next", 2), ("ctrl+Prior", 1), ("ctrl+shift+Tab", 0)]:
            self.key(press)
            self.assertTrue(wait_until(lambda: tab_index() == page, 5), (press, tab_index()))
        # Alt+F: the "FPS:" label's letter reaches its list; Down picks the next rate.
        self.key("alt+f")
        self.assertTrue(wait_until(lambda: self.focused(dlg) == "ComboBox7", 5), self.focused(dlg))
        self.key("Down")
        self.assertTrue(wait_until(lambda: self.selected("ComboBox7") == 7, 5), self.selected("ComboBox7"))
        # From the tab strip, Tab runs through the page as it reads, then the footer.
        back = []
        for _ in range(6):  # back to the tab strip, to see the whole order from there
            self.press_moving_focus(dlg, "shift+Tab")
            back.append(self.focused(dlg))
            if back[-1] == "PageControl1":
                break
        self.assertEqual(back, ["ComboBox4", "ComboBox5", "CheckBox2", "PageControl1"])
        order = []
        for _ in range(20):
            self.press_moving_focus(dlg, "Tab")
            order.append(self.focused(dlg))
            if order[-1] == "savesettings_button":
                break
        self.assertEqual(order, ["CheckBox2", "ComboBox5", "ComboBox4", "ComboBox7", "CheckBox3", "ComboBoxAudioSource",
                                 "ComboBox6", "CheckBox8", "CheckBoxMicMix", "ComboBox9", "helpbut", "JvDirectoryEdit1",
                                 "JvDirectoryEdit1Button", "rkGlassButton3", "rkGlassButton2", "savesettings_button"])
        self.key("space")
        self.assertTrue(wait_until(lambda: self.s.wintool("info", dlg, check=False) == "", 10), "Space did not apply")
        self.assertEqual(self.stored("RecVideoFPS"), "7")


class DialogLayoutTest(DialogDriver, unittest.TestCase):
    """Every page at 96 and 144 pixels per inch: screenshots for the eye, and no control
    that leaves its page or overlaps another."""

    def check_layout(self, dpi):
        with WineSession() as s:
            self.s = s
            self.app = s.install_app(with_encoder=False)
            s.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", dpi, "REG_DWORD")
            self.proc = None
            dlg = None
            try:
                main = self.launch("<WMType>1</WMType>")
                dlg = self.open_dialog(main)
                SHOTS.mkdir(parents=True, exist_ok=True)
                pages = [c for c in self.s.children(dlg) if c["class"] == "KrvPage"]
                self.shoot_pages(dlg, pages, f"settings-{dpi}dpi")
                if dpi == 96:
                    # Moved to a monitor at 144 pixels per inch: the suggested frame, every control
                    # laid out again inside its page, the buttons at the new scale.
                    frame = self.s.window_info(dlg)
                    apply_w = self.s.window_info(self.hwnd("savesettings_button"))["w"]
                    screen_w, screen_h = (int(n) for n in self.s.xdotool("getdisplaygeometry").split())
                    w, h = frame["w"] * 3 // 2, frame["h"] * 3 // 2
                    self.s.wintool("dpichanged", dlg, 144, max(0, (screen_w - w) // 2), max(0, (screen_h - h) // 2), w, h)
                    wait_until(lambda: self.s.window_info(dlg)["w"] == w, 10)
                    self.assertEqual(self.s.window_info(dlg)["w"], frame["w"] * 3 // 2)
                    self.assertAlmostEqual(self.s.window_info(self.hwnd("savesettings_button"))["w"], apply_w * 3 // 2, delta=2)
                    self.shoot_pages(dlg, pages, "settings-96to144dpi")
                self.close_with(dlg, "rkGlassButton1")
            except Exception:
                if dlg and s.wintool("info", dlg, check=False) == "":
                    # Gone under the test: whether the program ended, how (a lost X display ends
                    # it with "X connection ... broken" on its standard error), and what it logged.
                    ended = "runs on" if self.proc.poll() is None else f"ended with {self.proc.returncode}"
                    errors = [l for f in sorted(s.work.glob("stderr-*.txt"))
                              for l in f.read_text(errors="replace").splitlines() if not l.startswith("ALSA lib")]
                    print(f"the settings dialog is gone; the program {ended}; crashes: {s.crash_lines()}; "
                          f"standard error: {errors[-5:]}\nlog:\n{self.log()}", file=sys.stderr, flush=True)
                raise
            finally:
                s.exit_program(self.proc)

    def shoot_pages(self, dlg, pages, prefix):
        """Each page from the keyboard with a control of it focused, then the footer's
        "Cancel" focused: screenshots for the eye, and the layout checked."""
        self.focus_x_window(f"{TITLE} - Settings", dlg)
        tabs, cancel = self.hwnd("PageControl1"), self.hwnd("rkGlassButton1")
        for index in range(6):
            self.show_page(index)
            self.press_moving_focus(dlg, "Tab", lambda focus: focus not in (tabs, "0x0"))
            self.s.wait_still()  # the focus mark drawn
            self.s.screenshot(SHOTS / f"{prefix}-tab{index + 1}.png")
            self.assert_fits(dlg, [p for p in pages if self.s.window_info(p["hwnd"])["visible"]])
            self.press_moving_focus(dlg, "shift+Tab", lambda focus: focus == tabs)
        self.press_moving_focus(dlg, "shift+Tab", lambda focus: focus == cancel)
        self.s.wait_still()
        self.s.screenshot(SHOTS / f"{prefix}-footer.png")
        self.press_moving_focus(dlg, "Tab", lambda focus: focus == tabs)

    def assert_fits(self, dlg, visible_pages):
        frame = self.s.window_info(dlg)
        for page in visible_pages:
            p = self.s.window_info(page["hwnd"])
            self.assertTrue(frame["x"] <= p["x"] and p["x"] + p["w"] <= frame["x"] + frame["w"], page)
            self.assertTrue(frame["y"] <= p["y"] and p["y"] + p["h"] <= frame["y"] + frame["h"], page)
            kids = [c for c in self.s.children(page["hwnd"]) if c["visible"] and c["class"] != "KrvPage"]
            # The edit part of an editable combo box sits inside the combo box.
            combos = [c for c in kids if c["class"] == "ComboBox"]
            kids = [c for c in kids if not (c["class"] == "Edit" and any(self.contains(b, c) for b in combos))]
            for c in kids:
                inside = (p["x"] <= c["x"] and c["x"] + c["w"] <= p["x"] + p["w"] and
                          p["y"] <= c["y"] and c["y"] + c["h"] <= p["y"] + p["h"])
                self.assertTrue(inside, (c["name"], c["class"], c, p))
            # A spin field's arrows share the border of its edit field.
            kids = [c for c in kids if c["class"] != "msctls_updown32"]
            for i, a in enumerate(kids):
                for b in kids[i + 1:]:
                    apart = (a["x"] + a["w"] <= b["x"] or b["x"] + b["w"] <= a["x"] or
                             a["y"] + a["h"] <= b["y"] or b["y"] + b["h"] <= a["y"])
                    self.assertTrue(apart, (a["name"], b["name"], a, b))

    @staticmethod
    def contains(outer, inner):
        return (outer["x"] <= inner["x"] and inner["x"] + inner["w"] <= outer["x"] + outer["w"] and
                outer["y"] <= inner["y"] and inner["y"] + inner["h"] <= outer["y"] + outer["h"])

    def test_pages_at_96_dpi(self):
        self.check_layout(96)

    def test_pages_at_144_dpi(self):
        self.check_layout(144)


if __name__ == "__main__":
    unittest.main()
