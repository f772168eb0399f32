import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("HICAP_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
SHARED_DATA = SOURCE_DIR.parent / "shared" / "data"


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


@pytest.fixture(scope="session")
def shared_data():
    """The team's shared data folder beside the source tree; tests that need it
    skip when it is absent."""
    if not (SHARED_DATA / "nuclides-best.txt").is_file():
        pytest.skip(f"no shared data at {SHARED_DATA}")
    return SHARED_DATA


@pytest.fixture(scope="session")
def reference():
    """Runs the C++ reference program: the core's own numbers as exact doubles."""
    exe = os.environ.get("HICAP_REFERENCE")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("HICAP_REFERENCE must name the hicap_py_reference program (run under ctest)")

    def run(table, reaction, lmax, energies=()):
        out = subprocess.run([exe, table, reaction, str(lmax), *map(repr, energies)],
                             check=True, capture_output=True, text=True).stdout
        ref = {"point": [], "T": []}
        for line in out.splitlines():
            tag, *vals = line.split()
            vals = [float.fromhex(v) for v in vals]
            if tag in ref:
                ref[tag].append(vals)
            else:
                ref[tag] = vals
        return ref

    return run
