import os
import pathlib
import subprocess

import pytest

import hicap

SOURCE_DIR = pathlib.Path(os.environ.get("HICAP_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


@pytest.fixture(scope="session")
def table_file(tmp_path_factory):
    """The built-in table (10,000 records) as a file, written by the program's
    own "table write"."""
    exe = os.environ.get("HICAP_BIN")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    path = tmp_path_factory.mktemp("table") / "MQ7_Beta4.txt"
    subprocess.run([exe, "table", "write", "-o", str(path)], check=True)
    return path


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


@pytest.fixture(scope="session")
def cli():
    """Runs `hicap ARGS...` (the program under test) and gives its standard output."""
    exe = os.environ.get("HICAP_BIN")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")

    def run(*args):
        return subprocess.run([exe, *args], check=True, capture_output=True, text=True).stdout

    return run


@pytest.fixture(scope="session")
def without_289fl(tmp_path_factory):
    """The built-in table less the Fl isotopes up to 289: the 3n residue of
    48Ca+244Pu has no mass."""
    t = hicap.Table.builtin()
    lines = []
    for i in range(len(t)):
        n = t.record(i)
        if not (n.Z == 114 and n.A <= 289):
            lines.append(f"{n.A:g} {n.Z:g} {n.mass_excess:.6f} {n.beta2:.3f} {n.beta4:.3f}")
    path = tmp_path_factory.mktemp("table") / "cut.txt"
    path.write_text("\n".join(lines) + "\n")
    return hicap.Table.load(str(path))
