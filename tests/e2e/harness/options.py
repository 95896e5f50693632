"""Where the test finds the build and the sources: --build-dir and --source-dir, given by
tests/e2e/CMakeLists.txt (defaults: the source tree this file is in, and its build/dev)."""

import argparse
import dataclasses
import pathlib

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[3]


@dataclasses.dataclass(frozen=True)
class Paths:
    build_dir: pathlib.Path
    source_dir: pathlib.Path

    @property
    def program(self):
        """The program under test, in the bundle layout the build keeps."""
        return self.build_dir / "Pellora.app" / "Contents" / "MacOS" / "pellora"

    @property
    def pki_dir(self):
        return self.build_dir / "test-pki"

    @property
    def ca_file(self):
        return self.pki_dir / "ca.pem"

    @property
    def artifacts_dir(self):
        return self.build_dir / "e2e-artifacts"

    @property
    def demo_service(self):
        return self.source_dir / "demo" / "service.py"


def parse(argv):
    """(Paths, the arguments left for unittest)."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build-dir", type=pathlib.Path, default=SOURCE_DIR / "build" / "dev")
    parser.add_argument("--source-dir", type=pathlib.Path, default=SOURCE_DIR)
    known, rest = parser.parse_known_args(argv)
    return Paths(known.build_dir.resolve(), known.source_dir.resolve()), rest


current = Paths(SOURCE_DIR / "build" / "dev", SOURCE_DIR)
