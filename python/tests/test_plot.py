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
