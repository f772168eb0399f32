"""Scans and comparisons with measured data: the same numbers as the command
line and as single calculations, for any number of threads."""
import csv
import io
import json
import os
import subprocess
import warnings

import numpy as np
import pytest

import hicap

REACTIONS = ["48Ca+208Pb", "48Ca+238U", "50Ti+249Cf", "16O+144Sm", "64 28 238 92", "ca48+cm248"]


def hicap_program():
    exe = os.environ.get("HICAP_BIN")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    return exe


def test_scan_rows_equal_single_calculations_for_any_jobs():
    rows = hicap.scan(REACTIONS, at_estar=[30.0, 40.0], at_ecm=200.0, at_ecm_over_vb=1.05)
    assert list(rows["reaction"]) == ["48Ca+208Pb", "48Ca+238U", "50Ti+249Cf", "16O+144Sm",
                                      "64Ni+238U", "48Ca+248Cm"]
    # Ecm = 200 MeV lies deep below the barriers of 50Ti+249Cf and 64Ni+238U and
    # far above that of 16O+144Sm: computed, and the status says so.
    assert list(rows["status"]) == ["ok", "ok", "deep_below_barrier:ecm200", "far_above_barrier:ecm200",
                                    "deep_below_barrier:ecm200", "ok"]
    for row, r in zip(rows, REACTIONS):
        c = hicap.calc(r)
        b, Q = c.barrier, c.energetics.Q
        assert (row["VB_MeV"], row["RB_fm"], row["W_MeV"], row["Q_MeV"]) == (b.VB, b.RB, b.W, Q)
        assert row["Estar_at_VB_MeV"] == b.Estar and row["S2n_avg_MeV"] == b.S2n_avg
        at = hicap.capture(np.array([30.0 - Q, 40.0 - Q, 200.0, 1.05 * b.VB]), b.VB, b.RB, b.W, c.mu)
        assert [row["sigma_estar30_mb"], row["sigma_estar40_mb"], row["sigma_ecm200_mb"],
                row["sigma_ecm_over_vb1p05_mb"]] == list(at)
    for jobs in (1, 2, 3):
        assert hicap.scan(REACTIONS, at_estar=[30.0, 40.0], at_ecm=200.0, at_ecm_over_vb=1.05,
                          jobs=jobs).tobytes() == rows.tobytes()


def test_scan_curves_and_progress():
    calls = []
    rows, curves = hicap.scan(REACTIONS[:3] * 20, curves=True, lmax=60, jobs=2,
                              progress=lambda done, total: calls.append((done, total)))
    assert len(rows) == len(curves) == 60 and rows.dtype.names[-1] == "status"
    assert calls and calls[-1] == (60, 60) and all(t == 60 for _, t in calls)
    c = hicap.calc(REACTIONS[1], lmax=60)
    for key in ("ecm", "sigma_cap", "band", "sigma_T", "mean_L", "D"):
        assert np.array_equal(curves[1][key], getattr(c, key))


