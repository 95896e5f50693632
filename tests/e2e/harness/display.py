"""The X display of one test: its own Xvfb, plus the xdotool and ImageMagick helpers that find
windows, press keys and take screenshots on it."""

import os
import select
import subprocess
import time

from .processes import ManagedProcess
from .waiting import WaitTimeout, wait_until

SCREEN = "1920x1080x24"
COMMAND_TIMEOUT = 30


def _ere_literal(text):
    """text as a POSIX extended regular expression that matches exactly it (xdotool --name)."""
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


class Display:
    """An Xvfb server on a free display number (Xvfb -displayfd picks it and reports it once
    the server is ready)."""

    def __init__(self, log_dir, start_timeout=20, screen=SCREEN):
        """screen: WIDTHxHEIGHTxDEPTH of the one screen."""
        self.screen = screen
        read_end, write_end = os.pipe()
        try:
            self.server = ManagedProcess(
                "xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                         "-nolisten", "tcp", "-noreset"],
                log_dir, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            self.name = f":{self._read_display_number(read_end, start_timeout)}"
            wait_until(self._accepts_clients, start_timeout, f"Xvfb {self.name} to accept clients")
        except BaseException:
            self.server.stop()
            raise
        finally:
            os.close(read_end)

    def _read_display_number(self, read_end, timeout):
        deadline = time.monotonic() + timeout
        text = b""
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise WaitTimeout(f"waited {timeout:g} s for Xvfb to report its display")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise AssertionError(f"Xvfb ended before it was ready:\n{self.server.stderr_text()}")
            text += chunk
        return int(text.decode().strip())

    def _accepts_clients(self):
        if not self.server.running():
            raise AssertionError(f"Xvfb ended:\n{self.server.stderr_text()}")
        return self._run(["xdpyinfo"], check=False).returncode == 0

    def stop(self):
        self.server.stop()

    def env(self):
        """What a client of this display needs in its environment."""
        return {"DISPLAY": self.name}

    def _run(self, argv, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        env.pop("XAUTHORITY", None)
        result = subprocess.run(argv, env=env, capture_output=True, text=True,
                                timeout=COMMAND_TIMEOUT)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()}")
        return result

    # ---- windows ----

    def find_windows(self, title, visible_only=True):
        """Ids of the windows whose title is exactly title (newest last)."""
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        result = self._run([*argv, "--name", f"^{_ere_literal(title)}$"], check=False)
        return [int(line) for line in result.stdout.split()]

    def wait_for_window(self, title, timeout=30, visible_only=True):
        """The id of a window titled title, waiting for it to appear."""
        return wait_until(lambda: (self.find_windows(title, visible_only) or [None])[-1],
                          timeout, f"a window titled {title!r}")

    def wait_for_no_window(self, title, timeout=30):
        """Waits until no visible window has the title."""
        wait_until(lambda: not self.find_windows(title), timeout, f"no visible window titled {title!r}")

    def window_title(self, window):
        return self._run(["xdotool", "getwindowname", str(window)]).stdout.rstrip("\n")

    def window_geometry(self, window):
        """(x, y, width, height) of the window."""
        out = self._run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    # ---- input ----

    def focus(self, window):
        self._run(["xdotool", "windowfocus", "--sync", str(window)])

    def press_keys(self, *keys, window=None):
        """Presses each key combination in turn ("ctrl+n", "Return", "shift+ctrl+z"); with
        window, focuses that window first."""
        if window is not None:
            self.focus(window)
        self._run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys])

    def type_text(self, text, window=None):
        if window is not None:
            self.focus(window)
        self._run(["xdotool", "type", "--delay", "20", text])

    def click(self, x, y, button=1):
        """Clicks at screen coordinates."""
        self._run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)])

    # ---- screenshots ----

    def screenshot(self, path):
        """Saves the whole screen as a PNG file and returns its path."""
        path.parent.mkdir(parents=True, exist_ok=True)
        self._run(["import", "-window", "root", str(path)])
        return path
