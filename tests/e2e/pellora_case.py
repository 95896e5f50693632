"""What the e2e tests of the program share: its window titles, the journal queries they keep
making, clicks on page buttons, close requests, the window-geometry file and a second service
of another origin."""

import ctypes
import ctypes.util
import json
import os
import re
import subprocess
import sys
import time

import harness

MAIN = "Pellora"
SIGNIN = "Sign in to Pellora"
SETTINGS = "Settings"


def _project_version():
    """The version the build under test gives the program: its project version."""
    paths, _ = harness.options.parse(sys.argv[1:])
    cache = (paths.build_dir / "CMakeCache.txt").read_text()
    found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.MULTILINE)
    if found is None:
        raise RuntimeError(f"no project version in {paths.build_dir / 'CMakeCache.txt'}")
    return found.group(1)


USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) PelloraMac/" + _project_version())
IDENTIFIER = "com.tarvik.pellora.mac"
# The update check asks for the release description itself, not through a window.
UPDATE_MANIFEST_PATH = "/downloads/mac/latest.json"
FOREIGN_PORT = 8443
FOREIGN_ORIGIN = f"https://localhost:{FOREIGN_PORT}"


def window_requests(requests):
    """The requests that the program's windows made (the update check's own left out)."""
    return [r for r in requests if r["path"] != UPDATE_MANIFEST_PATH]


def is_page_load(path, top=True):
    return lambda r: (r["kind"] == "page-load" and r["path"] == path
                      and r["data"]["top"] == top)


def is_invoke(name, path=None):
    return lambda r: (r["kind"] == "invoke" and r["data"]["name"] == name
                      and (path is None or r["path"] == path))


