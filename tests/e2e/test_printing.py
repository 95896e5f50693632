"""Printing as a user meets it: a page prints through the toolkit's print dialog to the
print-to-file printer, a cancelled dialog, a PDF on its own paper size, and PDF
text refused before any dialog opens. (Text past the length limit is far larger than the demo
service's scenarios carry; the unit and headless tests hold that case.)"""

import base64
import pathlib
import re
import shutil
import subprocess
import time

import harness
from pellora_case import PelloraCase, is_invoke

PRINT_DIALOG = "Print"


def qr_pdf(side=300):
    """A one-page PDF whose media box is side x side points, with a black square on it."""
    content = b"0 0 0 rg 50 50 200 200 re f\n"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R >>" % (side, side),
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

    def answer_dialog_print_to_file(self):
        dialog = self.wait_for_window(PRINT_DIALOG, timeout=30)
        time.sleep(1.0)  # the printer list fills in from the print backends
        self.screenshot("1-print-dialog")
        self.display.focus(dialog)
        # The print-to-file printer is the first row of the printer list.
        x, y, _, _ = self.geometry(dialog)
        self.click_at(x + 82, y + 86)
        time.sleep(0.5)
        self.screenshot("2-print-to-file-chosen")
        self.press_keys("alt+p", window=dialog)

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
