"""The self-updater as a user meets it: the question about a newer release, the progress
window, the installation over the running bundle and the relaunch, and the failed view with the
installer download when the archive does not verify or the bundle's folder cannot be written.

The program always runs from a copy of the build's bundle in the test's own folder: an update
replaces the bundle it runs from."""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import time

import harness
from pellora_case import MAIN, UPDATE_MANIFEST_PATH, USER_AGENT, PelloraCase

NEW_VERSION = "1.2.0"
NOTES = "Faster start-up.\nFixes printing."
QUESTION = f"Pellora {NEW_VERSION} is available"
UPDATE_WINDOW = "Updating Pellora"
FAILED_VIEW_SIZE = (460, 364)
PROGRESS_VIEW_SIZE = (440, 190)
MAX_MENU_BAR = 60
# The primary button of the update page; the progress bar's fill has the same colour but is
# only 6 pixels high.
PRIMARY_GREEN = (0x4c, 0xff, 0x3a)
MIN_BUTTON_HEIGHT = 20
INSTALLER = "https://localhost/downloads/Pellora-for-Mac.dmg"
LOG = "[pellora] updater: "
SIGNATURE_REASON = ("The downloaded update could not be verified as coming from Tarvik, so it "
                    "was not installed.")
NOT_INSTALLED_REASON = "The update was downloaded but could not be installed."

# A file that only the published release holds, so that the installed bundle shows it is new.
RELEASE_MARKER = pathlib.Path("Contents") / "release-marker"
SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
# The program starts, waits 5 s and asks: the question may take a while on a loaded machine.
QUESTION_TIMEOUT = 60


def executable_of(bundle):
    return bundle / "Contents" / "MacOS" / "pellora"


def holds_content(geometry, size):
    """The X window of a window that cannot be resized is its content plus the menu bar above
    it (no resize border, and no window manager on Xvfb)."""
    width, height = geometry[2:]
    return width == size[0] and 0 < height - size[1] <= MAX_MENU_BAR


