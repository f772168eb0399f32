"""hicap.fit: synthetic data fitted back, the command line's numbers to the bit,
the covariance against an independent one, and capture over parameter sets."""
import json
import os
import subprocess

import numpy as np
import pytest

import hicap


def hicap_program():
    exe = os.environ.get("HICAP_BIN")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    return exe


def synthetic(tmp_path, VB, W, RB, mu, name="syn.txt"):
    E = np.arange(VB - 6.0, VB + 20.0, 1.0)
    sigma = hicap.capture(E, VB, RB, W, mu)
    path = tmp_path / name
    lines = ["# A1 Z1 A2 Z2: 36 16 208 82", "# columns: Ecm_MeV sigma_mb dsigma_mb"]
    lines += [f"{e!r} {s!r} {0.08 * s!r}" for e, s in zip(E, sigma)]
    path.write_text("\n".join(lines) + "\n")
    return path, E, 0.08 * sigma


def test_synthetic_data_fitted_back_with_the_independent_covariance(tmp_path):
    c = hicap.calc("36S+208Pb")
    b, mu = c.barrier, c.mu
    VB, W, RB = b.VB * 0.985, b.W * 0.7, b.RB * 0.95
    path, E, err = synthetic(tmp_path, VB, W, RB, mu)
    f = hicap.fit(path, free=("VB", "W", "RB"))
    assert f.values["VB"] == pytest.approx(VB, rel=1e-6)
    assert f.values["W"] == pytest.approx(W, rel=1e-6)
    assert f.values["RB"] == pytest.approx(RB, rel=1e-6)
    assert f.chi2 < 1e-10
    assert f.ndf == len(E) - 3 and f.points_used == len(E)
    assert f.free == ["VB", "W", "RB"]
    assert f.model == {"VB": b.VB, "W": b.W, "RB": b.RB}
    # (J^T J)^-1 with J by central differences of the formula, all sets in one call.
    p = np.array([VB, W, RB])
    h = 1e-7 * p
    sets = np.array([p + s * h[k] * np.eye(3)[k] for k in range(3) for s in (1, -1)])
    sig = hicap.capture(E, sets[:, 0], sets[:, 2], sets[:, 1], mu)
    J = np.array([(sig[2 * k] - sig[2 * k + 1]) / (2 * h[k]) for k in range(3)]).T / err[:, None]
    cov = np.linalg.inv(J.T @ J)
    np.testing.assert_allclose(f.covariance, cov, rtol=1e-6)
    np.testing.assert_allclose([f.errors[n] for n in f.free], np.sqrt(np.diag(cov)), rtol=1e-6)
    d = np.sqrt(np.diag(cov))
    np.testing.assert_allclose(f.correlation, cov / np.outer(d, d), atol=1e-6)
    # The band: sigma -+ sqrt(g C g) at any energies, same shape in and out.
    s, lo, hi = f.curve(E)
    np.testing.assert_array_equal(s, hicap.capture(E, *[f.values[n] for n in ("VB", "RB", "W")], mu))
    g = J * err[:, None]
    np.testing.assert_allclose(hi - s, np.sqrt(np.einsum("ij,jk,ik->i", g, f.covariance, g)),
                               rtol=1e-5)
    np.testing.assert_allclose(s - lo, hi - s, rtol=1e-9)
    assert f.curve(180.0)[0].shape == ()


