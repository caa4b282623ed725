"""The shipped language files in an installed program: the installer puts them where the program
looks, the settings dialog lists them, choosing one re-captions the panel and the dialog, and
screenshots of the panel, every settings page and the editor in each language (in $KRV_SHOTS,
default /tmp/krv-language-shots) show the longer words."""
import os
import unittest
from pathlib import Path

import test_settings
from harness import COMMANDS, ProgramTestCase, wait_until
from test_settings import DialogDriver

SHOTS = Path(os.environ.get("KRV_SHOTS", "/tmp/krv-language-shots"))
SHIPPED = ["Deutsch", "Español", "Français", "Português (Brasil)"]
EDITOR = "TVideoPrevForm"


class LanguagesTest(DialogDriver, ProgramTestCase):
    contains = staticmethod(test_settings.DialogLayoutTest.contains)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # install_app refreshes the files from the build: the installed template shows the installer's.
        cls.installed = sorted(p.stem for p in (cls.app / "Languages").glob("*.lng"))

    def test_installed_languages_are_listed_and_recaption_the_panel(self):
        self.assertEqual(self.installed, SHIPPED)
        main = self.launch()
        dlg = self.open_dialog(main)
        names = self.s.wintool("items", self.hwnd("lang_combo")).splitlines()
        self.assertEqual(sorted(names), SHIPPED)
        self.choose(dlg, "lang_combo", names.index("Deutsch"))
        self.assertTrue(wait_until(lambda: self.text("savesettings_button") == "Übernehmen", 5))
        panel = {c["name"]: c["text"] for c in self.s.children(main)}
        self.assertEqual((panel["rec_button"], panel["screen_button"], panel["settings_button"]),
                         ("Aufnahme", "Screenshot", "Einstellungen"))
        self.assertEqual(self.stored("Language"), "Deutsch")
        self.choose(dlg, "lang_combo", names.index("Français"))
        self.assertTrue(wait_until(lambda: self.s.wintool("text", self.s.component(main, "rec_button")["hwnd"])
                                   == "Enregistrer", 5))
        self.close_with(dlg, "rkGlassButton1")

    def message(self, language, english):
        """The [Messages] translation of `english` in a shipped file."""
        raw = (self.app / "Languages" / f"{language}.lng").read_bytes()
        section = None
        for line in raw[2:].decode("utf-16-le").splitlines():
            if line.startswith("["):
                section = line.strip("[] ")
            elif section == "Messages" and line.split("=", 1)[0].lower() == english.lower():
                return line.split("=", 1)[1]
        self.fail(f"{language} lacks {english}")

    def test_panel_settings_and_editor_fit_in_every_language(self):
        """Screenshots of the panel, the six settings pages and the editor in each language."""
        SHOTS.mkdir(parents=True, exist_ok=True)
        codes = {"Deutsch": "de", "Español": "es", "Français": "fr", "Português (Brasil)": "pt"}
        for language in SHIPPED:
            with self.subTest(language=language):
                self.panel_settings_and_editor(language, codes[language])

    def panel_settings_and_editor(self, language, code):
        main = self.launch(f"<Language>{language}</Language><WMType>1</WMType>")
        self.s.xdotool("mousemove", "--sync", 5, 790)
        self.s.wait_still()  # the button under the pointer drawn plain again
        self.s.screenshot(SHOTS / f"{code}-panel.png")
        dlg = self.open_dialog(main)
        self.assertEqual(self.s.window_info(dlg)["text"], "Korvane Screen Recorder - " + self.message(language, "Settings"))
        pages = [c for c in self.s.children(dlg) if c["class"] == "KrvPage"]
        for index in range(6):
            self.show_page(index)
            self.s.wait_still()  # the page drawn
            self.s.screenshot(SHOTS / f"{code}-settings-tab{index + 1}.png")
            visible = [p for p in pages if self.s.window_info(p["hwnd"])["visible"]]
            test_settings.DialogLayoutTest.assert_fits(self, dlg, visible)
        self.close_with(dlg, "rkGlassButton1")
        self.s.wintool("command", main, COMMANDS["ID_VIDEO_EDITOR"])
        editor = self.s.wait_window(EDITOR, 30)
        self.assertIsNotNone(editor, "the editor did not open")
        self.assertTrue(wait_until(lambda: self.s.window_info(editor)["visible"], 10))
        self.s.wait_still()  # the editor drawn
        self.s.screenshot(SHOTS / f"{code}-editor.png")
        self.assertEqual(self.s.window_info(editor)["text"],
                         "Korvane Screen Recorder - " + self.message(language, "Video Editor"))
        self.s.wintool("post", editor, 0x0010, 0, 0)  # WM_CLOSE
        self.assertTrue(wait_until(lambda: not self.s.wait_window(EDITOR, 0.5), 20))
        self.s.exit_program(self.proc)
        self.proc = None

if __name__ == "__main__":
    unittest.main()