def processes_running(executable):
    """Ids of the live processes whose program is executable."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.readlink(entry / "exe") != str(executable):
                continue
            state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z":
            found.append(int(entry.name))
    return found


class UpdaterCase(PelloraCase):
    # ---- the release channel ----

    def publish(self, version=NEW_VERSION, notes=NOTES):
        """Publishes the build's bundle, plus a marker file, as release `version` on the demo
        service's channel. Returns (the release description, the archive's file)."""
        sys.path.insert(0, str(self.paths.source_dir / "demo"))
        try:
            import release_channel
        finally:
            sys.path.pop(0)
        staged = self.work / "release-build"
        shutil.copytree(self.paths.build_dir / "Pellora.app", staged / "Pellora.app",
                        symlinks=True)
        (staged / "Pellora.app" / RELEASE_MARKER).write_text(version + "\n", encoding="utf-8")
        manifest_file = release_channel.publish(
            staged, self.service.downloads_dir, version, notes,
            key=self.paths.build_dir / "test-keys" / "update.key")
        manifest = json.loads(manifest_file.read_text(encoding="utf-8"))
        (entry,) = manifest["platforms"].values()
        archive = manifest_file.parent / entry["url"].rsplit("/", 1)[1]
        self.assertTrue(archive.is_file(), archive)
        return manifest, archive

    def archive_path(self, manifest):
        (entry,) = manifest["platforms"].values()
        return entry["url"].removeprefix(harness.ORIGIN)

    # ---- the installed program ----

    def install_copy(self, folder_name="Applications"):
        """A copy of the build's bundle in the test's folder; the program runs from there."""
        folder = self.work / folder_name
        folder.mkdir()
        bundle = folder / "Pellora.app"
        shutil.copytree(self.paths.build_dir / "Pellora.app", bundle, symlinks=True)
        return bundle

    def start_bundle(self, bundle, wrapper=()):
        return self.start_program(executable_of(bundle), wrapper)

    def start_program(self, executable, wrapper=()):
        process = harness.ManagedProcess("pellora", [*wrapper, executable], self.artifacts,
                                         env=self.program_env(), cwd=self.xdg.home)
        self.addCleanup(process.stop)
        self.addCleanup(self._last_screenshot, "pellora")
        return process

    def updater_lines(self, program):
        return [line for line in program.stderr_lines() if line.startswith(LOG)]

    def wait_for_log(self, program, text, timeout=30):
        return harness.wait_until(
            lambda: next((line for line in self.updater_lines(program) if text in line), None),
            timeout, f"the updater to log {text!r}")

    def answer_question(self, key, shot):
        """Waits for the update question and answers it with key (Return: Update, the default
        button; Escape: Later)."""
        question = self.wait_visible(QUESTION, QUESTION_TIMEOUT)
        self.screenshot(shot)
        self.press_keys(key, window=question)
        self.wait_hidden(QUESTION)

    def wait_failed_view(self, program, reason):
        """The update window in its failed view, after the updater logged the reason."""
        self.wait_for_log(program, "update failed: " + reason)
        window = self.wait_visible(UPDATE_WINDOW)
        seen = []

        def holds_failed_view():
            seen.append(self.geometry(window))
            return holds_content(seen[-1], FAILED_VIEW_SIZE)

        try:
            harness.wait_until(holds_failed_view, 10,
                               f"the update window to hold {FAILED_VIEW_SIZE} below its menu bar")
        except harness.WaitTimeout as timeout:
            raise AssertionError(f"{timeout}; its geometry went {sorted(set(seen))}") from None
        # The page has drawn its failed view (and moved the focus to the primary button) once
        # that button shows: the only block of the brand green as tall as a button.
        harness.wait_until(lambda: self.primary_button_shown(window), 20,
                           "the failed view's \"Download the installer\" button to be drawn")
        return window

    def primary_button_shown(self, window):
        block = self.find_colour_block(window, PRIMARY_GREEN, min_run=60)
        return block is not None and block[3] - block[1] >= MIN_BUTTON_HEIGHT


class FailedUpdates(UpdaterCase):
    def test_a_tampered_archive_is_refused_and_the_installer_is_offered(self):
        manifest, archive = self.publish()
        content = bytearray(archive.read_bytes())
        content[len(content) // 2] ^= 0x01
        archive.write_bytes(bytes(content))
        bundle = self.install_copy()
        before = bundle.stat().st_ino
        program = self.start_bundle(bundle)

        self.answer_question("Return", "1-question")
        window = self.wait_failed_view(program, SIGNATURE_REASON)
        self.screenshot("2-failed-view", shows={UPDATE_WINDOW: "#1c1c1e"})
        self.assertIn(self.archive_path(manifest), [r["path"] for r in self.service.requests()])
        # Nothing of the refused archive was put in place.
        self.assertEqual(bundle.stat().st_ino, before)
        self.assertFalse((bundle / RELEASE_MARKER).exists())
        self.assertEqual([p.name for p in bundle.parent.iterdir()], ["Pellora.app"])

        # The failed view focuses "Download the installer": Return presses it.
        self.assertEqual(self.xdg.opened(), [])
        self.press_keys("Return", window=window)
        opened = self.wait_for_opened(lambda o: o["uri"] == INSTALLER)
        self.assertEqual(opened["handler"], "browser")
        self.assertTrue(program.running())

    def test_a_folder_that_cannot_be_written_stops_before_the_download(self):
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace for a read-only folder: " + probe.stderr.strip())
        manifest, _ = self.publish()
        bundle = self.install_copy("read-only")
        before = bundle.stat().st_ino
        # The bundle's folder is read-only for the program alone: a read-only bind mount in a
        # mount namespace of its own (file permissions do not stop root).
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount --bind -o ro "$1" "$1" && exec "$2"', "sh", bundle.parent,
                   executable_of(bundle)]
        program = self.start_bundle(bundle, wrapper)

        self.answer_question("Return", "1-question")
        reason = ("Your Mac account cannot change the \u201cread-only\u201d folder that Pellora "
                  "is in, so the app cannot replace itself.")
        self.wait_failed_view(program, reason)
        self.screenshot("2-failed-view", shows={UPDATE_WINDOW: "#1c1c1e"})
        self.wait_for_log(program, f"cannot update in place at {bundle}: {reason}")
        paths = [r["path"] for r in self.service.requests()]
        self.assertIn(UPDATE_MANIFEST_PATH, paths)
        self.assertNotIn(self.archive_path(manifest), paths)
        self.assertEqual(bundle.stat().st_ino, before)
        self.assertTrue(program.running())


class FullDisk(UpdaterCase):
    def test_a_full_disk_is_not_blamed_on_the_connection(self):
        """The download goes into the bundle's folder: when that disk fills up, the failed view
        tells that the update could not be installed, not to check the connection, and the
        folder keeps the bundle alone."""
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace for a small disk: " + probe.stderr.strip())
        self.publish()
        source = self.paths.build_dir / "Pellora.app"
        used_kib = int(subprocess.run(["du", "-sk", source], capture_output=True, text=True,
                                      check=True).stdout.split()[0])
        # Room for the bundle and 4 MiB more: less than the archive.
        folder = self.work / "small-disk"
        folder.mkdir()
        bundle = folder / "Pellora.app"
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount -t tmpfs -o size="$3"k tmpfs "$1" && cp -a "$2" "$1/" && exec "$4"',
                   "sh", folder, source, str(used_kib + 4096)]
        program = self.start_bundle(bundle, wrapper)

        self.answer_question("Return", "1-question")
        self.wait_failed_view(program, NOT_INSTALLED_REASON)
        self.screenshot("2-failed-view", shows={UPDATE_WINDOW: "#1c1c1e"})
        failed = self.wait_for_log(program, "update failed: ")
        self.assertIn("No space left on device", failed)
        # The folder as the program sees it, in its own mount namespace.
        seen = pathlib.Path(f"/proc/{program.pid}/root") / folder.relative_to("/")
        self.assertEqual([p.name for p in seen.iterdir()], ["Pellora.app"])
        self.assertTrue(executable_of(seen / "Pellora.app").is_file())
        self.assertFalse((seen / "Pellora.app" / RELEASE_MARKER).exists())
        self.assertTrue(program.running())


def folder_contents(folder):
    """Every path below folder with its file content (None for a folder or a link)."""
    found = {}
    for path in sorted(folder.rglob("*")):
        relative = str(path.relative_to(folder))
        if path.is_symlink():
            found[relative] = ("link", os.readlink(path))
        elif path.is_file():
            found[relative] = path.read_bytes()
        else:
            found[relative] = None
    return found


class OutsideABundle(UpdaterCase):
    def test_a_program_outside_a_bundle_replaces_nothing(self):
        """The folder three levels above a program that is not in a bundle's Contents/MacOS
        holds the user's own files: the update stops before the download and leaves them."""
        manifest, _ = self.publish()
        tools = self.work / "tools"
        program = tools / "pellora" / "bin" / "pellora"
        program.parent.mkdir(parents=True)
        shutil.copy2(executable_of(self.paths.build_dir / "Pellora.app"), program)
        (tools / "notes.txt").write_text("the user's own notes\n", encoding="utf-8")
        (tools / "scripts").mkdir()
        (tools / "scripts" / "backup.sh").write_text("#!/bin/sh\n", encoding="utf-8")
        before = folder_contents(tools)
        inode = tools.stat().st_ino
        running = self.start_program(program)

        self.answer_question("Return", "1-question")
        self.wait_failed_view(running, NOT_INSTALLED_REASON)
        self.screenshot("2-failed-view", shows={UPDATE_WINDOW: "#1c1c1e"})
        self.wait_for_log(running, f"cannot update in place at {program}: ")
        paths = [r["path"] for r in self.service.requests()]
        self.assertIn(UPDATE_MANIFEST_PATH, paths)
        self.assertNotIn(self.archive_path(manifest), paths)
        self.assertEqual(tools.stat().st_ino, inode)
        self.assertEqual(folder_contents(tools), before)
        self.assertEqual(sorted(p.name for p in self.work.iterdir() if p.name.startswith(".")),
                         [], "nothing was staged beside the folder")
        self.assertTrue(running.running())


