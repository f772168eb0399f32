"""The plot helpers draw what they are given; the fit example runs and fits."""
import os
import re
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import hicap  # noqa: E402
import hicap.plot  # noqa: E402

PNG = b"\x89PNG\r\n\x1a\n"


def test_all_helpers_draw_to_png(tmp_path):
    c = hicap.calc("48Ca+208Pb", partial_waves=True, lmax=80)
    fig, axes = plt.subplots(2, 2, figsize=(10, 8))
    line = hicap.plot.excitation(axes[0, 0], c)
    assert np.array_equal(line.get_xdata(), c.ecm) and np.array_equal(line.get_ydata(), c.sigma_cap)
    assert axes[0, 0].get_yscale() == "log" and len(axes[0, 0].collections) == 1
    bars = hicap.plot.measured(axes[0, 0], [170.0, 180.0], [1.0, 100.0], [0.2, 10.0])
    assert np.array_equal(bars.lines[0].get_ydata(), [1.0, 100.0])
    b = hicap.plot.barrier_distribution(axes[0, 1], c, points=([172.0], [100.0], [20.0]))
    B, D = b.get_xdata(), b.get_ydata()
    # A Gaussian around VB holding 10 pi RB^2 (mb) in all.
    assert abs(B[np.argmax(D)] - c.barrier.VB) < 0.5
    assert np.trapz(D, B) == pytest.approx(10 * np.pi * c.barrier.RB ** 2, rel=1e-3)
    mesh = hicap.plot.partial_waves(axes[1, 0], c)
    assert mesh.get_array().size == c.T.size
    with pytest.raises(ValueError, match="partial_waves=True"):
        hicap.plot.partial_waves(axes[1, 1], hicap.calc("48Ca+208Pb", ecm=[180.0]))
    out = tmp_path / "plots.png"
    fig.savefig(out)
    plt.close(fig)
    assert out.read_bytes()[:8] == PNG and out.stat().st_size > 20000


