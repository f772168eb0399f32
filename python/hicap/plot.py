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

Evaporation residues (hicap.er) are drawn per channel, each cross section in pb
with its 68 % band, against E* or, for a beam through a backing and target,
the mid-target E* or the beam's energy before the layers; measured residue
cross sections (arrays of E*, pb and errors) go on the same frame with
`measured`:

    r = hicap.er("48Ca+244Pu", elab=range(236, 262, 2), channels="3n,4n",
                 backing="Ti:2um", target="PuO2:0.5mg/cm2")
    fig, ax = plt.subplots()
    lines = hicap.plot.residues(ax, r, x="estar_mid")
    hicap.plot.measured(ax, estar, sigma_pb, (minus_pb, plus_pb),
                        color=lines["4n"].get_color(), label="4n measured")
"""

import math

import numpy as np

from . import _channels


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


# The x axes of a residue plot: the label and the energies of a Residues. The
# last two exist only for a beam through layers (a backing, a target or both).
_RESIDUE_AXES = {
    "estar": ("E$^*$", lambda r: r.Estar),
    "ecm": ("E$_{cm}$", lambda r: r.Ecm),
    "elab": ("E$_{lab}$", lambda r: r.Elab),
    "estar_mid": ("E$^*$ in the middle of the target", lambda r: r.Estar_mid),
    "elab_beam": ("E$_{lab}$ of the beam before the {layer}",
                  lambda r: r.beam_in_target["elab_beam"]),
}
_THROUGH_LAYERS = ("estar_mid", "elab_beam")


def residues(ax, result, channels=None, band=True, x="estar", log=True, decades=5, **line_kw):
    """The evaporation-residue cross sections of a Residues (hicap.er), one line
    per channel in pb, each with its 68 % band (sigma_lo_pb to sigma_hi_pb)
    shaded in the line's colour. Each channel keeps the colour and dash of its
    place in result.channels, so that they stay apart in grey print and a
    channel looks the same on every frame of one result.

    channels: some of result.channels (a list, or text "3n,4n"); all by default.
        A channel with no value anywhere (a nuclide of its cascade has no mass)
        is left out.
    x: "estar" (default), "ecm" or "elab": the energies of the result (those of
        the beam entering the target when it went through layers); for a result
        computed through layers (er(..., elab=..., backing=..., target=...))
        also "estar_mid", E* in the middle of the target, and "elab_beam", the
        beam's laboratory energy before the backing, or before the target
        without one (the energy the accelerator is set to).
    log: a logarithmic y axis up to three times the largest upper edge of the
        bands drawn, down to a third of their smallest positive lower edge but
        at most `decades` decades below the top.
    line_kw: passed to ax.plot (a colour or dash given there replaces the
        channel's own for every channel).

    Lines are labelled by channel ("3n"), bands "_3n band" (left out of the
    legend). Returns a dict channel -> line of the channels drawn. Raises
    ValueError for an unknown x or channel, or a through-layers x of a result
    without layers.
    """
    if x not in _RESIDUE_AXES:
        raise ValueError(f"x must be one of {', '.join(_RESIDUE_AXES)}, not {x!r}")
    beam = result.beam_in_target
    if x in _THROUGH_LAYERS and beam is None:
        raise ValueError(f"x={x!r} is an energy of the beam through a backing and target, and "
                         f"this result of {result.reaction} was computed without layers: use "
                         "er(..., elab=..., backing=..., target=...), or x='estar', 'ecm' or 'elab'")
    chosen = list(result.channels) if channels is None else _channels(channels)
    unknown = [c for c in chosen if c not in result.channels]
    if unknown:
        raise ValueError(f"channel {', '.join(unknown)} is not in this result of {result.reaction}, "
                         f"which holds {', '.join(result.channels)}")
    label, get_x = _RESIDUE_AXES[x]
    if x == "elab_beam":
        label = label.replace("{layer}", "backing" if np.any(beam["backing_loss"] > 0) else "target")
    elif beam is not None and x not in _THROUGH_LAYERS:
        label += " entering the target"
    xs = get_x(result)
    lines, hi, lo = {}, [], []
    for c in chosen:
        sigma = result.sigma_pb[c]
        if not np.any(np.isfinite(sigma)):
            continue
        k = result.channels.index(c)
        kw = dict(line_kw)
        kw.setdefault("color", _INK[k % len(_INK)])
        kw.setdefault("linestyle", _DASH[k % len(_DASH)])
        (line,) = ax.plot(xs, sigma, label=c, **kw)
        if band:
            ax.fill_between(xs, result.sigma_lo_pb[c], result.sigma_hi_pb[c], color=line.get_color(),
                            alpha=0.15, linewidth=0, label=f"_{c} band")
        lines[c] = line
        hi.append(result.sigma_hi_pb[c])
        lo.append(result.sigma_lo_pb[c])
    if log:
        _log_frame(ax, hi, lo, decades)
    ax.set_xlabel(label + " (MeV)")
    ax.set_ylabel("$\\sigma_{xn}$ (pb)")
    return lines


def measured(ax, data, sigma=None, dsigma=None, label=None, **kw):
    """Measured cross sections with error bars. data is a Comparison, a Measured
    set of centre-of-mass energies (anything with ecm, sigma and dsigma) or an array of
    energies (MeV) with sigma and dsigma (mb) given separately; dsigma may be
    None, or a pair (minus, plus) of arrays for asymmetric errors. For
    measured residue cross sections give the arrays: energies on the x of the
    residue frame (E* for residues(..., x="estar")), sigma and dsigma in pb,
    drawn after residues so that the frame keeps its axis labels. label: the
    legend entry; by default the data's own label, else "measured". Returns
    the errorbar container."""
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
