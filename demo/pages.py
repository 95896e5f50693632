"""The demo service's pages: which path shows which page, rendered into the shared layout."""

import html
import pathlib
import re
import string

HERE = pathlib.Path(__file__).resolve().parent
PAGE_DIR = HERE / "pages"
STATIC_DIR = HERE / "static"

# Fixed paths and the page fragment (pages/<name>.html) and title each one shows.
FIXED_PAGES = {
    "/": ("home", "Short links and QR codes"),
    "/login": ("login", "Sign in"),
    "/signup": ("signup", "Create your account"),
    "/dashboard": ("dashboard", "Dashboard"),
    "/links": ("links", "Links"),
    "/analytics": ("analytics", "Analytics"),
    "/pricing": ("pricing", "Pricing"),
    "/developers/embed": ("embed", "Embedded page"),
    "/help/links": ("help-links", "Links of every kind"),
    "/help/frame": ("embed", "Embedded page"),  # the same, on a path that is an in-app route
}
SETTINGS_PATH = re.compile(r"/settings/([a-z0-9-]{1,64})")

STATIC_TYPES = {".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8"}
DOWNLOAD_TYPES = {
    ".json": "application/json",
    ".dmg": "application/x-apple-diskimage",
    ".gz": "application/gzip",
    ".tgz": "application/gzip",
    ".sig": "text/plain; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
}
# A download path is one or more plain names (no dot files, no "..") separated by slashes.
DOWNLOAD_PATH = re.compile(r"/downloads/((?:[A-Za-z0-9_-][A-Za-z0-9._-]*/)*[A-Za-z0-9_-][A-Za-z0-9._-]*)")


def _template(name):
    return string.Template((PAGE_DIR / f"{name}.html").read_text(encoding="utf-8"))


def render_page(path, demo_flow):
    """The HTML text of the page at path (no query), or None when there is no such page."""
    if path in FIXED_PAGES:
        name, title = FIXED_PAGES[path]
        body = _template(name).substitute()
    else:
        match = SETTINGS_PATH.fullmatch(path)
        if not match:
            return None
        name, title = "settings", "Settings"
        body = _template("settings").substitute(section=html.escape(match.group(1)))
    return _in_layout(name, title, body, demo_flow)


def render_not_found(demo_flow):
    """The page shown for every path the service does not have."""
    return _in_layout("not-found", "Page not found", _template("not-found").substitute(), demo_flow)


def _in_layout(name, title, body, demo_flow):
    flow = '<script src="/static/demo-flow.js" defer></script>' if demo_flow else ""
    return _template("layout").substitute(title=html.escape(title), page=name, body=body, flow=flow)


def static_file(path):
    """(bytes, content type) of a file under /static/, or None."""
    match = re.fullmatch(r"/static/([a-z0-9-]+\.(?:js|css))", path)
    if not match:
        return None
    file = STATIC_DIR / match.group(1)
    if not file.is_file():
        return None
    return file.read_bytes(), STATIC_TYPES[file.suffix]


def download_file(path, downloads_dir):
    """(file path, content type) of a file under /downloads/ served from downloads_dir, or None."""
    match = DOWNLOAD_PATH.fullmatch(path)
    if not match or downloads_dir is None:
        return None
    root = pathlib.Path(downloads_dir).resolve()
    file = (root / match.group(1)).resolve()  # a link that leads out of the folder is not served
    if root not in file.parents or not file.is_file():
        return None
    return file, DOWNLOAD_TYPES.get(file.suffix, "application/octet-stream")