def test_the_command_lines_numbers_to_the_bit(tmp_path):
    c = hicap.calc("36S+208Pb")
    b = c.barrier
    path, E, err = synthetic(tmp_path, b.VB * 1.01, b.W * 1.3, b.RB, c.mu)
    # Scatter the points so that chi2 is not 0.
    text = path.read_text().splitlines()
    rows = [line.split() for line in text[2:]]
    for i, r in enumerate(rows):
        r[1] = repr(float(r[1]) * (1 + 0.06 * np.sin(3.0 * i)))
    path.write_text("\n".join(text[:2] + [" ".join(r) for r in rows]) + "\n")
    for free, fix, extra in ((None, None, []), (("VB", "W", "RB"), None, ["--free", "VB,W,RB"]),
                             (None, {"RB": 10.5}, ["--fix", "RB=10.5"])):
        f = hicap.fit(str(path), free=free, fix=fix, ecm_max=b.VB + 15)
        out = subprocess.run([hicap_program(), "fit", str(path), "--format", "json",
                              "--ecm-max", repr(b.VB + 15), *extra],
                             check=True, capture_output=True, text=True).stdout
        j = json.loads(out)
        assert j["free"] == f.free
        for n in ("VB", "W", "RB"):
            assert j["parameters"][n]["value"] == f.values[n]
            assert j["parameters"][n]["free"] == (n in f.free)
            if n in f.free:
                assert j["parameters"][n]["error"] == f.errors[n]
                assert j["parameters"][n]["error_scaled"] == f.errors_scaled[n]
                assert tuple(j["parameters"][n]["interval"]) == f.intervals[n]
            else:
                assert j["parameters"][n]["error"] is None and np.isnan(f.errors[n])
                assert j["parameters"][n]["interval"] is None and n not in f.intervals
        assert j["chi2"] == f.chi2 and j["ndf"] == f.ndf and j["chi2"] > 0.1
        assert j["p_value"] == f.p_value and j["warnings"] == f.warnings
        assert j["error_to_quote"] == {"errors": "error", "errors_scaled": "error_scaled"}[f.error_to_quote]
        assert np.array_equal(np.array(j["correlation"]), f.correlation)
        assert np.array_equal(np.array(j["covariance"]), f.covariance)
        assert j["points_used"] == f.points_used
        assert [(p["line"], p["reason"]) for p in j["points_left_out"]] == \
            [(line, why) for _, line, _, why in f.left_out]


def test_failures_raise_fit_error_and_bad_input_input_error(tmp_path):
    one = tmp_path / "one.txt"
    one.write_text("# A1 Z1 A2 Z2: 48 20 238 92\n190 19 3\n")
    with pytest.raises(hicap.FitError, match="too few points: 1 in the fit for 2 free"):
        hicap.fit(one)
    limits = tmp_path / "limits.txt"
    limits.write_text("# A1 Z1 A2 Z2: 48 20 238 92\n185 <2.2\n190 <19\n200 <170\n210 <300\n")
    with pytest.raises(hicap.FitError, match="too few points: 0"):
        hicap.fit(limits)
    assert issubclass(hicap.FitError, RuntimeError)
    with pytest.raises(hicap.InputError, match="unknown parameter"):
        hicap.fit(one, free=("VB", "Q"))
    with pytest.raises(hicap.InputError, match="W is both free and fixed"):
        hicap.fit(one, free=("VB", "W"), fix={"W": 3.0})


def test_capture_broadcasts_over_parameter_sets():
    E = np.array([180.0, 190.0, 200.0, 215.0])
    VB = np.array([189.0, 191.0, 193.0])
    W = np.array([3.5, 4.3, 5.0])
    out = hicap.capture(E, VB, 10.2, W, 40.0)
    assert out.shape == (3, 4)
    for i in range(3):
        np.testing.assert_array_equal(out[i], hicap.capture(E, VB[i], 10.2, W[i], 40.0))
    grid = hicap.capture(E, VB[:, None], 10.2, W[None, :], 40.0)
    assert grid.shape == (3, 3, 4)
    assert grid[2, 0, 1] == hicap.capture(190.0, VB[2], 10.2, W[0], 40.0)
    assert hicap.capture(200.0, VB, 10.2, W, 40.0).shape == (3,)
    with pytest.raises(ValueError):
        hicap.capture(E, VB, 10.2, W[:2], 40.0)


def test_measured_data_as_they_come(tmp_path):
    p = tmp_path / "d.txt"
    p.write_text("# A1 Z1 A2 Z2: 48 20 238 92\n# reference: Nishio et al., PRC 86 (2012) 034608\n"
                 "# columns: Ecm_MeV dEcm_MeV sigma_mb dsigma_mb\n"
                 "185 0.5 2.2 0.5\n190 0.5 19 -\n200 0 170 26\n210 0 340 50\n170 0 <0.01 -\n")
    m = hicap.read_measured(p)
    assert m.reference == "Nishio et al., PRC 86 (2012) 034608"
    assert np.isnan(m.dsigma[1]) and list(m.upper_limit) == [False] * 4 + [True]
    assert list(m.denergy) == [0.5, 0.5, 0, 0, 0]
    assert len(m.notes) == 2
    f = hicap.fit(m)
    assert f.points_used == 3
    assert [(line, why) for _, line, _, why in f.left_out] == [(5, "no error"), (8, "upper limit")]
    g = hicap.fit(m, energy_errors=True)
    assert g.chi2 <= f.chi2 * (1 + 1e-12) and g.values != f.values


