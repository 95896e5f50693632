"""What a window's content area shows, read from the screen: whether a page is painted there.

A painted page covers most of its window's content area with its own background colour and
draws more than a handful of other colours on it (text, bars, buttons). A content area in the
toolkit's window colour, in a material's colour, or in the page colour alone (a page that never
drew its text) is not a painted page."""

import collections

from .waiting import WaitTimeout, wait_until

# How far a pixel may be from the page colour and still count as it (per channel, 0-255): an
# opaque page reaches the screen unchanged, and a material behind a dark tint comes close.
TOLERANCE = 2
# The share of the content area that the page colour must cover.
MIN_PAGE_SHARE = 0.5
# How many other colours a painted page draws at least.
MIN_OTHER_COLOURS = 8
# How long a shown window may take to show its page painted, in seconds.
PAINT_TIMEOUT = 5
# The largest share of a window that other windows may cover while it is checked where it is.
MAX_COVERED_SHARE = 0.5
# The share of the window that its content area (below the title and menu bars, inside the
# frame) must take.
MIN_CONTENT_SHARE = 0.5


def parse_colour(text):
    """(r, g, b) from "#rrggbb"."""
    value = text.removeprefix("#")
    if len(value) != 6:
        raise ValueError(f"not a colour of the form #rrggbb: {text!r}")
    return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))


def colour_text(rgb):
    return "#%02x%02x%02x" % tuple(rgb)


