"""The demo service's release channel for the updater: publishing a signed release into the
downloads folder (served at /downloads/mac/latest.json and /downloads/mac/<archive>), and two
ways of serving a downloads file that the plain route does not offer:

  /release-channel/unsized/<path>  the file under /downloads/<path> without a Content-Length (the
                                   body ends with the connection)
  /release-channel/paced/<path>    the same file with its length, 64 KiB every 50 ms

Publishing from the command line (the build must be a test build, whose key signs):
  python3 demo/release_channel.py --build build/dev --downloads DIR --version 9.9.9
"""

import argparse
import pathlib
import re
import subprocess
import sys
import time

import pages

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
ORIGIN = "https://localhost"
CHANNEL = "mac"
ROUTE = re.compile(r"/release-channel/(unsized|paced)(/downloads/.+)")
PACED_CHUNK = 64 * 1024
PACED_PAUSE = 0.05


def publish(build_dir, downloads_dir, version, notes=None, key=None):
    """Packages build_dir's Pellora.app as release `version` into downloads_dir/mac, signed with
    the build's test key (or `key`). Returns the path of latest.json."""
    build_dir = pathlib.Path(build_dir)
    out = pathlib.Path(downloads_dir) / CHANNEL
    argv = [str(REPO / "scripts" / "package"), "--build", str(build_dir),
            "--key", str(key or build_dir / "test-keys" / "update.key"),
            "--version", version, "--out", str(out),
            "--base-url", f"{ORIGIN}/downloads/{CHANNEL}"]
    if notes:
        argv += ["--notes", notes]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return out / "latest.json"


def serve(handler, path, downloads_dir, send_body):
    """Answers the release-channel routes; returns False for every other path."""
    match = ROUTE.fullmatch(path)
    if not match:
        return False
    found = pages.download_file(match.group(2), downloads_dir)
    if not found:
        handler._send_text(404, "no such download\n")
        return True
    file, content_type = found
    size = file.stat().st_size
    handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Cache-Control", "no-store")
    if match.group(1) == "unsized":
        handler.send_header("Connection", "close")
        handler.close_connection = True
    else:
        handler.send_header("Content-Length", str(size))
    handler.end_headers()
    if not send_body:
        return True
    with file.open("rb") as stream:
        while chunk := stream.read(PACED_CHUNK):
            handler.wfile.write(chunk)
            handler.wfile.flush()
            if match.group(1) == "paced":
                time.sleep(PACED_PAUSE)
    return True


def main():
    parser = argparse.ArgumentParser(description="Publish a signed release for the demo service.")
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--downloads", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--notes")
    options = parser.parse_args()
    print(publish(options.build, options.downloads, options.version, options.notes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
