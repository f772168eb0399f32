"""Matplotlib helpers for hicap results. Each draws onto the Axes it is given and
returns what it drew; choosing a backend, making figures and saving them is the
caller's business.

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import hicap, hicap.plot

    c = hicap.calc("48Ca+238U")
    fig, ax = plt.subplots()
    hicap.plot.excitation(ax, c)
    hicap.plot.measured(ax, hicap.compare("data/exp/48Ca_238U.txt"))
    fig.savefig("48ca_238u.png")
"""

import math

import numpy as np


# Colours, dashes and markers that stay apart in grey print.
_INK = ["#000000", "#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00"]
_DASH = ["-", "--", "-.", (0, (5, 1, 1, 1, 1, 1)), ":", (0, (8, 3))]
_AXES = {
    "ecm": ("E$_{cm}$ (MeV)", lambda c: c.ecm),
    "estar": ("E$^*$ (MeV)", lambda c: c.estar),
    "elab": ("E$_{lab}$ (MeV)", lambda c: c.elab),
    "ecm_over_vb": ("E$_{cm}$ / V$_B$", lambda c: c.ecm / c.barrier.VB),
}


def _log_frame(ax, upper, lower, decades):
    """A logarithmic y axis that shows the bands: up to three times the largest
    upper edge, down to a third of the smallest positive lower edge but at
    most `decades` decades below the top. upper, lower: arrays of the bands'
    edges (NaN ignored)."""
    ax.set_yscale("log")
    tops = [np.nanmax(u) for u in map(np.asarray, upper) if np.any(np.isfinite(u))]
    if not tops or not max(tops) > 0:
        return  # nothing above zero: matplotlib's own range
    top = max(tops) * 3.0
    floor = top * 10.0 ** -decades
    lows = [np.nanmin(l[l > 0]) for l in map(np.asarray, lower) if np.any(l > 0)]
    ax.set_ylim(max(min(lows) / 3.0, floor) if lows else floor, top)


def excitation(ax, calc, band=True, label=None, log=True, x="ecm", decades=6, **line_kw):
    """The capture excitation function sigma_cap of one Calculation or of several
    (a list), with the uncertainty band (sigma_lo to sigma_hi) shaded lighter, on
    one frame. x: "ecm" (default), "estar", "elab" or "ecm_over_vb". The y range
    shows the bands: from the smallest lower edge (at most `decades` decades
    below the largest upper edge) to above the largest upper edge. label: a text
    for one calculation, a list for several; the reactions by default. Returns
    the line, or the list of lines for a list."""
    calcs = list(calc) if isinstance(calc, (list, tuple)) else [calc]
    labels = label if isinstance(label, (list, tuple)) else [label] * len(calcs)
    if x not in _AXES:
        raise ValueError(f"x must be one of {', '.join(_AXES)}, not {x!r}")
    xlabel, get_x = _AXES[x]
    lines, hi, lo = [], [], []
    for k, (c, lab) in enumerate(zip(calcs, labels)):
        lab = c.reaction.label if lab is None else lab
        kw = dict(line_kw)
        if len(calcs) > 1:
            kw.setdefault("color", _INK[k % len(_INK)])
            kw.setdefault("linestyle", _DASH[k % len(_DASH)])
        xs = get_x(c)
        (line,) = ax.plot(xs, c.sigma_cap, label=lab, **kw)
        if band:
            ax.fill_between(xs, c.sigma_lo, c.sigma_hi, color=line.get_color(), alpha=0.15,
                            linewidth=0, label=f"{lab} band")
        lines.append(line)
        hi.append(c.sigma_hi)
        lo.append(c.sigma_lo)
    if log:
        _log_frame(ax, hi, lo, decades)
    ax.set_xlabel(xlabel)
    ax.set_ylabel("$\\sigma_{cap}$ (mb)")
    return lines if isinstance(calc, (list, tuple)) else lines[0]


def measured(ax, data, sigma=None, dsigma=None, label=None, **kw):
    """Measured cross sections with error bars. data is a Comparison, a Measured
    set of centre-of-mass energies (anything with ecm, sigma and dsigma) or an array of
    energies (MeV) with sigma and dsigma (mb) given separately; dsigma may be
    None. label: the legend entry; by default the data's own label, else
    "measured". Returns the errorbar container."""
    if sigma is None:
        ecm, sigma, dsigma = data.ecm, data.sigma, getattr(data, "dsigma", None)
        if label is None:
            label = getattr(data, "label", None)
    else:
        ecm = data
    if label is None:
        label = "measured"
    kw.setdefault("fmt", "o")
    kw.setdefault("color", "k")
    kw.setdefault("markersize", 4)
    kw.setdefault("capsize", 2)
    if not ax.get_xlabel():
        ax.set_xlabel("E$_{cm}$ (MeV)")
    if not ax.get_ylabel():
        ax.set_ylabel("$\\sigma$ (mb)")
    return ax.errorbar(np.asarray(ecm, dtype=float), np.asarray(sigma, dtype=float),
                       yerr=None if dsigma is None else np.asarray(dsigma, dtype=float),
                       label=label, linestyle="none", **kw)


def barrier_distribution(ax, calc, points=None, step=0.5, label=None, **line_kw):
    """The model's barrier distribution D(E) = d2(E sigma_cap)/dE2 (mb/MeV) on its
    energy grid: the Gaussian 10 pi RB^2 / (sqrt(2 pi) W) exp(-(E - VB)^2 / (2 W^2)). points,
    when given, is a measured distribution (E, D, dD) in the same units, as
    Comparison.barrier_distributions()["measured"] gives it (dD may be None).
    Returns the line."""
    from . import model_barrier_distribution

    E, D = model_barrier_distribution(calc, step)
    b = calc.barrier
    if label is None:
        label = f"{calc.reaction.label}: VB {b.VB:.2f} MeV, W {b.W:.2f} MeV"
    (line,) = ax.plot(E, D, label=label, **line_kw)
    if points is not None:
        e, d, dd = points
        ax.errorbar(e, d, yerr=dd, fmt="o", color="k", markersize=4, capsize=2,
                    linestyle="none", label="measured")
    ax.set_xlabel("E$_{cm}$ (MeV)")
    ax.set_ylabel("D(E) = d$^2$(E$\\sigma$)/dE$^2$ (mb/MeV)")
    return line


def partial_waves(ax, calc, cmap="viridis", colorbar=True):
    """The transmission T(L, Ecm) as a heat map (Ecm across, L up). The
    Calculation must come from calc(..., partial_waves=True). Returns the mesh."""
    if calc.T is None:
        raise ValueError("no transmissions: use calc(..., partial_waves=True)")
    L = np.arange(calc.T.shape[1])
    mesh = ax.pcolormesh(calc.ecm, L, calc.T.T, shading="nearest", cmap=cmap, vmin=0.0,
                         vmax=1.0)
    ax.set_xlabel("E$_{cm}$ (MeV)")
    ax.set_ylabel("L ($\\hbar$)")
    ax.set_title(f"T(L, E) for {calc.reaction.label}")
    if colorbar:
        ax.figure.colorbar(mesh, ax=ax, label="T")
    return mesh
