"""Tables, nuclide look-ups and the errors of bad input: Python exceptions that
carry the command line's one-line messages."""
import warnings

import numpy as np
import pytest

import hicap

TINY = "48 20 -44.224 0.1 0.0\n208 82 -21.748519 0 0\n48 20 -1.0 0 0\n"


def test_builtin_table_records_and_sources():
    t = hicap.Table.builtin()
    info = t.info()
    assert info["name"] == "built-in" and info["builtin"] and info["records"] == len(t) >= 10000
    assert len(info["sha256"]) == 64 and int(info["sha256"], 16) >= 0
    assert any("AME2020" in s for s in info["sources"])
    assert any("FRDM(2012)" in s for s in info["sources"])
    pb = t.find("208Pb")
    assert (pb.A, pb.Z, pb.label, pb.mass_excess) == (208.0, 82.0, "208Pb", -21.748519)
    assert pb.mass_source_code == "M" and pb.mass_source == "AME2020 measured"
    assert pb.deformation_source_code in "F0"
    # Every way of naming a nuclide finds the same record.
    for name in ("pb208", "Pb-208", "208 82", (208, 82)):
        assert t.find(name).index == pb.index
    assert t.record(pb.index).mass_excess == pb.mass_excess
    # A superheavy compound nucleus has only a theoretical mass.
    assert t.find("297Lv").mass_source_code == "T"
    assert t.find("400Pb") is None
    with pytest.raises(IndexError):
        t.record(len(t))


def test_table_from_text_keeps_the_first_record(tmp_path):
    path = tmp_path / "tiny.txt"
    path.write_text(TINY)
    t = hicap.Table.load(str(path))
    info = t.info()
    assert info["name"] == str(path) and not info["builtin"] and info["records"] == 3
    assert info["sources"] == []
    ca = t.find("48Ca")
    assert ca.index == 0 and ca.mass_excess == -44.224 and ca.beta2 == 0.1
    assert ca.mass_source_code == "?" and ca.mass_source == "table file"
    same = hicap.Table.from_text(TINY, "tiny")
    assert same.sha256 == t.sha256 and same.name == "tiny"


def test_table_file(table_file):
    t = hicap.Table.load(str(table_file))
    assert len(t) >= 10000 and t.find("208Pb").mass_excess == -21.748519


@pytest.mark.parametrize("text, line, column, reason", [
    ("48 20 -44.2 0 0\n208 82 -21.7x 0 0\n", 2, 8, '"-21.7x" is not a number'),
    ("48 20 -44.2 0 0\n208 82 -21.7", 2, 1,
     "the text ends inside a record (A Z mass-excess beta2 beta4)"),
])
def test_bad_table_names_file_line_and_column(tmp_path, text, line, column, reason):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(hicap.InputError) as e:
        hicap.Table.load(str(path))
    assert str(e.value) == f"{path}:{line}:{column}: {reason}"
    assert (e.value.source, e.value.line, e.value.column, e.value.reason) == (
        str(path), line, column, reason)


def test_unreadable_table(tmp_path):
    path = tmp_path / "absent.txt"
    with pytest.raises(hicap.InputError) as e:
        hicap.Table.load(str(path))
    assert e.value.source == str(path) and str(e.value).startswith(f"{path}: cannot open")


@pytest.mark.parametrize("reaction, message", [
    ("48Xx+208Pb", '"48Xx+208Pb" is not a reaction: projectile "48Xx": unknown element symbol "Xx"'),
    ("48 20 208", '"48 20 208" is not a reaction: write it as 48Ca+208Pb or as four numbers A1 Z1 A2 Z2'),
    ("10Ca+208Pb", '"10Ca+208Pb" is not a reaction: Z = 20 is larger than A = 10 '
                   '(mass and charge number swapped?)'),
    ("48Ca+208Pb+1n", '"48Ca+208Pb+1n" is not a reaction: a reaction has two partners, projectile+target'),
    ((48, 20, 208), "reaction: give the reaction as text or as four numbers A1 Z1 A2 Z2, not 3"),
])
def test_bad_reaction(reaction, message):
    for call in (hicap.calc, hicap.Reaction):
        with pytest.raises(hicap.InputError) as e:
            call(reaction)
        assert str(e.value) == message
    assert issubclass(hicap.InputError, ValueError)


def test_bad_nuclide():
    with pytest.raises(hicap.InputError, match="Xx"):
        hicap.Table.builtin().find("208Xx")


@pytest.mark.parametrize("kw, error, message", [
    (dict(ecm=[200.0, -1.0]), hicap.InputError, "the centre-of-mass energy -1 MeV is not positive"),
    (dict(ecm=0.0), hicap.InputError, "the centre-of-mass energy 0 MeV is not positive"),
    (dict(estar=[30.0, -300.0]), hicap.InputError,
     "the centre-of-mass energy -146.203567 MeV is not positive"),
    (dict(lmax=-1), hicap.InputError, 'lmax: "-1" is not auto or a whole number 0..10000'),
    (dict(lmax=10001), hicap.InputError, 'lmax: "10001" is not auto or a whole number 0..10000'),
    (dict(ecm=[200.0, float("nan")]), hicap.InputError, "the centre-of-mass energy nan MeV is not finite"),
    (dict(elab=1e308, kinematics="classical"), hicap.InputError,
     "the centre-of-mass energy inf MeV is not finite"),
    (dict(elab=240.0, kinematics="newtonian"), hicap.InputError,
     'kinematics: "newtonian" is not relativistic or classical'),
    (dict(ecm=200.0, elab=240.0), ValueError, "give at most one of ecm, elab and estar"),
])
def test_bad_energies(kw, error, message):
    with pytest.raises(error) as e:
        hicap.calc("48Ca+208Pb", **kw)
    assert str(e.value) == message


def test_missing_nuclides_raise_unless_allowed():
    t = hicap.Table.from_text(TINY, "tiny")
    with pytest.raises(hicap.InputError) as e:
        hicap.calc("48Ca+208Pb", table=t)
    assert e.value.source == "48Ca+208Pb"
    assert str(e.value).startswith(
        "48Ca+208Pb: not in the table tiny: compound nucleus 256No, projectile - 4n 44Ca, ")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        c = hicap.calc("48Ca+208Pb", table=t, allow_missing=True)
    assert [str(w.message) for w in caught][0] == (
        "compound nucleus 256No is not in the table; its mass excess is taken as 0")
    assert len(caught) == len(c.missing) == 9
    assert c.missing[0] == ("compound nucleus", "256No")
    # The compound nucleus counts with a mass excess of 0.
    assert c.energetics.Q == -44.224 + -21.748519 - 0.0
    assert np.all(np.isfinite(c.sigma_cap))
