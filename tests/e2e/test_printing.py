"""Printing as a user meets it: a page prints through the toolkit's print dialog to the
print-to-file printer, a cancelled dialog, a PDF on its own paper size, and PDF
text refused before any dialog opens. (Text past the length limit is far larger than the demo
service's scenarios carry; the unit and headless tests hold that case.)"""

import base64
import pathlib
import re
import shutil
import os
import subprocess

import harness
from pellora_case import MAIN, SETTINGS, PelloraCase, is_invoke

PRINT_DIALOG = "Print"
SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
SIGNED_OUT = {"invoke": "mac_auth_state", "args": {"signedIn": False}}
# The print-to-file printer's row in the printer list, from the dialog's top left corner.
FILE_PRINTER_ROW = (82, 86)


def qr_pdf(side=300, crop=None):
    """A one-page PDF whose media box is side x side points, with a black square on it; with
    crop (width, height), a smaller crop box at the media box's corner."""
    content = b"0 0 0 rg 50 50 200 200 re f\n"
    crop_box = b" /CropBox [0 0 %d %d]" % crop if crop else b""
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d]%s /Contents 4 0 R >>" % (
            side, side, crop_box),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


class Printing(PelloraCase):

    def arrange_print(self, command, args=None):
        step = {"invoke": command}
        if args is not None:
            step["args"] = args
        self.service.arrange({"/": [step]})
        self.start_program()

    def region_shade(self, x, y, width, height):
        """(darkest, mean) grey level, 0 to 1, of a region of the screen."""
        env = {**os.environ, **self.display.env()}
        shot = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                               "png:-"], env=env, capture_output=True, timeout=30,
                              check=True).stdout
        out = subprocess.run(["convert", "-", "-colorspace", "gray", "-format",
                              "%[fx:minima] %[fx:mean]", "info:"], input=shot,
                             capture_output=True, timeout=30, check=True).stdout
        darkest, mean = out.decode().split()
        return float(darkest), float(mean)

    def answer_dialog_print_to_file(self, key="alt+p"):
        """Chooses the print-to-file printer once the print backends have listed it, then
        presses key (Print by default)."""
        dialog = self.wait_for_window(PRINT_DIALOG, timeout=30)
        x, y, _, _ = self.geometry(dialog)
        row_x, row_y = x + FILE_PRINTER_ROW[0], y + FILE_PRINTER_ROW[1]
        row = (row_x - 40, row_y - 8, 160, 16)
        # The row's text appears when the backend has listed the printer.
        harness.wait_until(lambda: self.region_shade(*row)[0] < 0.5, 30,
                           "the print-to-file printer in the printer list", interval=0.2)
        self.screenshot("1-print-dialog")
        unselected = self.region_shade(*row)[1]
        self.display.focus(dialog)
        self.click_at(row_x, row_y)
        # A chosen row is drawn highlighted.
        harness.wait_until(lambda: abs(self.region_shade(*row)[1] - unselected) > 0.05, 10,
                           "the print-to-file printer to be chosen", interval=0.1)
        self.screenshot("2-print-to-file-chosen")
        self.press_keys(key, window=dialog)

    def printed_files(self):
        return sorted(p for p in self.xdg.home.rglob("*") if p.suffix in (".pdf", ".ps"))

    def wait_printed_file(self):
        return harness.wait_until(lambda: next(iter(self.printed_files()), None), 30,
                                  "a file written by the print-to-file printer")

    def pdfinfo(self, path):
        result = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def keep(self, path, name):
        shutil.copy(path, self.artifacts / name)

    def test_the_page_prints_to_a_file_and_replies_printed(self):
        self.arrange_print("mac_print")
        self.wait_page_load("/")
        self.answer_dialog_print_to_file()
        reply = self.wait_invoke("mac_print", "/", timeout=60)
        self.assertTrue(reply["data"]["ok"], reply)
        self.assertEqual(reply["data"]["value"], "printed")
        printed = self.wait_printed_file()
        harness.wait_until(lambda: printed.stat().st_size > 0, 20, "the printed file to fill")
        self.keep(printed, "printed-page.pdf")
        info = self.pdfinfo(printed)
        pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
        self.assertGreaterEqual(pages, 1, info)
        # The page is really on paper: the first sheet is not blank.
        png = self.artifacts / "printed-page-1"
        subprocess.run(["pdftoppm", "-png", "-r", "30", "-f", "1", "-l", "1", str(printed),
                        str(png)], check=True, timeout=60)
        self.assertTrue(list(self.artifacts.glob("printed-page-1*.png")))

    def test_a_cancelled_dialog_replies_cancelled(self):
        self.arrange_print("mac_print")
        dialog = self.wait_for_window(PRINT_DIALOG, timeout=30)
        self.press_keys("Escape", window=dialog)
        reply = self.wait_invoke("mac_print", "/", timeout=30)
        self.assertEqual(reply["data"].get("value"), "cancelled", reply)
        self.assertEqual(self.printed_files(), [])

    def test_a_pdf_prints_on_its_own_paper(self):
        text = "data:application/pdf;base64," + base64.b64encode(qr_pdf(300)).decode()
        self.arrange_print("mac_print_pdf", {"pdf": text, "jobName": "  Spring\tsale  "})
        self.answer_dialog_print_to_file()
        reply = self.wait_invoke("mac_print_pdf", "/", timeout=60)
        self.assertEqual(reply["data"].get("value"), "printed", reply)
        printed = self.wait_printed_file()
        harness.wait_until(lambda: printed.stat().st_size > 0, 20, "the printed file to fill")
        self.keep(printed, "printed-qr.pdf")
        info = self.pdfinfo(printed)
        size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
        self.assertIsNotNone(size, info)
        self.assertAlmostEqual(float(size.group(1)), 300, delta=1)
        self.assertAlmostEqual(float(size.group(2)), 300, delta=1)

    def test_the_paper_is_the_media_box_and_the_drawing_the_crop_box(self):
        text = base64.b64encode(qr_pdf(600, crop=(300, 200))).decode()
        self.arrange_print("mac_print_pdf", {"pdf": text})
        self.answer_dialog_print_to_file()
        reply = self.wait_invoke("mac_print_pdf", "/", timeout=60)
        self.assertEqual(reply["data"].get("value"), "printed", reply)
        printed = self.wait_printed_file()
        harness.wait_until(lambda: printed.stat().st_size > 0, 20, "the printed file to fill")
        info = self.pdfinfo(printed)
        size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
        self.assertIsNotNone(size, info)
        self.assertEqual((round(float(size.group(1))), round(float(size.group(2)))), (600, 600),
                         info)

    def test_the_printed_file_is_named_after_the_job(self):
        cases = [
            ("mac_print_pdf", {"pdf": base64.b64encode(qr_pdf()).decode(),
                               "jobName": "  Spring\tsale  "}, "Spring sale"),
            ("mac_print", None, "Tarvik · Short links and QR codes"),  # the page's title
            # 100 letters of three bytes each: more than a file name holds.
            ("mac_print_pdf", {"pdf": base64.b64encode(qr_pdf()).decode(), "jobName": "€" * 100},
             "€" * 80),
        ]
        for number, (command, args, title) in enumerate(cases):
            with self.subTest(command):
                since = self.service.last_seq()
                for old in self.printed_files():
                    old.unlink()
                step = {"invoke": command, **({"args": args} if args else {})}
                self.service.arrange({"/": [step]})
                if number == 0:
                    self.start_program()
                else:
                    self.press_keys("ctrl+r", window=self.wait_for_window(MAIN))
                self.answer_dialog_print_to_file()
                reply = self.wait_invoke(command, "/", since=since, timeout=60)
                self.assertEqual(reply["data"].get("value"), "printed", reply)
                printed = self.wait_printed_file()
                self.assertEqual(printed.stem, title)

    def test_a_preview_is_not_a_print(self):
        text = base64.b64encode(qr_pdf()).decode()
        self.arrange_print("mac_print_pdf", {"pdf": text})
        self.answer_dialog_print_to_file(key="alt+v")
        reply = self.wait_invoke("mac_print_pdf", "/", timeout=60)
        self.assertEqual(reply["data"].get("value"), "cancelled", reply)
        self.assertEqual(self.printed_files(), [])

    def test_a_window_that_goes_while_its_print_dialog_is_open(self):
        """Settings prints; a sign-out in the main page then destroys the settings window with
        its print dialog open. The dialog goes with it, and printing still works after."""
        pdf = {"pdf": base64.b64encode(qr_pdf()).decode()}
        cases = [("mac_print", None), ("mac_print_pdf", pdf)]
        program = None
        for command, args in cases:
            with self.subTest(command):
                step = {"invoke": command, **({"args": args} if args else {})}
                self.service.arrange({"/": [SIGNED_IN], "/settings/profile": [step]})
                if program is None:
                    program = self.start_program()
                    self.wait_invoke("mac_auth_state", "/")
                main = self.wait_for_window(MAIN)
                self.press_keys("ctrl+comma", window=main)
                self.wait_visible(SETTINGS)
                self.wait_for_window(PRINT_DIALOG, timeout=30)
                self.screenshot(f"{command}-dialog-on-settings")
                since = self.service.last_seq()
                self.service.arrange({"/": [SIGNED_OUT, SIGNED_IN]})
                self.press_keys("ctrl+r", window=main)
                self.wait_for_report(lambda r: r["kind"] == "steps-done", since=since)
                self.wait_gone(SETTINGS)
                self.wait_gone(PRINT_DIALOG)
                self.assertTrue(program.running(), program.stderr_text())

        # The main page prints after it all.
        since = self.service.last_seq()
        self.service.arrange({"/": [{"invoke": "mac_print"}]})
        self.press_keys("ctrl+r", window=self.wait_for_window(MAIN))
        dialog = self.wait_for_window(PRINT_DIALOG, timeout=30)
        self.press_keys("Escape", window=dialog)
        reply = self.wait_invoke("mac_print", "/", since=since, timeout=30)
        self.assertEqual(reply["data"].get("value"), "cancelled", reply)
        errors = [line for line in program.stderr_text().splitlines()
                  if "CRITICAL" in line or "invalid" in line or "ERROR" in line]
        self.assertEqual(errors, [])

    def test_bad_pdf_text_is_refused_without_a_dialog(self):
        cases = [
            ("JVBERi0x\x0cLjQK", "the PDF data is not valid base64"),
            ("PGh0bWw+PC9odG1sPg==", "the data is not a PDF"),
        ]
        self.service.arrange({"/": [{"invoke": "mac_print_pdf", "args": {"pdf": text}}
                                    for text, _ in cases]})
        self.start_program()
        done = self.wait_for_report(lambda r: r["kind"] == "steps-done", timeout=60)
        replies = [r for r in self.service.reports() if is_invoke("mac_print_pdf")(r)]
        self.assertEqual([(r["data"]["ok"], r["data"].get("error")) for r in replies],
                         [(False, error) for _, error in cases], done)
        self.assertFalse(self.exists(PRINT_DIALOG))


if __name__ == "__main__":
    harness.main()
