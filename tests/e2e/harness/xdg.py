"""An XDG environment of the test's own under a temporary folder: home, config, data, cache
and runtime folders, and test desktop entries registered (mimeapps.list) as the default
handlers of web addresses, mail and phone links and folders. Each entry records every URI it
is given, so a test can read what the program would have opened; the machine's own settings
are never read or changed."""

import json
import os
import sys

# Handler name -> the content types it is the default for.
HANDLERS = {
    "browser": ("x-scheme-handler/https", "x-scheme-handler/http"),
    "mail": ("x-scheme-handler/mailto",),
    "phone": ("x-scheme-handler/tel",),
    "files": ("inode/directory",),
}

_RECORDER = '''#!{python}
# Test stand-in for a default application: appends what it was asked to open.
import json, sys
with open({record!r}, "a", encoding="utf-8") as out:
    for uri in sys.argv[2:]:
        out.write(json.dumps({{"handler": sys.argv[1], "uri": uri}}) + "\\n")
'''


def _exec_word(path):
    """path as one word of a desktop entry's Exec line."""
    text = str(path)
    if any(c in text for c in '"`$\\'):
        raise ValueError(f"the test folder {text!r} holds a character an Exec line cannot quote")
    return f'"{text}"'


def desktop_file_name(handler):
    return f"pellora-test-{handler}.desktop"


class XdgEnvironment:
    def __init__(self, root):
        self.root = root
        self.home = root / "home"
        self.config_home = root / "config"
        self.data_home = root / "data"
        self.cache_home = root / "cache"
        self.runtime_dir = root / "runtime"
        self.config_dirs = root / "config-dirs"
        self.data_dirs = root / "data-dirs"
        self.record_file = root / "opened.jsonl"
        for folder in (self.home, self.config_home, self.data_home / "applications",
                       self.cache_home, self.config_dirs, self.data_dirs):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        self._write_handlers()

    def _write_handlers(self):
        recorder = self.root / "record-opened"
        recorder.write_text(_RECORDER.format(python=sys.executable, record=str(self.record_file)),
                            encoding="utf-8")
        recorder.chmod(0o755)
        defaults = []
        for handler, types in HANDLERS.items():
            entry = self.data_home / "applications" / desktop_file_name(handler)
            entry.write_text(
                "[Desktop Entry]\n"
                "Type=Application\n"
                f"Name=Test {handler}\n"
                f"Exec={_exec_word(recorder)} {handler} %u\n"
                f"MimeType={';'.join(types)};\n"
                "NoDisplay=true\n"
                "Terminal=false\n", encoding="utf-8")
            defaults += [f"{t}={desktop_file_name(handler)}" for t in types]
        listing = "\n".join(defaults)
        (self.config_home / "mimeapps.list").write_text(
            f"[Default Applications]\n{listing}\n\n[Added Associations]\n{listing}\n",
            encoding="utf-8")

    def env(self):
        """The variables that point a process at this environment. The system's data folders
        stay behind ours (themes, schemas and the MIME database live there); its config
        folders do not."""
        return {
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_CONFIG_DIRS": str(self.config_dirs),
            "XDG_DATA_DIRS": os.pathsep.join([str(self.data_dirs), "/usr/local/share", "/usr/share"]),
            "GSETTINGS_BACKEND": "memory",
        }

    def opened(self):
        """What the default handlers were given so far: [{"handler": "browser", "uri": ...}]."""
        if not self.record_file.exists():
            return []
        lines = self.record_file.read_text(encoding="utf-8").splitlines()
        return [json.loads(line) for line in lines if line.strip()]
