#!/usr/bin/python3
"""Fit the barrier height VB and width W of 48Ca + 238U to measured capture cross
sections (Nishio et al., PRC 86, 034608 (2012)), with the barrier radius RB and
the reduced mass taken from the model, and draw model, fit and data.

    /usr/bin/python3 examples/fit_48ca_238u.py [DATA_FILE] [--emax E] [--out PNG]

The cross sections span four decades, so the fit is made to log(sigma) with the
relative errors. Only points up to --emax (default 1.1 VB of the model) enter:
the barrier parameters are decided in the barrier region, while well above it
the measured fission-fragment cross section falls again (limited angular range,
says the data file), which a capture model does not describe.

DATA_FILE defaults to data/exp/48Ca_238U.txt in the source tree (or the team's
shared copy beside it). Prints the fitted values with their standard errors and
writes the figure to fit_48ca_238u.png (or PNG).
"""
import argparse
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy.optimize import curve_fit  # noqa: E402

import hicap  # noqa: E402
import hicap.plot  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
CANDIDATES = [HERE.parent / "data" / "exp" / "48Ca_238U.txt",
              HERE.parent.parent / "shared" / "data" / "exp" / "48Ca_238U.txt"]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("data", nargs="?", help="measured data: Ecm_MeV sigma_mb dsigma_mb")
    ap.add_argument("--emax", type=float, help="highest Ecm (MeV) in the fit")
    ap.add_argument("--out", default="fit_48ca_238u.png", help="the figure (PNG)")
    args = ap.parse_args(argv)
    path = pathlib.Path(args.data) if args.data else next(
        (p for p in CANDIDATES if p.is_file()), None)
    if path is None:
        sys.exit("no measured data for 48Ca+238U: give the file")
    data = hicap.read_measured(path)
    E, sigma, dsigma = data.ecm, data.sigma, data.dsigma

    model = hicap.calc("48Ca+238U")
    b = model.barrier
    RB, mu = b.RB, model.mu

    def capture(ecm, VB, W):
        return hicap.capture(ecm, VB, RB, W, mu)

    def log_capture(ecm, VB, W):
        return np.log(capture(ecm, VB, W))

    emax = 1.1 * b.VB if args.emax is None else args.emax
    use = E <= emax
    p, cov = curve_fit(log_capture, E[use], np.log(sigma[use]), p0=[b.VB, b.W],
                       sigma=(dsigma / sigma)[use], absolute_sigma=True)
    err = np.sqrt(np.diag(cov))
    chi2 = float(np.sum(((log_capture(E[use], *p) - np.log(sigma[use])) /
                         (dsigma / sigma)[use]) ** 2))
    ndf = int(use.sum()) - len(p)
    print(f"data:  {path} ({len(E)} points, Ecm {E.min():g}-{E.max():g} MeV;"
          f" {use.sum()} up to {emax:.1f} MeV fitted)")
    print(f"model: VB = {b.VB:.3f} MeV, W = {b.W:.3f} MeV, RB = {RB:.3f} fm, mu = {mu:.4f}")
    print(f"fit:   VB = {p[0]:.3f} +- {err[0]:.3f} MeV, W = {p[1]:.3f} +- {err[1]:.3f} MeV"
          f" (RB, mu fixed), chi2/ndf = {chi2:.2f}/{ndf}")

    fig, ax = plt.subplots(figsize=(7, 5))
    hicap.plot.excitation(ax, model, label=f"model (VB {b.VB:.1f}, W {b.W:.2f} MeV)")
    grid = np.linspace(model.ecm[0], model.ecm[-1], 400)
    ax.plot(grid, capture(grid, *p), "r--",
            label=f"fit (VB {p[0]:.1f} ± {err[0]:.1f}, W {p[1]:.2f} ± {err[1]:.2f} MeV)")
    hicap.plot.measured(ax, E[use], sigma[use], dsigma[use], label="Nishio et al. 2012, fitted")
    if not use.all():
        hicap.plot.measured(ax, E[~use], sigma[~use], dsigma[~use], label="not fitted",
                            markerfacecolor="white")
    ax.set_ylim(1e-3, 3e3)
    ax.set_title("$^{48}$Ca + $^{238}$U capture")
    ax.legend(fontsize=8, loc="lower right")
    fig.tight_layout()
    fig.savefig(args.out, dpi=100)
    print(f"figure: {args.out}")
    return p, err


if __name__ == "__main__":
    main()
