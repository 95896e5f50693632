"""Each e2e test runs in a network namespace of its own with a private D-Bus session bus, so
that several tests can bind https://localhost (port 443) at once, nothing they do leaves the
machine, and the program's single-instance registration sees only its own test.

As root `unshare --net` is enough; a normal user gets a user namespace too
(`unshare --user --map-root-user --net`), which makes it root inside, allowed to bring up the
loopback interface and to bind port 443."""

import os
import pathlib
import subprocess
import sys

_MARK = "PELLORA_E2E_NAMESPACE"


def unshare_command():
    """The command prefix that enters a new network namespace for the current user."""
    if os.geteuid() == 0:
        return ["unshare", "--net"]
    return ["unshare", "--user", "--map-root-user", "--net"]


def enter():
    """Re-executes this test program inside its own namespace and session bus; inside, brings
    the loopback interface up. Returns only inside the namespace."""
    if os.environ.get(_MARK) != "inside":
        script = str(pathlib.Path(sys.argv[0]).resolve())
        env = dict(os.environ, **{_MARK: "inside"})
        argv = [*unshare_command(), "--", "dbus-run-session", "--",
                sys.executable, "-B", script, *sys.argv[1:]]
        try:
            os.execvpe(argv[0], argv, env)
        except OSError as error:
            sys.exit(f"e2e: cannot start {argv[0]}: {error}")
    result = subprocess.run(["ip", "link", "set", "lo", "up"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"e2e: cannot bring up the loopback interface: {result.stderr.strip()}")
