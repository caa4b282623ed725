"""The text watermark under Wine: a font that Wine registers by its full path is drawn into
the recording, and a prefix without any font file records without the text and says so."""
import glob
import os
import re
import subprocess
import time
import unittest

from harness import COMMANDS, ProgramTestCase, wait_until

FONTS_KEY = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts"
# Wine registers the host's DejaVu Sans by its full path.
DEJAVU = r"Z:\usr\share\fonts\truetype\dejavu\DejaVuSans.ttf"
# Where the watermark goes (top left, 10 pixels in) and a little more.
REGION = (0, 0, 560, 90)
NOTICE = "Watermark font not available: Arial\rRecording without the text watermark."


class WatermarkCase(ProgramTestCase):
    filters = ("krvscreenrec.dll",)

    def setUp(self):
        super().setUp()
        self.video_dir = self.s.prefix / "drive_c" / "krvvideos"
        subprocess.run(["rm", "-rf", str(self.video_dir)])

    def record(self, settings, during=None):
        """Records about three seconds of the display with `settings` in a program started for
        it, calling `during` once the encoder runs; returns the file."""
        hwnd = self.launch_with_settings(
            "<RecAudio>FALSE</RecAudio><RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
            "<ShowVideoEditor>FALSE</ShowVideoEditor>" + settings)
        before = set(glob.glob(str(self.video_dir / "Video_*.mp4")))
        self.s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        self.assertTrue(wait_until(lambda: re.search(r"frame=.*time=\d", self.log()), 60, interval=0.1), self.log())
        if during:
            during()
        time.sleep(3)
        self.s.wintool("click", self.s.component(hwnd, "stop_button")["hwnd"])
        self.assertTrue(wait_until(lambda: "Inf - Recording exit code: 0" in self.log(), 30), self.log())
        self.s.exit_program(self.proc)
        files = sorted(set(glob.glob(str(self.video_dir / "Video_*.mp4"))) - before)
        self.assertEqual(len(files), 1, files)
        return files[0]

    @staticmethod
    def region(path, keep_as=None):
        """Grey pixels of REGION in the frame at one second; with KRV_E2E_SHOTS set, the region
        is also saved there as keep_as (PNG)."""
        x, y, w, h = REGION
        crop = ["-ss", "1", "-i", path, "-frames:v", "1", "-vf", f"crop={w}:{h}:{x}:{y},format=gray"]
        if keep_as and os.environ.get("KRV_E2E_SHOTS"):
            subprocess.run(["ffmpeg", "-v", "error", "-y"] + crop + [os.path.join(os.environ["KRV_E2E_SHOTS"], keep_as)],
                           check=True)
        return subprocess.run(["ffmpeg", "-v", "error"] + crop + ["-f", "rawvideo", "-"],
                              capture_output=True, check=True).stdout

    def changed_pixels(self, a, b):
        self.assertEqual(len(a), REGION[2] * REGION[3])
        self.assertEqual(len(a), len(b))
        return sum(1 for p, q in zip(a, b) if abs(p - q) > 48)


class TextWatermarkTest(WatermarkCase):
    def test_font_registered_by_full_path_is_drawn(self):
        self.assertEqual(self.s.reg_query(FONTS_KEY, "DejaVu Sans (TrueType)"), DEJAVU)
        text = ("<WMType>1</WMType><WMTextFont>DejaVu Sans</WMTextFont><WMText>KORVANE WATERMARK</WMText>"
                "<WMTextSize>40</WMTextSize>")
        marked = self.record(text)
        self.assertIn("Inf - Watermark font file: " + DEJAVU, self.log())
        launch = re.search(r"Inf - Launch: (.*)", self.log())[1]
        self.assertIn(r'drawtext=fontfile=Z\\:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:', launch)

        plain = self.record("")
        changed = self.changed_pixels(self.region(marked, "watermark.png"), self.region(plain, "no-watermark.png"))
        print(f"watermark: {changed} of {REGION[2] * REGION[3]} pixels differ from the same region without it")
        self.assertGreater(changed, 2000, "no watermark in the recording")


class NoFontFileTest(WatermarkCase):
    """A prefix in which no font is installed: Wine sees none of the host's fonts, the fonts
    folder is empty and the fonts key lists nothing."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        conf = cls.s.work / "no-fonts.conf"
        conf.write_text('<?xml version="1.0"?>\n<fontconfig><cachedir>%s</cachedir></fontconfig>\n'
                        % (cls.s.work / "fc-cache"))
        cls.s.env["FONTCONFIG_FILE"] = str(conf)
        for f in (cls.s.prefix / "drive_c" / "windows" / "Fonts").glob("*"):
            f.unlink()
        for key in (FONTS_KEY, FONTS_KEY.replace("HKLM", "HKCU")):
            cls.s.run(["reg", "delete", key, "/va", "/f"])

    def test_records_without_the_text_and_tells_the_user(self):
        notices = []

        def balloon():
            tips = wait_until(lambda: [w["text"] for w in self.s.top_windows()
                                       if w["class"] == "tooltips_class32" and w["visible"]], 10)
            notices.extend(tips or [])
            if os.environ.get("KRV_E2E_SHOTS"):
                self.s.screenshot(os.path.join(os.environ["KRV_E2E_SHOTS"], "font-notice.png"))

        self.record("<WMType>1</WMType><WMText>KORVANE WATERMARK</WMText>", during=balloon)
        self.assertEqual(notices, [NOTICE])
        self.assertIn("Err - No font file for the watermark text (Arial): recording without it.", self.log())
        launch = re.search(r"Inf - Launch: (.*)", self.log())[1]
        self.assertNotIn("drawtext", launch)


if __name__ == "__main__":
    unittest.main()