class InstallAndRelaunch(UpdaterCase):
    def test_update_installs_over_the_bundle_and_relaunches_it(self):
        manifest, _ = self.publish()
        bundle = self.install_copy()
        executable = executable_of(bundle)
        before = bundle.stat().st_ino
        program = self.start_bundle(bundle)

        self.answer_question("Return", "1-question")
        window = self.wait_visible(UPDATE_WINDOW)
        progress_geometry = self.geometry(window)
        self.screenshot("2-progress", shows={UPDATE_WINDOW: "#1c1c1e"})
        self.assertTrue(holds_content(progress_geometry, PROGRESS_VIEW_SIZE), progress_geometry)
        self.assertEqual(program.wait(60), 0, program.stderr_text())
        self.assertTrue(any("installed version " + NEW_VERSION in line
                            for line in self.updater_lines(program)))
        requests_seq = self.service.requests()[-1]["seq"]
        reports_seq = self.service.last_seq()

        # The installed bundle is the release: a new folder at the same path with the
        # release's marker, and no update folder left beside it.
        self.assertNotEqual(bundle.stat().st_ino, before)
        self.assertEqual((bundle / RELEASE_MARKER).read_text(encoding="utf-8"),
                         NEW_VERSION + "\n")
        self.assertEqual([p.name for p in bundle.parent.iterdir()], ["Pellora.app"])
        self.assertIn(self.archive_path(manifest), [r["path"] for r in self.service.requests()])

        # A new process runs the bundle's program at the same path and serves the pages.
        relaunched = harness.wait_until(lambda: processes_running(executable), 30,
                                        f"a process running {executable}")
        self.assertNotIn(program.pid, relaunched)
        for pid in relaunched:
            self.addCleanup(self._end_process, pid)
        self.wait_page_load("/", since=reports_seq, timeout=60)
        request = self.service.wait_for_request(
            lambda r: r["path"] != UPDATE_MANIFEST_PATH, 30, requests_seq,
            "a page request after the restart")
        self.assertEqual(request["user_agent"], USER_AGENT)
        self.screenshot("3-relaunched")

    @staticmethod
    def _end_process(pid):
        """Ends a process this test did not start as a child (the relaunched program)."""
        def alive():
            try:
                stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
            except OSError:
                return False
            return stat.rsplit(")", 1)[1].split()[0] != "Z"
        try:
            os.kill(pid, signal.SIGTERM)
            harness.wait_until(lambda: not alive(), 5, f"process {pid} to end")
        except ProcessLookupError:
            pass
        except harness.WaitTimeout:
            os.kill(pid, signal.SIGKILL)


class LaterAndTheManualCheck(UpdaterCase):
    def test_later_does_not_silence_the_menu_check(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.publish()
        bundle = self.install_copy()
        before = bundle.stat().st_ino
        program = self.start_bundle(bundle)
        main = self.wait_visible(MAIN, QUESTION_TIMEOUT)

        self.answer_question("Escape", "1-automatic-question")
        self.wait_for_log(program, "the user chose Later")

        # Pellora > Check for Updates… (the second item of the application menu), once the menu
        # is open: keys that arrive before it are lost.
        self.press_keys("F10", window=main)
        self.display.wait_for_popups(1, description="the application menu open")
        self.press_keys("Down", "Down", "Return")
        self.wait_for_log(program, "checking for updates (Manual")
        self.answer_question("Escape", "2-manual-question")
        harness.wait_until(
            lambda: sum("the user chose Later" in line for line in self.updater_lines(program))
            == 2, 10, "the second Later")
        self.assertFalse(self.visible(UPDATE_WINDOW))
        self.assertEqual(bundle.stat().st_ino, before)
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