def test_warnings_and_the_band_to_quote(source_dir):
    """A fit the formula does not describe warns (HicapWarning, the same words
    as the command line); the band to quote is scaled by sqrt(chi2/ndf) then;
    the bundled example that is fine gives no warning."""
    import warnings
    data = os.path.join(source_dir, "data", "exp", "48Ca_238U.txt")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        fine = hicap.fit(data, ecm_max=210.1)
    assert fine.warnings == [] and fine.error_to_quote == "errors"
    with pytest.warns(hicap.HicapWarning, match=r"chi2/ndf = 23.52 \(p = 3.4e-32\)"):
        f = hicap.fit(data)
    assert len(f.warnings) == 3 and f.error_to_quote == "errors_scaled"
    err = subprocess.run([hicap_program(), "fit", data], capture_output=True, text=True).stderr
    assert err == "".join(f"hicap: warning: {w}\n" for w in f.warnings)
    s, lo, hi = f.curve([200.0])
    _, ulo, uhi = f.curve([200.0], band="unscaled")
    assert (hi - s)[0] == pytest.approx(np.sqrt(f.chi2 / f.ndf) * (uhi - s)[0], rel=1e-12)
    with pytest.raises(hicap.InputError):
        f.curve([200.0], band="wide")


@pytest.fixture(scope="module")
def measured_fit(source_dir):
    path = source_dir / "data/exp/36S_208Pb.txt"
    return path, hicap.fit(path)


# What the command line refuses, Python refuses too, with the core's words.
@pytest.mark.parametrize("call, says", [
    (lambda p, f: hicap.capture([200.0], 190.0, 10.0, -4.0),
     r"W = -4 MeV: a barrier's VB, RB and W must be positive and finite"),
    (lambda p, f: hicap.capture([200.0], [190.0, 190.0], 10.0, [4.0, 0.0]), r"W = 0 MeV"),
    (lambda p, f: hicap.capture([200.0, 0.0], 190.0, 10.0, 4.0),
     r"the centre-of-mass energy 0 MeV is not positive"),
    (lambda p, f: hicap.barrier_distribution_at(200.0, 190.0, -10.0, 4.0), r"RB = -10 fm"),
    (lambda p, f: hicap.barrier_distribution_at(200.0, float("nan"), 10.0, 4.0), r"VB = nan MeV"),
    (lambda p, f: f.curve([-1.0, 0.0]), r"the centre-of-mass energy -1 MeV is not positive"),
    (lambda p, f: f.curve(float("inf")), r"energy inf MeV is not finite"),
    (lambda p, f: hicap.fit(p, ecm_min=float("nan")),
     r"the lowest energy of the fit must be a finite number of MeV, not nan"),
    (lambda p, f: hicap.fit(p, ecm_max=float("-inf")), r"the highest energy .* not -inf"),
    (lambda p, f: hicap.fit(p, free="VB,,W"), r'unknown parameter ""'),
])
def test_what_the_command_line_refuses_is_an_input_error(measured_fit, call, says):
    with pytest.raises(hicap.InputError, match=says):
        call(*measured_fit)


def test_free_takes_the_command_lines_list(measured_fit):
    path, _ = measured_fit
    listed = hicap.fit(path, free="VB,W,RB")
    assert listed.free == ["VB", "W", "RB"]
    assert listed.values == hicap.fit(path, free=("VB", "W", "RB")).values
    j = json.loads(subprocess.run([hicap_program(), "fit", str(path), "--free", "VB,W,RB",
                                   "--format", "json"], check=True, capture_output=True,
                                  text=True).stdout)
    assert [j["parameters"][n]["value"] for n in listed.free] == [listed.values[n] for n in listed.free]


def test_the_same_points_twice_are_warned_of(measured_fit):
    path, once = measured_fit
    with pytest.warns(hicap.HicapWarning, match=r"\(set 2\) holds the same \d+ points as .* \(set 1\): "
                                                 r"they count twice"):
        twice = hicap.fit([path, hicap.read_measured(path)])
    assert twice.ndf == 2 * once.points_used - len(once.free)