def test_scan_missing_nuclides():
    table = hicap.Table.from_text("48 20 -44.224 0 0\n208 82 -21.748519 0 0\n", "tiny")
    with pytest.warns(UserWarning, match="48Ca\\+208Pb: not in the table tiny: compound nucleus 256No"):
        rows = hicap.scan(["48Ca+208Pb"], table=table, at_ecm=[180.0])
    assert rows["status"][0].startswith("missing:256No;44Ca;")
    assert np.isnan(rows["VB_MeV"][0]) and np.isnan(rows["sigma_ecm180_mb"][0])
    with pytest.warns(UserWarning, match="mass excess taken as 0"):
        rows = hicap.scan(["48Ca+208Pb"], table=table, at_ecm=[180.0], allow_missing=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        c = hicap.calc("48Ca+208Pb", table=table, ecm=180.0, allow_missing=True)
    assert rows["sigma_ecm180_mb"][0] == c.sigma_cap[0]
    with pytest.raises(hicap.InputError, match="is not a reaction"):
        hicap.scan(["48Ca+208Pb", "48Qq+208Pb"])


def test_scan_equals_the_command_line():
    out = subprocess.run([hicap_program(), "scan", *REACTIONS, "--at-estar", "30,35.5",
                          "--at-ecm-over-vb", "1.02"], check=True, capture_output=True,
                         text=True).stdout
    table = list(csv.reader(io.StringIO(out)))
    rows = hicap.scan(REACTIONS, at_estar=[30, 35.5], at_ecm_over_vb=1.02)
    assert table[0] == list(rows.dtype.names)
    names = rows.dtype.names
    text = [n for n in names if rows.dtype[n].kind == "U"]
    assert text == ["reaction", "mass_source_CN", "mass_source_least", "status"]
    assert [rows.dtype[n].kind for n in names[1:7]] == ["i"] * 6
    for line, row in zip(table[1:], rows):
        cells = dict(zip(table[0], line))
        assert [cells[n] for n in text] == [row[n] for n in text]
        assert [int(cells[n]) for n in names[1:7]] == [row[n] for n in names[1:7]]
        assert [float(cells[n]) for n in names[7:-3]] == [row[n] for n in names[7:-3]]


def test_calc_equals_the_command_line():
    out = subprocess.run([hicap_program(), "calc", "48Ca+238U", "--format", "csv", "--elab",
                          "230,240.5,260"], check=True, capture_output=True, text=True).stdout
    lines = [l for l in out.splitlines() if l and not l.startswith("#")]
    head = lines[0].split(",")
    # The barrier distribution column is empty at the ends of the grid.
    got = np.array([[float(x) if x else np.nan for x in l.split(",")] for l in lines[1:]])
    c = hicap.calc("48Ca+238U", elab=[230, 240.5, 260])
    mine = {"Ecm_MeV": c.ecm, "Elab_MeV": c.elab, "Estar_MeV": c.estar,
            "sigma_cap_mb": c.sigma_cap, "sigma_hi_mb": c.sigma_hi, "sigma_lo_mb": c.sigma_lo,
            "sigma_T_mb": c.sigma_T, "mean_L_hbar": c.mean_L}
    assert set(mine) <= set(head)
    for name in mine:
        assert np.array_equal(got[:, head.index(name)], mine[name]), name


def measured_file(source_dir, name):
    for base in (source_dir / "data" / "exp", source_dir.parent / "shared" / "data" / "exp"):
        if (base / name).is_file():
            return base / name
    pytest.skip(f"no measured data {name}")


def test_read_and_compare_measured(source_dir):
    path = measured_file(source_dir, "48Ca_238U.txt")
    d = hicap.read_measured(path)
    assert d.source == str(path) and d.reaction.label == "48Ca+238U" and d.kind == "cm"
    assert len(d) == 9 and d.energy[0] == 180.0 and d.sigma[0] == 0.135 and d.dsigma[0] == 0.054
    assert np.array_equal(d.ecm, d.energy)
    c = hicap.compare(d)
    assert c.reaction.label == "48Ca+238U" and len(c) == 9
    model = hicap.calc("48Ca+238U", ecm=d.energy)
    assert np.array_equal(c.sigma_model, model.sigma_cap) and np.array_equal(c.band, model.band)
    assert np.array_equal(c.ratio, model.sigma_cap / d.sigma)
    assert c.points_inside == int(c.inside.sum())
    assert np.array_equal(c.inside, (model.sigma_lo <= d.sigma) & (d.sigma <= model.sigma_hi))
    dist = c.barrier_distributions()
    E, D, dD = dist["measured"]
    assert len(E) == 7 and np.all(dD > 0)
    assert np.array_equal(E, d.energy[1:-1])
    E2, D2, _ = hicap.barrier_distribution(d.energy, d.energy * 0 + 1.0)
    assert np.array_equal(E2, E) and np.allclose(D2, 0.0, atol=1e-12)


def test_validate_is_the_command_lines():
    exe = os.environ.get("HICAP_BIN")
    if not exe:
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    out = subprocess.run([exe, "validate", "--format", "csv"], check=True, capture_output=True,
                         text=True).stdout
    rows = list(csv.DictReader(io.StringIO(out)))
    sets = hicap.validate()
    assert [r["reaction"] for r in rows[:-1]] == [c.reaction.label for c in sets]
    for r, c in zip(rows, sets):
        assert r["file"] == c.source
        assert int(r["points"]) == len(c) and int(r["inside_band"]) == c.points_inside
        assert float(r["mean_abs_log10_ratio"]) == c.mean_abs_log10
    assert sum(len(c) for c in sets) == int(rows[-1]["points"]) == 138


def test_measured_lab_energies_and_errors(source_dir, tmp_path):
    path = measured_file(source_dir, "48Ca_208Pb.txt")
    lab = tmp_path / "lab.csv"
    lab.write_text("Elab_MeV,sigma_b,dsigma_percent\n230,0.1,10\n240,0.2,5\n250,0.3,5\n")
    d = hicap.read_measured(lab, reaction="48Ca+208Pb")
    assert d.kind == "lab" and list(d.sigma) == [100.0, 200.0, 300.0]
    with pytest.raises(ValueError, match="compare"):
        d.ecm
    c = hicap.compare(d)
    assert np.array_equal(c.ecm, hicap.calc("48Ca+208Pb", elab=[230, 240, 250]).ecm)
    assert c.kinematics == "relativistic" and hicap.compare(path).kinematics is None
    assert hicap.compare(path).source == str(path)
    # Each kinematics the same in calc, scan, compare and fit as on the command line.
    for k in ("relativistic", "classical"):
        calc = hicap.calc("48Ca+208Pb", elab=[230, 240, 250], kinematics=k)
        c = hicap.compare(d, kinematics=k)
        assert c.kinematics == k and np.array_equal(c.ecm, calc.ecm)
        rows = hicap.scan(["48Ca+208Pb"], at_elab=[230, 240], kinematics=k)
        assert [rows[0]["sigma_elab230_mb"], rows[0]["sigma_elab240_mb"]] == list(calc.sigma_cap[:2])
        f = hicap.fit(d, fix={"W": calc.barrier.W}, kinematics=k)
        out = subprocess.run([hicap_program(), "fit", str(lab), "--reaction", "48Ca+208Pb",
                              "--fix", f"W={calc.barrier.W!r}", "--kinematics", k, "--format",
                              "json"], check=True, capture_output=True, text=True).stdout
        assert json.loads(out)["parameters"]["VB"]["value"] == f.values["VB"]
    with pytest.raises(hicap.InputError, match='kinematics: "fast" is not relativistic or classical'):
        hicap.compare(d, kinematics="fast")
    with pytest.raises(hicap.InputError, match="kinematics"):
        hicap.scan(["48Ca+208Pb"], at_elab=240, kinematics="fast")
    bad = tmp_path / "bad.txt"
    bad.write_text("# A1 Z1 A2 Z2: 48 20 208 82\n180 1.0 0.1\n185 1.3x 0.1\n")
    with pytest.raises(hicap.InputError) as e:
        hicap.read_measured(bad)
    assert (e.value.source, e.value.line) == (str(bad), 3) and "1.3x" in str(e.value)
    with pytest.raises(hicap.InputError) as e:
        hicap.read_measured(tmp_path / "absent.txt")
    assert e.value.source == str(tmp_path / "absent.txt")


def test_the_source_of_every_mass():
    rows = hicap.scan(["48Ca+243Am", "48Ca+208Pb"], at_estar=30)
    assert (rows["A_CN"][0], rows["Z_CN"][0], rows["A2"][1]) == (291, 115, 208)
    assert list(rows["mass_source_CN"]) == ["FRDM(2012)", "AME2020 measured"]
    assert list(rows["mass_source_least"]) == ["FRDM(2012)", "AME2020 measured"]
    c = hicap.calc("48Ca+243Am", ecm=200.0)
    assert c.nuclides[2] == ("compound nucleus", "291Mc", 291, 115, 178.36, "FRDM(2012)")
    assert c.nuclides[8] == ("target + 2n", "245Am", 245, 95, 61.900417, "AME2020 measured")
    # then the partners' neighbours two protons away, which the barrier's curvature reads
    assert [n[:2] for n in c.nuclides[11:]] == [("projectile - 2p", "46Ar"), ("projectile + 2p", "50Ti"),
                                                ("target - 2p", "241Np"), ("target + 2p", "245Bk")]
    assert len(c.nuclides) == 15 and c.mass_source_least == "FRDM(2012)"


def test_warnings_are_one_class_from_the_core(source_dir):
    """Every warning is a hicap.HicapWarning (a UserWarning) with the core's
    words: energies outside the model's domain in calc and compare, nuclides
    taken with a mass excess of 0; none for energies inside it."""
    assert issubclass(hicap.HicapWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hicap.calc("48Ca+208Pb")  # the model's own grid reaches below 0.93 VB on purpose
        hicap.calc("48Ca+208Pb", ecm=[170.0, 300.0])
        hicap.compare(os.path.join(source_dir, "data", "exp", "48Ca_238U.txt"))
    cases = [
        (lambda: hicap.calc("48Ca+208Pb", ecm=[150.0, 160.0, 400.0]),
         ["Ecm 150-160 MeV lies deep below the barrier (below 0.93 VB = 161.968 MeV)",
          "Ecm 400 MeV lies far above the barrier (above 2 VB = 348.318 MeV)"]),
        (lambda: hicap.compare(os.path.join(source_dir, "data", "exp", "28Si_28Si.txt")),
         ["28Si_28Si.txt: a light system (compound nucleus A = 56 < 100)",
          "28Si_28Si.txt: Ecm 22.769-26.084 MeV lies deep below the barrier"]),
        (lambda: hicap.calc("48Ca+300U", ecm=[200.0], allow_missing=True),
         ["compound nucleus 348Cn is not in the table; its mass excess is taken as 0"]),
    ]
    for call, starts in cases:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            call()
        messages = [str(w.message) for w in caught if w.category is hicap.HicapWarning]
        assert len(messages) >= len(starts), messages
        for start in starts:
            assert any(start in m for m in messages), (start, messages)


def test_mass_spread_equals_the_two_estimate_sets():
    """mass_spread=True gives at each Ecm what calc gives with each estimate
    set, to the bit, and the command line's columns."""
    c = hicap.calc("48Ca+243Am", estar=[30.0, 35.0], mass_spread=True)
    for name, est in (("ame", "ame"), ("frdm", "frdm")):
        one = hicap.calc("48Ca+243Am", ecm=c.ecm, table=hicap.Table.builtin(estimates=est))
        assert np.array_equal(c.mass_spread[f"sigma_cap_{name}_mb"], one.sigma_cap)
        assert np.array_equal(c.mass_spread[f"Estar_{name}_MeV"], one.estar)
    out = subprocess.run([hicap_program(), "calc", "48Ca+243Am", "--estar", "30,35", "--format", "json",
                          "--mass-spread"], check=True, capture_output=True, text=True).stdout
    f = json.loads(out)["excitation_function"]
    for k, v in c.mass_spread.items():
        assert f[k] == list(v)
    assert hicap.calc("48Ca+243Am", estar=[35.0]).mass_spread is None


def test_scan_mass_spread_columns_are_calcs():
    """scan(mass_spread=True) adds the core's columns, the same numbers as calc's
    mass spread at the same Ecm, and the command line writes them too."""
    rows = hicap.scan(["48Ca+243Am", "48Ca+245Cm"], at_estar=35.0, mass_spread=True)
    for row in rows:
        c = hicap.calc(str(row["reaction"]), estar=[35.0], mass_spread=True)
        for name in ("ame", "frdm"):
            assert row[f"sigma_estar35_{name}_mb"] == c.mass_spread[f"sigma_cap_{name}_mb"][0]
            assert row[f"Estar_estar35_{name}_MeV"] == c.mass_spread[f"Estar_{name}_MeV"][0]
            assert row[f"Q_{name}_MeV"] == c.mass_spread[f"Q_{name}_MeV"][0]
    out = subprocess.run([hicap_program(), "scan", "48Ca+243Am", "--at-estar", "35", "--mass-spread",
                          "--format", "json"], check=True, capture_output=True, text=True).stdout
    j = json.loads(out)
    assert j["reactions"][0]["mass_spread"]["sigma_estar35_ame_mb"] == rows["sigma_estar35_ame_mb"][0]
