"""The module's boundary: arguments of the wrong type or length, energies
without a collision, duplicates, signals and thread limits are refused or
handled as documented, never a crash, a RuntimeError or numbers that pretend."""
import os
import pathlib
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import hicap

PYTHON_DIR = pathlib.Path(hicap.__file__).resolve().parents[1]


def run_python(code, timeout=120, **kw):
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, env=env, **kw)


@pytest.mark.parametrize("E, sigma, dsigma", [
    ([170.0, 175.0, 180.0, 185.0], [1.0], None),
    ([170.0, 175.0, 180.0, 185.0], [1.0, 2.0, 3.0, 4.0, 5.0], None),
    ([170.0, 175.0, 180.0, 185.0], [1.0, 2.0, 3.0, 4.0], [0.1]),
    (np.linspace(170, 190, 1000), np.ones(3), np.ones(1000)),
])
def test_barrier_distribution_refuses_lists_of_other_lengths(E, sigma, dsigma):
    with pytest.raises(hicap.InputError, match="give one of each per energy"):
        hicap.barrier_distribution(E, sigma, dsigma)


@pytest.mark.parametrize("call", [
    lambda: hicap.calc(None),
    lambda: hicap.calc(3.5),
    lambda: hicap.calc(object()),
    lambda: hicap.calc(["48", "x", 1, 2]),
    lambda: hicap.Reaction(12),
    lambda: hicap.scan([None], at_ecm=200.0),
    lambda: hicap.Table.builtin().find(2.5),
    lambda: hicap.barrier_distribution("abc", [1.0], None),
    lambda: hicap.capture("abc", 180.0, 12.0, 4.0, 40.0),
])
def test_wrong_argument_types_raise_type_or_value_error(call):
    with pytest.raises((TypeError, ValueError)) as e:
        call()
    assert not isinstance(e.value, RuntimeError)


def test_scan_points_without_a_collision_are_nan_with_a_status_and_a_warning():
    with pytest.warns(UserWarning, match=r"16O\+16O: no cross section at estar5 \(the centre-of-mass "
                                         r"energy -[0-9.]+ MeV is not positive\)"):
        rows = hicap.scan(["16O+16O", "48Ca+208Pb"], at_estar=[5.0, 30.0], at_ecm=[-100.0, 180.0])
    # Computed points outside the model's domain are named too (Ecm 180 MeV is
    # far above 16O+16O's barrier, E* 5 MeV deep below 48Ca+208Pb's).
    assert list(rows["status"]) == ["no_energy:estar5;ecmm100|far_above_barrier:ecm180|light_system",
                                    "no_energy:ecmm100|deep_below_barrier:estar5"]
    assert np.isnan(rows["sigma_estar5_mb"][0]) and np.isnan(rows["sigma_ecmm100_mb"]).all()
    assert rows["sigma_estar5_mb"][1] > 0 and (rows["sigma_estar30_mb"] > 0).all()
    assert (rows["sigma_ecm180_mb"] > 0).all()


def test_allow_missing_rows_say_so():
    table = hicap.Table.from_text("48 20 -44.224 0 0\n208 82 -21.748519 0 0\n", "tiny")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        rows = hicap.scan(["48Ca+208Pb"], table=table, at_ecm=[180.0], allow_missing=True)
    assert rows["status"][0].startswith("mass_excess_0:256No;44Ca;")


@pytest.mark.parametrize("kw", [dict(at_estar=[30, 30]), dict(at_ecm=[180.0, 180]),
                                dict(at_ecm_over_vb=[0.0, -0.0])])
def test_duplicate_points_are_refused_before_computing(kw):
    calls = []
    with pytest.raises(hicap.InputError, match="is given twice"):
        hicap.scan(["48Ca+208Pb"] * 50, progress=lambda d, t: calls.append(d), **kw)
    assert calls == []


def test_read_measured_reads_what_the_command_line_reads(tmp_path):
    path = tmp_path / "m.txt"
    path.write_bytes(b"# A1 Z1 A2 Z2: 48 20 208 82\n# note: caf\xe9 \xff\n180 1 0.1\n185 10 1\n")
    m = hicap.read_measured(path)
    assert len(m) == 2
    path.write_bytes(b"# A1 Z1 A2 Z2: 48 20 208 82\n180 1\xff 0.1\n")
    with pytest.raises(hicap.InputError) as e:
        hicap.read_measured(path)
    assert (e.value.line, e.value.column) == (2, 5)
    exe = os.environ.get("HICAP_BIN")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    cli = subprocess.run([exe, "compare", str(path)], capture_output=True)
    assert cli.returncode == 2
    assert cli.stderr.startswith(f"hicap: {path}:2:5: ".encode())


def test_scan_stops_on_ctrl_c_between_reactions():
    out = run_python("""
        import os, signal, threading, time
        import hicap
        # excitation functions with their partial waves: far more than the
        # half second before the signal can compute
        reactions = ["48Ca+208Pb", "50Ti+249Cf", "54Cr+248Cm", "16O+144Sm"] * 10000
        threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        t0 = time.monotonic()
        try:
            hicap.scan(reactions, at_estar=[30.0], curves=True, jobs=2)
            print("finished", time.monotonic() - t0)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - t0)
    """)
    assert out.returncode == 0, out.stderr
    word, seconds = out.stdout.split()
    assert word == "interrupted"
    assert float(seconds) < 5.0


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs resource limits")
def test_scan_with_more_threads_than_memory_completes():
    out = run_python("""
        import resource
        import hicap
        want = hicap.scan(["48Ca+208Pb", "50Ti+249Cf"] * 40, at_estar=[30.0], jobs=1)
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        got = hicap.scan(["48Ca+208Pb", "50Ti+249Cf"] * 40, at_estar=[30.0], jobs=1000)
        print((got == want).all())
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "True"
