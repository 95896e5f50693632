"""Waiting with a deadline: a wait that runs out fails the test, it never hangs it."""

import time


class WaitTimeout(AssertionError):
    """A condition did not come true within its time limit (a test failure)."""


def wait_until(condition, timeout, description, interval=0.05):
    """Calls condition until it returns a true value, and returns that value. Raises WaitTimeout
    when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"waited {timeout:g} s for {description}")
        time.sleep(interval)
