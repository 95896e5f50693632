"""Processes a test starts: each one's output goes to files in the test's artifacts, it dies
with the harness, and it is ended by its own process id when the test ends."""

import ctypes
import os
import signal
import subprocess

from .waiting import WaitTimeout

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent(number=signal.SIGKILL):
    """Asks the kernel to send this process the signal when its parent ends."""
    parent = os.getppid()
    _libc.prctl(_PR_SET_PDEATHSIG, number, 0, 0, 0)
    if os.getppid() != parent:  # the parent ended before the request took effect
        os.kill(os.getpid(), number)


def _die_with_parent():
    # Runs in the child before exec: if the harness itself is killed, the kernel ends the
    # child too.
    die_with_parent(signal.SIGKILL)


class ManagedProcess:
    """One started process. stdout and stderr go to <log_dir>/<name>.stdout and .stderr."""

    def __init__(self, name, argv, log_dir, env=None, pass_fds=(), cwd=None):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.stdout_path = log_dir / f"{name}.stdout"
        self.stderr_path = log_dir / f"{name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self._popen = subprocess.Popen(self.argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=err, pass_fds=pass_fds,
                                           preexec_fn=_die_with_parent)

    @property
    def pid(self):
        return self._popen.pid

    @property
    def returncode(self):
        return self._popen.poll()

    def running(self):
        return self._popen.poll() is None

    def send_signal(self, number):
        if self.running():
            os.kill(self.pid, number)

    def wait(self, timeout):
        """The exit status; WaitTimeout when the process is still running after timeout s."""
        try:
            return self._popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"waited {timeout:g} s for {self.name} (pid {self.pid}) to end") from None

    def stop(self, grace=5.0):
        """Ends the process by its id: SIGTERM, then SIGKILL after grace seconds. Idempotent."""
        if self._popen.poll() is not None:
            return self._popen.returncode
        os.kill(self.pid, signal.SIGTERM)
        try:
            return self._popen.wait(grace)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            return self._popen.wait()

    def stdout_text(self):
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")

    def stderr_text(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def stderr_lines(self):
        return self.stderr_text().splitlines()
