#!/usr/bin/python3
"""Fit VB, W and the barrier radius RB of 36S + 208Pb to measured capture (fission)
cross sections (Khuyagbaatar et al., PRC 86 (2012) 064602) with hicap.fit, and
show what the errors mean: the fit's 68 % band, and a Monte Carlo over the
covariance drawn with hicap.capture on all parameter sets at once.

    /usr/bin/python3 examples/fit_36s_208pb.py [DATA_FILE] [--out PNG] [--samples N]

With RB free, the radius and the height are both decided by the rise of the
cross section over the barrier; their correlations show how well. The same fit
from the command line: hicap fit data/exp/36S_208Pb.txt --free VB,W,RB.
"""
import argparse
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hicap  # noqa: E402
import hicap.plot  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
CANDIDATES = [HERE.parent / "data" / "exp" / "36S_208Pb.txt",
              HERE.parent.parent / "shared" / "data" / "exp" / "36S_208Pb.txt"]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("data", nargs="?", help="measured data: Ecm_MeV sigma_mb dsigma_mb")
    ap.add_argument("--out", default="fit_36s_208pb.png", help="the figure (PNG)")
    ap.add_argument("--samples", type=int, default=2000, help="Monte Carlo parameter sets")
    args = ap.parse_args(argv)
    path = pathlib.Path(args.data) if args.data else next(
        (p for p in CANDIDATES if p.is_file()), None)
    if path is None:
        sys.exit("no measured data for 36S+208Pb: give the file")
    data = hicap.read_measured(path)
    model = hicap.calc("36S+208Pb")
    f = hicap.fit(data, free=("VB", "W", "RB"))
    v, e, m = f.values, f.errors, f.model
    print(f"data:  {path} ({len(data)} points)")
    for name, unit in (("VB", "MeV"), ("W", "MeV"), ("RB", "fm")):
        print(f"{name:2s}: fit {v[name]:8.3f} +- {e[name]:.3f} {unit}"
              f" (scaled {f.errors_scaled[name]:.3f}), model {m[name]:8.3f} {unit}")
    print(f"chi2/ndf = {f.chi2:.2f}/{f.ndf}; chi2 at the model's values {f.chi2_model:.2f}")
    print("correlation (" + ", ".join(f.free) + "):")
    print(np.array2string(f.correlation, precision=3))

    # Parameter sets drawn from the fit's covariance, all evaluated in one call.
    rng = np.random.default_rng(1)
    p = rng.multivariate_normal([v[n] for n in f.free], f.covariance, size=args.samples)
    grid = np.linspace(model.ecm[0], model.ecm[-1], 300)
    curves = hicap.capture(grid, p[:, 0], p[:, 2], p[:, 1], f.mu)  # VB, RB, W
    mc_lo, mc_hi = np.percentile(curves, [16, 84], axis=0)
    sigma, lo, hi = f.curve(grid)

    fig, ax = plt.subplots(figsize=(7, 5))
    hicap.plot.excitation(ax, model, label=f"model (VB {m['VB']:.1f} MeV, RB {m['RB']:.2f} fm)")
    ax.fill_between(grid, np.maximum(lo, 1e-4), hi, color="tab:red", alpha=0.25, lw=0,
                    label="fit, 68 % band (linear propagation)")
    ax.plot(grid, mc_lo, "k:", lw=1, label=f"16-84 % of {args.samples} Monte Carlo sets")
    ax.plot(grid, mc_hi, "k:", lw=1)
    ax.plot(grid, sigma, "r--", label=f"fit (VB {v['VB']:.1f} MeV, W {v['W']:.2f} MeV,"
            f" RB {v['RB']:.2f} fm)")
    hicap.plot.measured(ax, data, label="Khuyagbaatar et al. 2012")
    ax.set_ylim(1e-2, 3e3)
    ax.set_title("$^{36}$S + $^{208}$Pb capture, RB free")
    ax.legend(fontsize=8, loc="lower right")
    fig.tight_layout()
    fig.savefig(args.out, dpi=100)
    print(f"figure: {args.out}")
    return f


if __name__ == "__main__":
    main()