def test_fit_examples(source_dir, tmp_path):
    if not any((base / "48Ca_238U.txt").is_file() for base in (
            source_dir / "data" / "exp", source_dir.parent / "shared" / "data" / "exp")):
        pytest.skip("no measured data for 48Ca+238U")
    script = source_dir / "examples" / "fit_48ca_238u.py"
    out = tmp_path / "fit.png"
    run = subprocess.run([sys.executable, str(script), "--out", str(out)], capture_output=True,
                         text=True, env=dict(os.environ, MPLBACKEND="Agg"), timeout=300)
    assert run.returncode == 0, run.stderr
    m = re.search(r"fit: +VB = ([\d.]+) \+- ([\d.]+) MeV, W = ([\d.]+) \+- ([\d.]+) MeV", run.stdout)
    assert m, run.stdout
    VB, dVB, W, dW = map(float, m.groups())
    f = hicap.fit(source_dir / "data" / "exp" / "48Ca_238U.txt", ecm_max=210.1)
    assert (VB, dVB, W, dW) == tuple(round(x, 3) for x in (f.values["VB"], f.errors["VB"],
                                                           f.values["W"], f.errors["W"]))
    model = hicap.calc("48Ca+238U").barrier
    # The measured barrier region agrees with the model's barrier within a few errors.
    assert 0 < dVB < 3 and 0 < dW < 2
    assert abs(VB - model.VB) < 3 * dVB + 1 and abs(W - model.W) < 3 * dW + 0.5
    assert out.read_bytes()[:8] == PNG

    script = source_dir / "examples" / "fit_36s_208pb.py"
    out = tmp_path / "fit36.png"
    run = subprocess.run([sys.executable, str(script), "--out", str(out), "--samples", "300"],
                         capture_output=True, text=True, env=dict(os.environ, MPLBACKEND="Agg"),
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert re.search(r"RB: fit +[\d.]+ \+- [\d.]+ fm", run.stdout), run.stdout
    assert out.read_bytes()[:8] == PNG


def test_excitation_shows_the_bands_of_several_calculations(tmp_path):
    calcs = [hicap.calc(r, estar=np.arange(20.0, 60.5, 0.5)) for r in ("48Ca+248Cm", "50Ti+249Cf")]
    fig, ax = plt.subplots()
    lines = hicap.plot.excitation(ax, calcs, x="estar")
    assert len(lines) == 2 and lines[0].get_color() != lines[1].get_color()
    assert lines[0].get_linestyle() != lines[1].get_linestyle()
    assert np.array_equal(lines[1].get_xdata(), calcs[1].estar)
    bottom, top = ax.get_ylim()
    assert top > max(c.sigma_hi.max() for c in calcs)
    assert bottom <= min(c.sigma_lo.min() for c in calcs) or bottom >= top * 1e-6
    assert np.log10(top / bottom) <= 6.0 + 1e-9
    plt.close(fig)
    # The model's own grid reaches far below the barrier: still at most six decades.
    fig, ax = plt.subplots()
    hicap.plot.excitation(ax, hicap.calc("48Ca+208Pb"))
    bottom, top = ax.get_ylim()
    assert np.log10(top / bottom) <= 6.0 + 1e-9
    plt.close(fig)
    with pytest.raises(ValueError, match="x must be"):
        hicap.plot.excitation(ax, calcs, x="momentum")


@pytest.fixture(scope="module")
def through_layers():
    return hicap.er("48Ca+244Pu", elab=np.arange(236.0, 262.0, 2.0), channels="2n,3n,4n,5n",
                    backing="Ti:2um", target="PuO2:0.5mg/cm2")


def test_residues_draw_the_result_against_each_energy(through_layers):
    r = through_layers
    # Through the layers each energy differs from the others: a helper that
    # draws the wrong one fails below.
    assert not np.array_equal(r.Estar_mid, r.Estar)
    assert not np.array_equal(r.beam_in_target["elab_beam"], r.Elab)
    cases = [("estar", r.Estar), ("ecm", r.Ecm), ("elab", r.Elab), ("estar_mid", r.Estar_mid),
             ("elab_beam", r.beam_in_target["elab_beam"])]
    xlabels = set()
    for x, energies in cases:
        fig, ax = plt.subplots()
        lines = hicap.plot.residues(ax, r, channels="3n,4n,5n", x=x)
        assert list(lines) == ["3n", "4n", "5n"], x
        for c, line in lines.items():
            assert line.get_label() == c
            assert np.array_equal(line.get_xdata(), energies), x
            assert np.array_equal(line.get_ydata(), r.sigma_pb[c]), (x, c)
        # One band per channel, in its colour, from sigma_lo_pb to sigma_hi_pb.
        assert len(ax.collections) == 3
        for band, c in zip(ax.collections, lines):
            y = band.get_paths()[0].vertices[:, 1]
            assert np.isin(r.sigma_lo_pb[c], y).all() and np.isin(r.sigma_hi_pb[c], y).all(), c
            assert np.allclose(band.get_facecolor()[0][:3],
                               matplotlib.colors.to_rgb(lines[c].get_color()))
        # The frame shows every band's top, five decades down.
        bottom, top = ax.get_ylim()
        assert top > max(np.max(r.sigma_hi_pb[c]) for c in lines)
        assert np.log10(top / bottom) <= 5.0 + 1e-9
        assert ax.get_ylabel() == "$\\sigma_{xn}$ (pb)"
        xlabels.add(ax.get_xlabel())
        plt.close(fig)
    assert len(xlabels) == len(cases)

    # Colours and dashes apart (get_linestyle names every custom dash "--"), and
    # each channel drawn alone as among all.
    fig, ax = plt.subplots()
    every = hicap.plot.residues(ax, r)
    assert list(every) == r.channels
    assert len({l.get_color() for l in every.values()}) == len(every)
    assert len({l._unscaled_dash_pattern for l in every.values()}) == len(every)
    alone = hicap.plot.residues(ax, r, channels=["4n"])["4n"]
    assert alone.get_color() == every["4n"].get_color()
    assert alone._unscaled_dash_pattern == every["4n"]._unscaled_dash_pattern
    plt.close(fig)

    # Measured residue points with asymmetric errors, on the residue frame.
    fig, ax = plt.subplots()
    hicap.plot.residues(ax, r, x="estar_mid")
    labels = ax.get_xlabel(), ax.get_ylabel()
    bars = hicap.plot.measured(ax, [37.0, 41.0], [5.0, 4.0], ([2.0, 1.5], [3.5, 2.5]))
    assert (ax.get_xlabel(), ax.get_ylabel()) == labels
    spans = [seg[:, 1].tolist() for seg in bars.lines[2][0].get_segments()]
    assert spans == [[3.0, 8.5], [2.5, 6.5]]
    plt.close(fig)


def test_residues_leave_out_what_cannot_be_drawn(without_289fl):
    r = hicap.er("48Ca+244Pu", table=without_289fl, estar=[30.0, 35.0, 40.0], channels="1n,3n")
    assert np.isnan(r.sigma_pb["3n"]).all() and np.isfinite(r.sigma_pb["1n"]).all()
    fig, ax = plt.subplots()
    lines = hicap.plot.residues(ax, r)
    assert list(lines) == ["1n"] and len(ax.lines) == 1 and len(ax.collections) == 1
    bottom, top = ax.get_ylim()
    assert top > np.max(r.sigma_hi_pb["1n"]) and bottom > 0
    plt.close(fig)
    # Nothing to draw at all: an empty frame, not an error.
    fig, ax = plt.subplots()
    assert hicap.plot.residues(ax, r, channels="3n") == {} and not ax.lines
    plt.close(fig)

    sharp = hicap.er("48Ca+244Pu", estar=[35.0, 40.0], channels="3n,4n")
    for result, kw, message in [
            (sharp, dict(x="estar_mid"), "backing and target"),
            (sharp, dict(x="elab_beam"), "backing and target"),
            (sharp, dict(x="momentum"), "x must be"),
            (sharp, dict(channels="2n"), "channel 2n is not in"),
            (sharp, dict(channels=["4n", "7n"]), "channel 7n is not in"),
    ]:
        fig, ax = plt.subplots()
        with pytest.raises(ValueError, match=message):
            hicap.plot.residues(ax, result, **kw)
        assert not ax.lines  # refused before drawing anything
        plt.close(fig)
