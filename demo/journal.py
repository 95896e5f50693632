"""Thread-safe, bounded lists of what the demo service saw, numbered in arrival order."""

import threading
import time


class JournalFull(Exception):
    """The journal already holds its maximum number of entries."""


class Journal:
    """Entries numbered from 1 ("seq") in the order they arrive; each gets the arrival time."""

    def __init__(self, limit):
        self._limit = limit
        self._entries = []
        self._lock = threading.Lock()

    def append(self, fields):
        with self._lock:
            if len(self._entries) >= self._limit:
                raise JournalFull(f"journal full ({self._limit} entries)")
            entry = {"seq": len(self._entries) + 1, "time": time.time(), **fields}
            self._entries.append(entry)
            return entry

    def since(self, seq):
        """The entries numbered above seq, oldest first."""
        with self._lock:
            return list(self._entries[max(seq, 0):])


class Scenarios:
    """Steps a test arranged for the page at each path; the page runs them once per load."""

    def __init__(self):
        self._by_path = {}
        self._lock = threading.Lock()

    def replace(self, by_path):
        with self._lock:
            self._by_path = dict(by_path)

    def steps_for(self, path):
        with self._lock:
            return list(self._by_path.get(path, []))
