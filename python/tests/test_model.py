"""The module's numbers against the C++ core's, bit for bit, and its vectorised,
scalar and converted-energy paths against each other."""
import math
import os
import subprocess

import numpy as np
import pytest

import hicap

REACTIONS = ["48Ca+208Pb", "ca48+u238", "16O+144Sm", "64 28 238 92", "12C+12C", "28Si+28Si"]


def same(a, b):
    """Exact equality of doubles, NaN equal to NaN."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and bool(np.all((a == b) | (np.isnan(a) & np.isnan(b))))


def check_against_reference(c, ref):
    b = c.barrier
    assert [b.VB, b.RB, b.W, b.Estar, b.Delta_B, b.Delta_tr, b.S2n_avg, b.Lambda_B] == ref["barrier"]
    e = c.energetics
    assert [e.Q, e.Q4n, e.Q2n] == ref["energetics"]
    points = np.array(ref["point"])
    assert same(c.ecm, points[:, 0])
    assert same(c.sigma_cap, points[:, 1])
    assert same(c.band, points[:, 2])
    assert same(c.sigma_T, points[:, 3])
    assert same(c.mean_L, points[:, 4])
    assert same(c.sigma_hi, points[:, 1] * points[:, 2])
    assert same(c.sigma_lo, points[:, 1] / points[:, 2])
    if c.T is not None:
        assert same(c.T, np.array(ref["T"]))


@pytest.mark.parametrize("reaction", REACTIONS)
def test_model_grid_equals_core(reaction, reference):
    c = hicap.calc(reaction, partial_waves=True, lmax=100)
    assert len(c) > 40
    check_against_reference(c, reference("builtin", reaction, 100))


@pytest.mark.parametrize("reaction, lmax, energies", [
    ("48Ca+208Pb", 100, [160.0, 174.25, 181.0, 250.0]),
    ("48Ca+238U", 40, [150.0, 191.0, 240.5]),
    ("16O+144Sm", 0, [55.0, 61.0]),
    ("136Xe+136Xe", 250, [290.0, 330.0]),
])
def test_given_energies_and_lmax_equal_core(reaction, lmax, energies, reference):
    c = hicap.calc(reaction, ecm=energies, lmax=lmax, partial_waves=True)
    assert c.T.shape == (len(energies), lmax + 1)
    check_against_reference(c, reference("builtin", reaction, lmax, energies))


def test_converged_sum_is_the_fixed_one_where_that_is_complete():
    # Up to 200 MeV the sum of 48Ca+208Pb closes below L = 100: the same bits.
    E = [165.0, 174.0, 185.5, 200.0]
    auto = hicap.calc("48Ca+208Pb", ecm=E, partial_waves=True)
    fixed = hicap.calc("48Ca+208Pb", ecm=E, lmax=100)
    assert auto.lmax_rule == "auto" and auto.lmax < 100
    assert same(auto.sigma_T, fixed.sigma_T) and same(auto.mean_L, fixed.mean_L)
    # T runs to the first wave closed at every energy: 0 there, open just before.
    assert auto.T.shape == (len(auto), auto.lmax + 1)
    assert np.all(auto.T[:, -1] == 0) and auto.T[-1, -2] > 0
    # Far above the barrier L = 100 cuts the sum: only the converged one is complete.
    with pytest.warns(UserWarning, match="cuts the partial-wave sum"):
        cut = hicap.calc("48Ca+249Bk", ecm=280, lmax=100)
    full = hicap.calc("48Ca+249Bk", ecm=280)
    assert cut.sigma_T[0] < 0.7 * cut.sigma_cap[0]
    assert abs(full.sigma_T[0] / full.sigma_cap[0] - 1) < 1e-4 and full.lmax > 100


def test_parameter_functions_equal_calc():
    c = hicap.calc("48Ca+238U", ecm=[185.0, 191.0, 200.0], partial_waves=True)
    b = c.barrier
    assert same(hicap.capture(c.ecm, b.VB, b.RB, b.W), c.sigma_cap)
    assert same(hicap.barrier_distribution_at(c.ecm, b.VB, b.RB, b.W), c.D)
    assert same(hicap.transmission(c.ecm, b.VB, b.RB, b.W, c.mu), c.T)
    g = 10 * np.pi * b.RB ** 2 / (np.sqrt(2 * np.pi) * b.W) * np.exp(-(c.ecm - b.VB) ** 2 / (2 * b.W ** 2))
    assert np.allclose(c.D, g, rtol=1e-6)
    E, D = hicap.model_barrier_distribution(c, 0.25)
    assert E[0] == b.Emin and np.all(np.diff(E) > 0)
    assert abs(np.sum(D) * 0.25 / (10 * np.pi * b.RB ** 2) - 1) < 1e-3
    with pytest.raises(TypeError, match="not a list of reactions"):
        hicap.calc(["48Ca+238U", "48Ca+244Pu"])


def test_table_file_equals_core(table_file, reference):
    path = str(table_file)
    c = hicap.calc("48Ca+248Cm", table=hicap.Table.load(path), lmax=100)
    check_against_reference(c, reference(path, "48Ca+248Cm", 100))


def test_scalar_and_vector_calls_agree():
    c = hicap.calc("48Ca+238U")
    b = c.barrier
    # capture() with the model's own barrier gives the model's numbers.
    assert same(hicap.capture(c.ecm, b.VB, b.RB, b.W, c.mu), c.sigma_cap)
    for i in (0, 30, len(c) - 1):
        one = hicap.calc("48Ca+238U", ecm=c.ecm[i])
        assert len(one) == 1
        assert one.sigma_cap[0] == c.sigma_cap[i] and one.sigma_T[0] == c.sigma_T[i]
        s = hicap.capture(float(c.ecm[i]), b.VB, b.RB, b.W, c.mu)
        assert isinstance(s, float) and s == c.sigma_cap[i]
    # Shape in, shape out.
    grid = c.ecm[:12].reshape(3, 4)
    out = hicap.capture(grid, b.VB, b.RB, b.W, c.mu)
    assert out.shape == (3, 4) and same(out.ravel(), c.sigma_cap[:12])
    assert same(hicap.capture(list(c.ecm[:5]), b.VB, b.RB, b.W, c.mu), c.sigma_cap[:5])
    assert same(hicap.band_factor(c.ecm, b.VB), c.band)


def test_lab_and_excitation_energies():
    table = hicap.Table.builtin()
    p, t = table.find("48Ca"), table.find("238U")
    M1 = 48 * 931.49410242 + p.mass_excess
    M2 = 238 * 931.49410242 + t.mass_excess
    elab = np.array([220.0, 240.0, 260.0])
    c = hicap.calc("48Ca+238U", elab=elab, kinematics="classical")
    assert c.masses == (M1, M2)
    assert c.kinematics == "classical"
    assert same(c.ecm, elab * M2 / (M1 + M2))
    assert same(c.sigma_cap, hicap.calc("48Ca+238U", ecm=c.ecm).sigma_cap)
    # relativistic, the default: sqrt(s) - M1 - M2, about 0.075 MeV lower at 5 MeV/u
    r = hicap.calc("48Ca+238U", elab=elab)
    assert r.kinematics == "relativistic"
    assert np.allclose(r.ecm, np.sqrt(M1**2 + M2**2 + 2 * M2 * (elab + M1)) - M1 - M2,
                       rtol=1e-11, atol=0)
    assert 0.07 < c.ecm[1] - r.ecm[1] < 0.08
    assert np.allclose(r.elab, elab, rtol=1e-14, atol=0)
    Q = c.energetics.Q
    assert Q == p.mass_excess + t.mass_excess - table.find("286Cn").mass_excess
    e = hicap.calc("48Ca+238U", estar=[30.0, 40.0])
    assert same(e.ecm, np.array([30.0, 40.0]) - Q)
    assert same(e.estar, e.ecm + Q)


def test_partial_waves_sum_to_sigma_T():
    c = hicap.calc("48Ca+208Pb", ecm=[165.0, 174.0, 190.0, 220.0], partial_waves=True)
    assert np.all((c.T >= 0.0) & (c.T <= 1.0))
    # T falls with L at every energy and rises with the energy for every L.
    assert np.all(np.diff(c.T, axis=1) <= 0.0) and np.all(np.diff(c.T, axis=0) >= 0.0)
    L = np.arange(c.T.shape[1])
    two_mu = 2.0 * c.mu * 931.5
    pi_k2 = 122293.6917369049 / (two_mu * c.ecm)
    summed = 10.0 * pi_k2 * (c.T * (2 * L + 1)).sum(axis=1)
    assert np.allclose(summed, c.sigma_T, rtol=1e-12, atol=0.0)
    mean = (c.T * (2 * L + 1) * L).sum(axis=1) / (c.T * (2 * L + 1)).sum(axis=1)
    assert np.allclose(mean, c.mean_L, rtol=1e-12)
    # Without partial waves the same sums, and no T.
    d = hicap.calc("48Ca+208Pb", ecm=c.ecm)
    assert d.T is None and same(d.sigma_T, c.sigma_T)


def test_model_attributes_are_consistent():
    c = hicap.calc((48, 20, 208, 82))
    assert c.reaction.label == "48Ca+208Pb" and tuple(c.reaction) == (48.0, 20.0, 208.0, 82.0)
    assert c.table == "built-in" and c.missing == []
    assert c.mu == 48.0 * 208.0 / 256.0
    b = c.barrier
    assert c.ecm[0] == b.Emin and np.all(np.diff(c.ecm) == 0.5)
    assert 150.0 < b.VB < 200.0 and 9.0 < b.RB < 12.0 and 0.0 < b.W < 5.0
    assert math.isclose(b.Estar, b.VB + c.energetics.Q, rel_tol=0, abs_tol=1e-9)
    assert np.all(c.sigma_lo <= c.sigma_cap) and np.all(c.sigma_cap <= c.sigma_hi)
    # sigma_cap rises through the barrier.
    assert np.all(np.diff(c.sigma_cap[c.ecm < b.VB + 10]) > 0.0)


def test_spin_distribution_is_the_command_lines_and_sums_to_sigma_T():
    c = hicap.calc("48Ca+208Pb", ecm=[170.0, 200.0], partial_waves=True)
    assert c.sigma_L.shape == c.T.shape
    assert np.allclose(c.sigma_L.sum(axis=1), c.sigma_T, rtol=1e-12)
    exe = os.environ.get("HICAP_BIN")
    if not exe:
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    out = subprocess.run([exe, "calc", "48Ca+208Pb", "--ecm", "170,200", "--partial-waves",
                          "--format", "csv"], check=True, capture_output=True, text=True).stdout
    rows = [line.split(",") for line in out.splitlines()]
    col = rows[0].index("sigma_L_mb")
    assert [float(r[col]) for r in rows[1:]] == list(c.sigma_L.ravel())
    assert hicap.calc("48Ca+208Pb", ecm=200.0, partial_waves=True, target_loss=4.0).sigma_L is None
