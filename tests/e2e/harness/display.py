"""The X display of one test: its own Xvfb, plus the xdotool and ImageMagick helpers that find
windows, press keys and take screenshots on it."""

import ctypes
import ctypes.util
import fcntl
import os
import re
import select
import stat
import subprocess
import time

from .processes import ManagedProcess
from .waiting import WaitTimeout, wait_until

SCREEN = "1920x1080x24"
COMMAND_TIMEOUT = 30


def _ere_literal(text):
    """text as a POSIX extended regular expression that matches exactly it (xdotool --name)."""
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


# Where every X server keeps its socket (and, unless it reports its number on a descriptor as
# the tests' servers do, its lock file), whatever TMPDIR says.
SERVER_FOLDER = "/tmp"


def _reserve_display_number(folder=SERVER_FOLDER, numbers=range(1, 4096)):
    """(number, reservation): the first of numbers that no other test's server has, held until
    the reservation (a file descriptor) is closed. folder: where the servers' lock files and
    the reservations are.

    Each test runs in a network namespace of its own, where Xvfb -displayfd would find :0 free
    in every one of them. What a server keeps under its number is shared by all of them,
    though: its socket in /tmp/.X11-unix, and the keymap it compiles at start into a file
    named after the number, which a second server of that number overwrites and removes."""
    for number in numbers:
        reservation = _open_reservation(os.path.join(folder, f".pellora-e2e-display-{number}"))
        if reservation is None:
            continue
        try:
            fcntl.flock(reservation, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(reservation)
            continue
        # Held, the number is this test's against every other test; a server outside the
        # tests (a desktop's) holds it by its lock file.
        if _no_server_holds(os.path.join(folder, f".X{number}-lock")):
            return number, reservation
        os.close(reservation)
    raise AssertionError("no free display number")


def _open_reservation(path):
    """A read-only descriptor of the reservation file path, made when there is none. None when
    what is there cannot be opened or is no file of its own: another user's, left by a run with
    another umask, or something else under that name; the number then stays with whoever it
    is."""
    try:
        # Never made through a link someone put there.
        reservation = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
    except FileExistsError:
        pass
    except OSError:
        return None
    else:
        # Any user's run opens it to take the number in turn, whatever this one's umask.
        os.fchmod(reservation, 0o644)
        return reservation
    try:
        # Without O_CREAT: a system that protects the files of shared folders refuses to open
        # another user's file with it, even for reading.
        # Not held up by a pipe of that name that nobody writes to.
        reservation = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return None
    if not stat.S_ISREG(os.fstat(reservation).st_mode):
        os.close(reservation)
        return None
    return reservation


def _no_server_holds(lock_path):
    """Whether no running server holds the number of the lock file lock_path. The file holds
    the process id of its server; a server killed before it could clean up leaves the file,
    which is removed here as the server itself would remove it on taking the number again.
    A file this user may not remove is left, and its number with it, to the user it belongs to."""
    try:
        with open(lock_path, "rb") as lock:
            text = lock.read(64)
    except FileNotFoundError:
        return True
    except OSError:
        return False
    try:
        server = int(text.decode("ascii").strip())
    except (UnicodeDecodeError, ValueError):
        return False
    if server <= 0:
        return False
    try:
        os.kill(server, 0)
    except ProcessLookupError:
        pass
    except PermissionError:  # another user's process
        return False
    else:
        return False
    try:
        os.unlink(lock_path)
    except FileNotFoundError:
        pass
    except OSError:
        return False
    return True


class Display:
    """An Xvfb server on a display number of its own, which it reports once it is ready."""

    def __init__(self, log_dir, start_timeout=20, screen=SCREEN):
        """screen: WIDTHxHEIGHTxDEPTH of the one screen."""
        self.screen = screen
        number, self._reservation = _reserve_display_number()
        read_end, write_end = os.pipe()
        try:
            self.server = ManagedProcess(
                "xvfb", ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                         screen, "-nolisten", "tcp", "-noreset"],
                log_dir, pass_fds=(write_end,))
        except BaseException:
            os.close(self._reservation)
            raise
        finally:
            os.close(write_end)
        try:
            self.name = f":{self._read_display_number(read_end, start_timeout)}"
            wait_until(self._accepts_clients, start_timeout, f"Xvfb {self.name} to accept clients")
        except BaseException:
            self.stop()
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
        if self._reservation is not None:
            os.close(self._reservation)
            self._reservation = None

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
        return self.search_windows(f"^{_ere_literal(title)}$", visible_only)

    def search_windows(self, name_pattern, visible_only=True):
        """Ids of the windows whose title matches name_pattern (an extended regular expression),
        newest last."""
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        argv += ["--name", name_pattern]
        deadline = time.monotonic() + COMMAND_TIMEOUT
        while True:
            result = self._run(argv, check=False)
            if result.returncode == 0:
                return [int(line) for line in result.stdout.split()]
            error = result.stderr.strip()
            if not error:
                return []  # nothing matched
            # xdotool walks the window tree one request at a time and gives up when a window it
            # was about to read has been destroyed meanwhile, by any client. Its answer then
            # says nothing about the windows asked for: the walk is made again, over the tree
            # as it is now.
            if "BadWindow" not in error or time.monotonic() > deadline:
                raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {error}")

    def wait_for_window(self, title, timeout=30, visible_only=True):
        """The id of a window titled title, waiting for it to appear."""
        return wait_until(lambda: (self.find_windows(title, visible_only) or [None])[-1],
                          timeout, f"a window titled {title!r}")

    def wait_for_no_window(self, title, timeout=30):
        """Waits until no visible window has the title."""
        wait_until(lambda: not self.find_windows(title), timeout, f"no visible window titled {title!r}")

    def window_exists(self, window):
        """Whether the window (an id) is still on the display, shown or not."""
        return self._run(["xdotool", "getwindowname", str(window)], check=False).returncode == 0

    def covered_share(self, window):
        """The share (0 to 1) of the window (an id) that shown windows above it cover."""
        lines = self._run(["xwininfo", "-root", "-children"]).stdout.splitlines()
        # The children of the root, top to bottom, with their rectangles on the screen.
        pattern = re.compile(r"^\s+(0x[0-9a-f]+)\s.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)"
                             r"\s+\+(-?\d+)\+(-?\d+)\s*$")
        stack = []
        for line in lines:
            match = pattern.match(line)
            if match:
                width, height, x, y = (int(v) for v in match.group(2, 3, 6, 7))
                stack.append((int(match.group(1), 16), (x, y, width, height)))
        ids = [entry[0] for entry in stack]
        if window not in ids:
            return 0.0
        x, y, width, height = stack[ids.index(window)][1]
        above = []
        for other, (ox, oy, ow, oh) in stack[:ids.index(window)]:
            overlaps = ox < x + width and x < ox + ow and oy < y + height and y < oy + oh
            if overlaps and self._is_viewable(other):
                above.append((max(ox, x), max(oy, y), min(ox + ow, x + width),
                              min(oy + oh, y + height)))
        covered = 0
        for row in range(y, y + height):
            spans = sorted((left, right) for left, top, right, bottom in above
                           if top <= row < bottom)
            end = x
            for left, right in spans:
                covered += max(0, right - max(left, end))
                end = max(end, right)
        return covered / (width * height) if width and height else 0.0

    def _is_viewable(self, window):
        result = self._run(["xwininfo", "-id", str(window)], check=False)
        return result.returncode == 0 and "Map State: IsViewable" in result.stdout

    def raise_window(self, window):
        """Puts the window above the others (the display has no window manager to ask)."""
        self._run(["xdotool", "windowraise", str(window)])

    def window_title(self, window):
        return self._run(["xdotool", "getwindowname", str(window)]).stdout.rstrip("\n")

    def window_geometry(self, window):
        """(x, y, width, height) of the window."""
        out = self._run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def popup_windows(self):
        """Ids of the mapped override-redirect windows on the screen: open menus and their
        submenus (and tooltips), which no window manager ever frames."""
        return _mapped_override_redirect_children(self.name)

    def wait_for_popups(self, count, timeout=10, description=None):
        """Waits until exactly count popup windows are mapped (an open menu and its open
        submenus; 0 once every menu has closed)."""
        wait_until(lambda: len(self.popup_windows()) == count, timeout,
                   description or f"{count} open menu windows")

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

    def screen_size(self):
        """(width, height) of the screen."""
        width, height, _ = self.screen.split("x")
        return int(width), int(height)

    def capture(self, geometry, image_format):
        """The pixels of an area of the screen ("WxH+X+Y") as raw bytes of image_format
        ("rgb": three bytes a pixel, row by row)."""
        env = dict(os.environ, DISPLAY=self.name)
        env.pop("XAUTHORITY", None)
        result = subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage",
                                 "-depth", "8", f"{image_format}:-"], env=env,
                                capture_output=True, timeout=COMMAND_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"capturing {geometry} failed ({result.returncode}): "
                                 f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout

    def save_capture(self, data, size, path):
        """Saves raw RGB pixels of the given (width, height), as capture gives them, as a PNG
        file."""
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["convert", "-size", f"{size[0]}x{size[1]}", "-depth", "8", "rgb:-",
                        str(path)], input=data, capture_output=True, timeout=COMMAND_TIMEOUT,
                       check=True)
        return path

    def screenshot(self, path):
        """Saves the whole screen as a PNG file and returns its path."""
        path.parent.mkdir(parents=True, exist_ok=True)
        self._run(["import", "-window", "root", str(path)])
        return path


