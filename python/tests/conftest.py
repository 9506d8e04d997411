"""What the tests of the k01 package share: the build's programs, the files
the generators write, and the RINEX reader kept beside the project.

Environment: K01_BUILD_DIR (the CMake build directory holding k01dump,
k01rinex and the generators; set by the build's test command), K01_ORACLES_DIR
(default: ../shared/oracles from the project root, K01_SOURCE_DIR).
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("K01_SOURCE_DIR", HERE.parent.parent))
BUILD_DIR = Path(os.environ.get("K01_BUILD_DIR", SOURCE_DIR / "build" / "release-tests"))
ORACLES_DIR = Path(os.environ.get("K01_ORACLES_DIR", SOURCE_DIR.parent / "shared" / "oracles"))


def program(name: str) -> Path:
    """A program of the build; the test fails when it was not built."""
    p = BUILD_DIR / name
    if not p.is_file():
        pytest.fail(f"{p} was not built (K01_BUILD_DIR={BUILD_DIR})")
    return p


def run(*args, **kw) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, **kw)


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory) -> Path:
    """The directory of pyfixtures' files (see tests/gen/pyfixtures_main.cpp)."""
    d = tmp_path_factory.mktemp("fixtures")
    run(program("pyfixtures"), d)
    return d


@pytest.fixture(scope="session")
def expected(fixtures) -> dict:
    """The values pyfixtures encoded."""
    return json.loads((fixtures / "expected.json").read_text())


@pytest.fixture(scope="session")
def georinex():
    """The RINEX reader of the oracles; skips when it is not there."""
    src = ORACLES_DIR / "georinex" / "src"
    if not (src / "georinex" / "__init__.py").is_file():
        pytest.skip(f"the georinex oracle is not at {src} (set K01_ORACLES_DIR)")
    if str(src) not in sys.path:
        sys.path.insert(0, str(src))
    import georinex

    return georinex


def k01dump_lines(path, *args) -> list[dict]:
    """k01dump --struct's JSON lines for a file."""
    out = run(program("k01dump"), "--struct", *args, path).stdout.decode()
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def k01rinex(path, out, *args) -> Path:
    """k01rinex's text of a file, written to `out`."""
    run(program("k01rinex"), *args, "-o", out, path)
    return Path(out)


def k01rinex_has(option: str) -> bool:
    """Whether this k01rinex knows an option (its usage text names it)."""
    r = subprocess.run([str(program("k01rinex")), "--help"], capture_output=True)
    return option in (r.stdout + r.stderr).decode()
