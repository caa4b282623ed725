"""The version check at start against a small version service on 127.0.0.1, reached through
the program's per-user service address value."""
import calendar
import http.server
import os
import shutil
import statistics
import threading
import time
import unittest

from harness import (COMMANDS, NO_VERSION_SERVICE, PROGRAM_KEY, VERSION_SERVICE_VALUE, WIN_BUILD, ProgramTestCase,
                     wait_until)

MAIN = "TKRV_SREC_Main"
DIALOG = "#32770"
BOUND = 4.0  # seconds the whole check may hold up the start
CHECK_BOX = "Don`t show this message again for 1 week"
WEEK = 604800
BM_GETCHECK = 0x00F0


class VersionService:
    """Answers every POST with `answer`; with `hang`, accepts and never answers."""

    def __init__(self, answer="", hang=False):
        self.answer = answer
        self.hang = hang
        self.requests = []
        self.release = threading.Event()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                service.requests.append({"time": time.time(), "path": self.path, "body": self.rfile.read(length).decode(),
                                         "type": self.headers.get("Content-Type"),
                                         "agent": self.headers.get("User-Agent")})
                if service.hang:
                    service.release.wait(60)
                    return
                data = service.answer.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}/info/check/version.php"

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


def answer(min_version, latest, download="https://korvane.example/download"):
    return ('{"MinVersion":"%s","LatestVersion":"%s","Link":"https://korvane.example/history",'
            '"LinkDownload":"%s","Message":"Faster encoding and a new editor.","Title":"Version %s is available"}'
            % (min_version, latest, download, latest))


class UpdateCheckTest(ProgramTestCase):
    def serve(self, text="", hang=False):
        self.service = VersionService(text, hang)
        self.addCleanup(self.service.close)
        self.s.reg_add(PROGRAM_KEY, VERSION_SERVICE_VALUE, self.service.address)
        return self.service

    def start(self):
        self.proc = self.s.start([self.exe])

    def dialog(self):
        hwnd = self.s.wait_window(DIALOG, 30)
        self.assertIsNotNone(hwnd, "no version dialog")
        return hwnd

    def control(self, dialog, text):
        return next((c for c in self.s.children(dialog) if c["text"] == text), None)

    def no_dialog(self):
        return not any(w["class"] == DIALOG for w in self.s.top_windows())

    def test_newer_version_dialog_and_the_one_week_reminder(self):
        service = self.serve(answer("2.0.0101", "2.27.0115"))
        self.start()
        dialog = self.dialog()
        self.assertEqual(len(service.requests), 1)
        req = service.requests[0]
        self.assertEqual(req["path"], "/info/check/version.php?product=krvscreenrec")
        self.assertEqual(req["body"], "signature=417")
        self.assertEqual(req["type"], "application/x-www-form-urlencoded")
        self.assertIn("Chrome/109.0.0.0", req["agent"])
        self.assertIsNone(self.s.wintool("find", MAIN, check=False) or None, "the panel waits for the dialog")

        self.assertEqual(self.s.window_info(dialog)["text"], "Korvane Screen Recorder")
        texts = [c["text"] for c in self.s.children(dialog)]
        self.assertTrue(any("Check version history" in t for t in texts), texts)
        self.assertTrue(any("Download latest version" in t for t in texts), texts)
        self.assertIn(CHECK_BOX, texts)
        self.assertFalse(any("Please update now" in t for t in texts))
        # For the screenshot: the dialog shown and drawn.
        wait_until(lambda: self.s.window_info(dialog)["visible"], 10)
        self.s.wait_still()
        shot = self.s.screenshot(self.s.work / "update-dialog.png")
        if os.environ.get("KRV_E2E_SHOTS"):  # a folder to keep the screenshot in
            shutil.copy2(shot, os.environ["KRV_E2E_SHOTS"])

        box = self.control(dialog, CHECK_BOX)["hwnd"]
        self.s.wintool("click", box)
        wait_until(lambda: self.s.wintool("send", box, BM_GETCHECK, 0, 0, check=False) == "1", 10)
        close = next(c for c in self.s.children(dialog) if c["text"].startswith("Close"))
        self.s.wintool("click", close["hwnd"])
        self.assertIsNotNone(self.s.wait_window(MAIN, 30), "the program goes on after the dialog")
        stored = self.s.reg_query(PROGRAM_KEY, "CheckVersionTime")
        expected = calendar.timegm(time.localtime()) + WEEK  # local clock read as UTC
        self.assertIsNotNone(stored)
        self.assertLess(abs(stored - expected), 120, (stored, expected))

        self.s.exit_program(self.proc)
        self.start()
        self.assertIsNotNone(self.s.wait_window(MAIN, 30))
        self.assertEqual(len(service.requests), 2, "the next start asks again")
        # The check, dialog and all, is over before the panel is made: none can come now.
        self.assertTrue(self.no_dialog(), "within the week nothing shows")

    def test_mandatory_update_ends_the_program_after_the_dialog(self):
        self.serve(answer("2.30.0101", "2.30.0101"))
        self.start()
        dialog = self.dialog()
        texts = [c["text"] for c in self.s.children(dialog)]
        self.assertTrue(any("Please update now to a newer version of Korvane Screen Recorder." in t for t in texts),
                        texts)
        self.assertNotIn(CHECK_BOX, texts)
        close = next(c for c in self.s.children(dialog) if c["text"].startswith("Close"))
        self.s.wintool("click", close["hwnd"])
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.assertIsNone(self.s.wintool("find", MAIN, check=False) or None)

    def timed_start(self):
        """Seconds from the program's creation until its panel is visible; the program is then
        ended through "Exit" (a killed program would slow the next start)."""
        r = self.s.run([WIN_BUILD / "startbench.exe", MAIN, COMMANDS["ID_EXIT"], self.exe], timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return float(r.stdout.split()[0]) / 1000

    def test_service_that_never_answers_delays_the_start_by_the_bound_at_most(self):
        # As a user sees it: from the program's start to the visible panel, against a start
        # whose service port is closed (the harness's address). The first start in a prefix is
        # slower for reasons of its own, so it only warms up; on a busy machine single starts
        # swing by a second, so starts of both kinds alternate and their medians are compared.
        service = self.serve(hang=True)
        self.timed_start()
        closed, silent = [], []
        for _ in range(3):
            self.s.reg_add(PROGRAM_KEY, VERSION_SERVICE_VALUE, NO_VERSION_SERVICE)
            closed.append(self.timed_start())
            self.s.reg_add(PROGRAM_KEY, VERSION_SERVICE_VALUE, service.address)
            silent.append(self.timed_start())
        self.assertEqual(len(service.requests), 4, "every start asked the service")
        delay = statistics.median(silent) - statistics.median(closed)
        print("panel after (s): silent service " + " ".join(f"{t:.2f}" for t in silent) + ", closed port " +
              " ".join(f"{t:.2f}" for t in closed) + f"; the silent service costs {delay:.2f} s (bound {BOUND:.0f} s)")
        # HTTP's default time-outs would hold the start for 30 s and more.
        self.assertLess(delay, BOUND)

    def test_no_service_starts_normally(self):
        self.start()  # the harness's address: a closed port
        main = self.s.wait_window(MAIN, 30)
        self.assertIsNotNone(main)
        # The check is over before the panel is made: no dialog can come now.
        self.assertTrue(self.s.wait_started(main), "the start did not finish")
        self.assertTrue(self.no_dialog())
        self.assertIsNone(self.proc.poll())


if __name__ == "__main__":
    unittest.main()