# ---- the mapped popup windows, through Xlib ----

class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_IS_VIEWABLE = 2
_xlib = None
# Xlib's own error handler ends the process; a window that goes away while the tree is read
# must only make that one reading fail.
_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER_TYPE(lambda display, event: 0)


def _x11():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(_WindowAttributes)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER_TYPE]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib.XSetErrorHandler(_ignore_errors)
        _xlib = lib
    return _xlib


def _mapped_override_redirect_children(display_name):
    xlib = _x11()
    connection = xlib.XOpenDisplay(display_name.encode())
    if not connection:
        raise AssertionError(f"cannot open the display {display_name}")
    try:
        root_return, parent_return = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not xlib.XQueryTree(connection, xlib.XDefaultRootWindow(connection),
                               ctypes.byref(root_return), ctypes.byref(parent_return),
                               ctypes.byref(children), ctypes.byref(count)):
            raise AssertionError("the window tree of the display cannot be read")
        found = []
        try:
            for i in range(count.value):
                attributes = _WindowAttributes()
                # A window that went away meanwhile is not an open menu.
                if (xlib.XGetWindowAttributes(connection, children[i], ctypes.byref(attributes))
                        and attributes.override_redirect
                        and attributes.map_state == _IS_VIEWABLE):
                    found.append(children[i])
        finally:
            if children:
                xlib.XFree(children)
        return found
    finally:
        xlib.XCloseDisplay(connection)