class Pixels:
    """The RGB pixels of a width x height area, row by row, each as one 0xRRGGBB number."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise AssertionError(f"expected {width * height * 3} bytes of pixels, got {len(data)}")
        self.width = width
        self.height = height
        self.values = [int.from_bytes(data[i:i + 3], "big") for i in range(0, len(data), 3)]

    def row(self, y, left=0, right=None):
        start = y * self.width
        return self.values[start + left:start + (self.width if right is None else right + 1)]

    def column(self, x, top, bottom):
        return self.values[top * self.width + x:(bottom + 1) * self.width:self.width]


def _value(rgb):
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]


def _rgb(value):
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def _near_values(colour):
    """Every colour within TOLERANCE of colour, as 0xRRGGBB numbers."""
    ranges = [range(max(0, c - TOLERANCE), min(255, c + TOLERANCE) + 1) for c in colour]
    return {_value((r, g, b)) for r in ranges[0] for g in ranges[1] for b in ranges[2]}


class Verdict:
    """What the check found: ok, and a sentence that says why not."""

    def __init__(self, ok, text):
        self.ok = ok
        self.text = text

    def __bool__(self):
        return self.ok


def judge(pixels, background, surfaces=()):
    """Whether pixels (a window, seen on the screen) show a painted page of the background
    colour (r, g, b). The content area is the box of the rows and columns that are mostly the
    page colour: the title and menu bars above it and the frame around it fall outside. The
    colours of surfaces, the page's own panels and cards (r, g, b each), count as the page's
    colour where its share is measured, not where the content area is found."""
    near = _near_values(background)
    own = set(near)
    for surface in surfaces:
        own |= _near_values(surface)
    wanted = colour_text(background)
    total = pixels.width * pixels.height
    counts = collections.Counter(pixels.values)
    common = ", ".join(f"{colour_text(_rgb(c))} ({n * 100 // total} %)"
                       for c, n in counts.most_common(4))
    page_rows = [y for y in range(pixels.height)
                 if sum(v in near for v in pixels.row(y)) * 2 >= pixels.width]
    if not page_rows:
        return Verdict(False, f"the page colour {wanted} fills no row of the window; its "
                              f"commonest colours: {common}")
    top, bottom = page_rows[0], page_rows[-1]
    height = bottom - top + 1
    columns = [x for x in range(pixels.width)
               if sum(v in near for v in pixels.column(x, top, bottom)) * 2 >= height]
    if not columns:
        return Verdict(False, f"the page colour {wanted} fills no column of the window; its "
                              f"commonest colours: {common}")
    left, right = columns[0], columns[-1]
    width = right - left + 1
    area = width * height
    if area < MIN_CONTENT_SHARE * total:
        return Verdict(False, f"the page colour {wanted} fills only {width} x {height} of the "
                              f"{pixels.width} x {pixels.height} window; its commonest colours: "
                              f"{common}")
    page = 0
    others = set()
    for y in range(top, bottom + 1):
        row = pixels.row(y, left, right)
        inside = sum(v in own for v in row)
        page += inside
        if inside < len(row):
            others.update(v for v in row if v not in own)
    share = page / area
    if share < MIN_PAGE_SHARE:
        return Verdict(False, f"the page colour {wanted} covers {share:.0%} of the content "
                              f"area; the window's commonest colours: {common}")
    if len(others) < MIN_OTHER_COLOURS:
        shown = ", ".join(colour_text(_rgb(c)) for c in sorted(others)) or "none"
        return Verdict(False, f"the content area holds the page colour {wanted} and only "
                              f"{len(others)} other colours ({shown}): nothing is drawn on the "
                              "page")
    return Verdict(True, f"the page colour {wanted} covers {share:.0%} of the {width} x {height} "
                         f"content area, with {len(others)} other colours")


def _crop(screen, screen_width, rect):
    """Pixels of rect (x, y, width, height) of a raw RGB screen capture."""
    x, y, width, height = rect
    rows = (screen[((y + row) * screen_width + x) * 3:((y + row) * screen_width + x + width) * 3]
            for row in range(height))
    return Pixels(width, height, b"".join(rows))


def _on_screen(rect, screen_size):
    """The part of rect (x, y, width, height) that lies on the screen, or None."""
    x, y, width, height = rect
    right, bottom = min(x + width, screen_size[0]), min(y + height, screen_size[1])
    x, y = max(x, 0), max(y, 0)
    return (x, y, right - x, bottom - y) if right > x and bottom > y else None


def screenshot_of_pages(display, path, pages, timeout=PAINT_TIMEOUT):
    """Saves the screen as the PNG file path once every window of pages (a dict: window id to
    (its name in messages, the "#rrggbb" background colour of its page, or a tuple of that
    colour and the colours of the page's own panels and cards)) shows its page
    painted in that very picture. A page paints its first frames a little after its window
    appears, so the screen is read again until then, for at most timeout seconds. A window
    mostly covered by others is raised first: what lies above it is not its content (being
    uncovered makes it draw again, as it would for a user who brings it forward); a dialog or
    a menu over a small part of it stays where it is. Returns the verdicts by window; the
    picture is saved either way, and AssertionError says which window showed no painted page,
    and what it showed instead."""
    screen_size = display.screen_size()
    colours = {window: [parse_colour(c) for c in ((colour,) if isinstance(colour, str)
                                                  else colour)]
               for window, (_, colour) in pages.items()}
    verdicts = {window: Verdict(False, "it was never seen") for window in pages}
    last = [None]

    def gone(window):
        name = pages[window][0]
        return AssertionError(f"{name} went away before it showed a painted page "
                              f"({verdicts[window].text})")

    def read():
        rects = {}
        for window in pages:
            if not display.window_exists(window):
                raise gone(window)
            try:
                if display.covered_share(window) > MAX_COVERED_SHARE:
                    display.raise_window(window)
                rect = _on_screen(display.window_geometry(window), screen_size)
            except AssertionError:
                if display.window_exists(window):
                    raise
                raise gone(window) from None
            if rect is None:
                raise AssertionError(f"{pages[window][0]} lies outside the screen")
            rects[window] = rect
        last[0] = display.capture(f"{screen_size[0]}x{screen_size[1]}+0+0", "rgb")
        for window, rect in rects.items():
            verdicts[window] = judge(_crop(last[0], screen_size[0], rect), colours[window][0],
                                     colours[window][1:])
        return all(verdicts.values())

    failure = None
    try:
        wait_until(read, timeout, "the pages to be painted", interval=0.2)
    except WaitTimeout:
        failure = "; ".join(f"{pages[w][0]} shows no painted page after {timeout:g} s: {v.text}"
                            for w, v in verdicts.items() if not v)
    except AssertionError as error:
        failure = str(error)
    if last[0] is None:
        display.screenshot(path)
    else:
        display.save_capture(last[0], screen_size, path)
    if failure:
        raise AssertionError(failure)
    return verdicts