class PelloraCase(harness.E2ETestCase):
    # ---- windows ----

    def visible(self, title):
        return bool(self.display.find_windows(title))

    def exists(self, title):
        """A window with the title exists, shown or not."""
        return bool(self.display.find_windows(title, visible_only=False))

    def wait_visible(self, title, timeout=30):
        return self.wait_for_window(title, timeout)

    def wait_hidden(self, title, timeout=30):
        self.display.wait_for_no_window(title, timeout)

    def wait_gone(self, title, timeout=30):
        harness.wait_until(lambda: not self.exists(title), timeout,
                           f"no window titled {title!r}, shown or hidden")

    def geometry(self, window):
        return self.display.window_geometry(window)

    def settled_geometry(self, window, timeout=10):
        """The window's geometry once it has stayed the same for half a second: a new window
        is moved and sized again while its title and menu bars settle."""
        last = [self.geometry(window), time.monotonic()]

        def settled():
            now = self.geometry(window)
            if now != last[0]:
                last[:] = [now, time.monotonic()]
            return time.monotonic() - last[1] >= 0.5

        harness.wait_until(settled, timeout, "the window's geometry to settle", interval=0.1)
        return last[0]

    def click_control(self, window, page_load, control):
        """Clicks the button whose id is control, where the page-load report page_load says it
        is. The web view fills the window below its title bar."""
        x, y, width, height = self.geometry(window)
        view_width, view_height = page_load["data"]["viewport"]
        left, top, box_width, box_height = page_load["data"]["controls"][control]
        border = (width - view_width) / 2  # the frame drawn on the left, right and bottom
        offset_y = height - view_height - border
        self.click_at(int(x + border + left + box_width / 2),
                           int(y + offset_y + top + box_height / 2))

    def click_at(self, x, y):
        """Clicks at screen coordinates, also where the pointer already is (the harness's click
        waits for the pointer to move)."""
        result = self.run_tool("xdotool", "mousemove", int(x), int(y), "click", "1")
        self.assertEqual(result.returncode, 0, result.stderr)

    def find_colour_block(self, window, colour, fuzz_percent=4, min_run=30):
        """(left, top, right, bottom) on the screen of the pixels of the window, seen in a
        screenshot, that lie in runs of at least min_run pixels of colour (r, g, b): a solid
        button, not glyphs of text in the same colour. None when there is none. Only the part
        of the window on the screen is read: on a small screen a window's resize border reaches
        past the screen's edges."""
        x, y, width, height = self.geometry(window)
        screen_width, screen_height = self.display.screen_size()
        left, top = max(x, 0), max(y, 0)
        width, height = min(x + width, screen_width) - left, min(y + height, screen_height) - top
        env = {**os.environ, **self.display.env()}
        shot = subprocess.run(["import", "-window", "root", "-crop",
                               f"{width}x{height}+{left}+{top}", "+repage", "png:-"], env=env,
                              capture_output=True, timeout=30, check=True).stdout
        target = "#%02x%02x%02x" % tuple(colour)
        mask = subprocess.run(["convert", "-", "-fuzz", f"{fuzz_percent}%", "-fill", "#ff00ff",
                               "-opaque", target, "-fill", "black", "+opaque", "#ff00ff",
                               "-fill", "white", "-opaque", "#ff00ff", "-colorspace", "gray",
                               "-depth", "8", "gray:-"], input=shot, capture_output=True,
                              timeout=30, check=True).stdout
        run = re.compile(rb"\xff{%d,}" % min_run)
        found = None
        for row in range(height):
            for match in run.finditer(mask, row * width, (row + 1) * width):
                low, high = match.start() - row * width, match.end() - 1 - row * width
                box = (left + low, top + row, left + high, top + row)
                found = box if found is None else (min(found[0], box[0]), found[1],
                                                   max(found[2], box[2]), box[3])
        return found

    def close_request(self, window):
        """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        send_delete_window(self.display.name, window)

    # ---- the journals ----

    def wait_page_load(self, path, since=0, top=True, timeout=30):
        return self.wait_for_report(is_page_load(path, top), timeout, since,
                                    f"the page {path} to load")

    def wait_invoke(self, name, path=None, since=0, timeout=30):
        return self.wait_for_report(is_invoke(name, path), timeout, since,
                                    f"the page {path or ''} to call {name}")

    # ---- files of the program ----

    def geometry_file(self):
        return self.xdg.config_home / IDENTIFIER / ".window-state.json"

    def stored_geometry(self):
        return json.loads(self.geometry_file().read_text(encoding="utf-8"))

    def start_foreign_service(self):
        """A second demo service on https://localhost:8443: another origin, same certificate."""
        foreign = ForeignService(self.paths, self.artifacts, self.work / "foreign")
        self.addCleanup(foreign.stop)
        foreign.start()
        return foreign


class ForeignService(harness.DemoService):
    def __init__(self, paths, log_dir, work_dir):
        work_dir.mkdir(parents=True, exist_ok=True)
        super().__init__(paths, log_dir, work_dir)

    def start(self, timeout=20):
        self._ready_file.unlink(missing_ok=True)
        argv = [sys.executable, "-B", self._paths.demo_service, "--pki", self._paths.pki_dir,
                "--port", str(FOREIGN_PORT), "--ready-file", self._ready_file]
        self._process = harness.ManagedProcess("foreign-service", argv, self._log_dir)
        harness.wait_until(self._ready, timeout, f"the service on {FOREIGN_ORIGIN} to answer")

    def request(self, method, path, body=None, headers=None, timeout=10):
        import urllib.error
        import urllib.request
        req = urllib.request.Request(FOREIGN_ORIGIN + path, data=body, method=method,
                                     headers=headers or {})
        try:
            with self._opener.open(req, timeout=timeout) as answer:
                return harness.demo.Response(answer.status, answer.headers, answer.read())
        except urllib.error.HTTPError as error:
            return harness.demo.Response(error.code, error.headers, error.read())


# ---- a close request through Xlib ----

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display_name.encode())
    if not connection:
        raise AssertionError(f"cannot open the display {display_name}")
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise AssertionError(f"the close request to window {window} was not sent")
        xlib.XFlush(connection)
    finally:
        xlib.XCloseDisplay(connection)
