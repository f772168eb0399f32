"""User masses from Python: Table.with_masses and masses= give the command
line's --mass numbers to the bit, and bad entries raise InputError."""
import math
import subprocess

import numpy as np
import pytest

import hicap

from test_scan_compare import hicap_program


def cli_csv(*args):
    out = subprocess.run([hicap_program(), "calc", "48Ca+243Am", "--format", "csv", *args],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    head = out[0].split(",")
    rows = np.array([[float(x) for x in line.split(",")] for line in out[1:]])
    return {name: rows[:, i] for i, name in enumerate(head)}


def test_the_same_numbers_as_the_command_line(tmp_path):
    masses = {"291Mc": 184.18, (245, 95): 62.5}
    got = cli_csv("--mass", "291Mc=184.18", "--mass", "245Am=62.5")
    t = hicap.Table.builtin().with_masses(masses)
    for c in (hicap.calc("48Ca+243Am", masses=masses), hicap.calc("48Ca+243Am", table=t)):
        assert np.array_equal(c.ecm, got["Ecm_MeV"])
        assert np.array_equal(c.sigma_cap, got["sigma_cap_mb"])
        assert np.array_equal(c.estar, got["Estar_MeV"])
        assert math.isclose(c.energetics.Q, -171.2, abs_tol=0.05)
        assert ("compound nucleus", "291Mc", 291, 115, 184.18, "user") in c.nuclides
    assert math.isclose(hicap.calc("48Ca+243Am").energetics.Q, -165.4, abs_tol=0.05)

    f = tmp_path / "my.masses"
    f.write_text("# A Z ME\n291 115 184.18\n245 95 62.5\n")
    c = hicap.calc("48Ca+243Am", table=hicap.Table.builtin().with_masses(file=f))
    assert np.array_equal(c.sigma_cap, got["sigma_cap_mb"])

    rows = hicap.scan(["48Ca+243Am"], at_ecm=[200], masses=masses)
    assert rows["mass_source_CN"][0] == "user"
    assert rows["Q_MeV"][0] == hicap.calc("48Ca+243Am", masses=masses).energetics.Q


def test_the_table_says_what_was_applied():
    base = hicap.Table.builtin()
    t = base.with_masses({"mc291": "184.180", (300, 82): 150.0})
    assert t.user_masses == {"291Mc": 184.18, "300Pb": 150.0}
    assert t.info()["user_masses"] == ["291Mc=184.18", "300Pb=150"]
    assert base.user_masses == {} and base.info()["user_masses"] == []
    assert t.find("291Mc").mass_excess == 184.18 and t.find("291Mc").mass_source_code == "U"
    assert base.find("291Mc").mass_excess != 184.18
    added = t.find("300Pb")
    assert added.mass_excess == 150.0 and added.index == len(base) and len(t) == len(base) + 1
    assert t.sha256 == base.sha256 and t.name == "built-in"


@pytest.mark.parametrize("masses, says", [
    ({"291Mc": float("inf")}, '"inf" is not a finite number'),
    ({"291Mc": float("nan")}, '"nan" is not a finite number'),
    ({"291Mc": "abc"}, '"abc" is not a number'),
    ({"291Xx": 1.0}, 'unknown element symbol "Xx"'),
    ({(291, 300): 1.0}, "Z = 300 is larger than A = 291"),
    ({(291.5, 115): 1.0}, "positive whole number"),
    ({"291Mc": 184.18, (291, 115): 185.0}, "291Mc is given twice with different mass excesses"),
    ({"243Am": 69740.0}, "243Am: a mass excess of 69740 MeV is no nucleus's"),
    ({"48Ca": -1e308}, "48Ca: a mass excess of -1e\\+308 MeV is no nucleus's"),
])
def test_bad_entries_raise_input_error(masses, says):
    with pytest.raises(hicap.InputError, match="^masses: .*" + says.replace("(", r"\(")):
        hicap.Table.builtin().with_masses(masses)
    with pytest.raises(hicap.InputError):
        hicap.calc("48Ca+243Am", masses=masses)


def test_wrong_types_and_files(tmp_path):
    with pytest.raises(TypeError):
        hicap.Table.builtin().with_masses([("291Mc", 184.18)])
    with pytest.raises(TypeError):
        hicap.Table.builtin().with_masses({"291Mc": None})
    bad = tmp_path / "bad.masses"
    bad.write_text("291 115 184.18\n290 115\n")
    with pytest.raises(hicap.InputError, match=r"bad.masses:2:1: expected three fields"):
        hicap.Table.builtin().with_masses(file=bad)
    with pytest.raises(hicap.InputError, match="cannot open the mass file"):
        hicap.Table.builtin().with_masses(file=tmp_path / "none.masses")


def test_a_barrier_that_is_no_barrier_raises():
    with pytest.raises(hicap.InputError, match=r"^17B\+24O: the model gives no barrier \(VB = 8.13201 MeV, W = -0.0851924"):
        hicap.calc("17B+24O", ecm=20.0)
    with pytest.warns(UserWarning, match=r"^17B\+24O: the model gives no barrier"):
        rows = hicap.scan(["17B+24O", "48Ca+208Pb"], at_ecm=200.0)
    assert list(rows["status"]) == ["error", "ok"]
    assert math.isnan(rows["VB_MeV"][0]) and rows["sigma_ecm200_mb"][1] > 0
