#!/usr/bin/python3
"""Fit the barrier height VB and width W of 48Ca + 238U to measured capture cross
sections (Nishio et al., PRC 86 (2012) 034608) with hicap.fit, the radius RB
fixed at the model's value, and draw model, fit with its 68 % band, and data.

    /usr/bin/python3 examples/fit_48ca_238u.py [DATA_FILE] [--emax E] [--out PNG]

hicap.fit minimises the chi2 that `hicap compare` reports, sum over the points of
((sigma_model - sigma) / dsigma)^2, from the model's values (Levenberg-Marquardt
in the C++ core; the same numbers as `hicap fit DATA --ecm-max E`). Only points
up to --emax (default 210.1 MeV, 1.1 VB of the model) enter: the barrier
parameters are decided in the barrier region, while well above it the measured
fission-fragment cross section falls again (limited angular range, says the
data file), which a capture model does not describe.

DATA_FILE defaults to data/exp/48Ca_238U.txt in the source tree (or the team's
shared copy beside it). Prints the fitted values with their errors and writes the
figure to fit_48ca_238u.png (or PNG).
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
CANDIDATES = [HERE.parent / "data" / "exp" / "48Ca_238U.txt",
              HERE.parent.parent / "shared" / "data" / "exp" / "48Ca_238U.txt"]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("data", nargs="?", help="measured data: Ecm_MeV sigma_mb dsigma_mb")
    ap.add_argument("--emax", type=float, default=210.1, help="highest Ecm (MeV) in the fit")
    ap.add_argument("--out", default="fit_48ca_238u.png", help="the figure (PNG)")
    args = ap.parse_args(argv)
    path = pathlib.Path(args.data) if args.data else next(
        (p for p in CANDIDATES if p.is_file()), None)
    if path is None:
        sys.exit("no measured data for 48Ca+238U: give the file")
    data = hicap.read_measured(path)
    model = hicap.calc("48Ca+238U")
    f = hicap.fit(data, ecm_max=args.emax)
    v, e, m = f.values, f.errors, f.model
    E = data.ecm
    use = E <= args.emax
    print(f"data:  {path} ({len(E)} points, Ecm {E.min():g}-{E.max():g} MeV;"
          f" {f.points_used} up to {args.emax:g} MeV fitted)")
    print(f"model: VB = {m['VB']:.3f} MeV, W = {m['W']:.3f} MeV, RB = {m['RB']:.3f} fm,"
          f" mu = {f.mu:.4f}")
    print(f"fit:   VB = {v['VB']:.3f} +- {e['VB']:.3f} MeV, W = {v['W']:.3f} +- {e['W']:.3f} MeV"
          f" (RB, mu fixed), chi2/ndf = {f.chi2:.2f}/{f.ndf},"
          f" correlation {f.correlation[0, 1]:.3f}")
    lo, hi = f.intervals["VB"]
    print(f"       VB interval (chi2 = min + 1): {lo:.3f}-{hi:.3f} MeV; p = {f.p_value:.2f};"
          f" quote the {f.error_to_quote.replace('_', ' ')}")

    fig, ax = plt.subplots(figsize=(7, 5))
    hicap.plot.excitation(ax, model, label=f"model (VB {m['VB']:.1f}, W {m['W']:.2f} MeV)")
    grid = np.linspace(model.ecm[0], model.ecm[-1], 400)
    sigma, lo, hi = f.curve(grid)
    ax.fill_between(grid, np.maximum(lo, 1e-4), hi, color="tab:red", alpha=0.25, lw=0,
                    label="fit, 68 % band (linear propagation)")
    ax.plot(grid, sigma, "r--",
            label=f"fit (VB {v['VB']:.1f} ± {e['VB']:.1f}, W {v['W']:.2f} ± {e['W']:.2f} MeV)")
    hicap.plot.measured(ax, E[use], data.sigma[use], data.dsigma[use],
                        label="Nishio et al. 2012, fitted")
    if not use.all():
        hicap.plot.measured(ax, E[~use], data.sigma[~use], data.dsigma[~use], label="not fitted",
                            markerfacecolor="white")
    ax.set_ylim(1e-3, 3e3)
    ax.set_title("$^{48}$Ca + $^{238}$U capture")
    ax.legend(fontsize=8, loc="lower right")
    fig.tight_layout()
    fig.savefig(args.out, dpi=100)
    print(f"figure: {args.out}")
    return f


if __name__ == "__main__":
    main()
