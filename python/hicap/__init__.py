"""hicap: capture cross sections of heavy-ion reactions.

A Gaussian distribution of Coulomb barriers (mean height VB, radius RB, width W)
derived from a nuclide table gives the capture excitation function, its
uncertainty band and the partial-wave transmissions. Every number comes from the
C++ model core; this package only moves it into numpy arrays.

    >>> import hicap
    >>> c = hicap.calc("48Ca+208Pb")
    >>> c.barrier.VB, c.barrier.RB, c.barrier.W      # MeV, fm, MeV
    >>> c.ecm, c.sigma_cap                           # MeV, mb (numpy arrays)

Units: energies in MeV, lengths in fm, cross sections in mb.
"""

import numpy as _np

from ._core import (
    ATOMIC_MASS_UNIT,
    Barrier,
    Calculation,
    Comparison,
    Energetics,
    Fit,
    FitError,
    HicapWarning,
    InputError,
    Measured,
    Nuclide,
    Reaction,
    Table,
    band_factor,
    barrier_distribution,
    barrier_distribution_at,
    expand_nuclides as _expand_nuclides,
    model_barrier_distribution,
    parse_reaction,
    validate,
)
from . import _core

__all__ = [
    "er", "er_optimise",
    "ATOMIC_MASS_UNIT", "Barrier", "Calculation", "Comparison", "Energetics", "Fit", "FitError",
    "HicapWarning", "InputError", "Measured", "Nuclide", "Reaction", "Table", "band_factor",
    "barrier_distribution", "barrier_distribution_at", "calc", "capture", "compare",
    "expand_nuclides", "fit", "model_barrier_distribution", "parse_reaction", "read_measured",
    "read_measured_sets", "scan", "stopping", "transmission", "validate",
]


def _energies(x):
    if x is None:
        return None
    return _np.atleast_1d(_np.asarray(x, dtype=_np.float64)).ravel()


def _lmax(lmax):
    if isinstance(lmax, str):
        return lmax
    if isinstance(lmax, bool) or int(lmax) != lmax:
        raise TypeError("lmax is 'auto' or a whole number")
    return str(int(lmax))


def _table(table, masses):
    """The table (the built-in one when None) with the user masses applied."""
    table = Table.builtin() if table is None else table
    return table if masses is None else table.with_masses(masses)


def _kinematics(kinematics):
    if not isinstance(kinematics, str):
        raise TypeError("kinematics is 'relativistic' or 'classical'")
    return kinematics


def calc(reaction, table=None, ecm=None, estar=None, elab=None, lmax="auto",
         partial_waves=False, allow_missing=False, target_loss=0.0, beam_spread=0.0,
         kinematics="relativistic", masses=None, backing=None, target=None, mass_spread=False):
    """The model for one reaction and its capture excitation function.

    reaction: text ("48Ca+208Pb", "ca48+pb208", "48 20 208 82"), four numbers
        (A1, Z1, A2, Z2) or a Reaction; the projectile comes first.
    table: a Table; the built-in one when None.
    masses: user masses replacing the table's for this call, a dict {nuclide:
        mass excess in MeV}, e.g. {"291Mc": 184.18} or {(291, 115): 184.18}; as
        table.with_masses(masses) (the source of these masses is then "user").
    ecm, estar, elab: the energies (MeV), a number or a sequence; at most one.
        ecm: centre-of-mass energies. elab: laboratory energies of the
        projectile (target at rest), converted by `kinematics` with atomic
        masses M = A * 931.49410242 + mass excess (MeV). estar: excitation energies of
        the compound nucleus, Ecm = E* - Q. None of them: the model's own grid,
        in steps of 0.5 MeV from about 0.85 VB - 2 MeV to 1.15 VB + 20 MeV.
    lmax: 'auto' (the default): partial waves summed until the next one is
        closed (T exactly 0 in double precision), so sigma_T is complete; or a
        whole number N: waves 0..N only (a warning when T(N) > 1e-6; 100 gives
        the classic program's sums). Calculation.lmax is the highest wave summed.
    partial_waves: also return T(L, E) as a 2-D array (energies x partial waves).
    mass_spread: also give, in Calculation.mass_spread, Q, E* and sigma_cap at each
        Ecm under both estimate sets of the built-in table (with masses= in both);
        a HicapWarning where they differ by more than the band.
    allow_missing: compute with a mass excess of 0 for nuclides the table does
        not hold (a warning each) instead of raising InputError.
    target_loss: energy (MeV, lab) the beam loses in the target; the cross
        sections are averaged uniformly over lab energies elab - target_loss to
        elab (thin target, constant stopping). The energies given are those of
        the beam entering the target; ecm_mid, elab_mid, estar_mid give the
        middle of the target.
    beam_spread: standard deviation (MeV, lab) of the beam energy; the cross
        sections are averaged over a Gaussian. Both together combine. Zero
        widths give exactly the sharp values.
    kinematics: 'relativistic' (the default; exact two-body,
        Ecm = sqrt(M1^2 + M2^2 + 2 M2 (Elab + M1)) - M1 - M2) or 'classical'
        (Ecm = Elab M2 / (M1 + M2)): how elab and the elab, elab_mid arrays
        relate to ecm. Calculation.kinematics names it.
    backing, target: the layers the beam crosses, as "FORMULA:THICKNESS[:DENSITY]"
        ("Ti:2um", "PuO2:0.5mg/cm2", "PuO2:0.45mg/cm2:11.5g/cm3"; a target
        "@O2:0.5mg/cm2" is each reaction's target nuclide as its dioxide); backing one
        layer, a comma-separated text or a sequence of them, first first. elab is
        then the beam's energy before the backing; the cross sections are those
        of the energy entering the target, averaged with the target's computed
        loss (which replaces target_loss: giving both is an InputError) and the
        spread entering it (beam_spread and the backing's straggling in
        quadrature). Calculation.beam_in_target holds the energies and losses.

    Returns a Calculation: reaction, barrier (VB, RB, W, ...), energetics (Q, ...),
    mu, and numpy arrays ecm, elab, estar, ecm_mid, elab_mid, estar_mid, sigma_cap,
    band (NaN when averaged), sigma_hi, sigma_lo, sigma_T, mean_L (and T, the mean
    transmissions when averaged); averaging says which averaging was applied. Raises InputError for a bad reaction, a nuclide not in
    the table, or an energy that is not positive.
    """
    table = _table(table, masses)
    return _core._calc(reaction, table, _energies(ecm), _energies(estar), _energies(elab),
                       _lmax(lmax), bool(partial_waves), bool(allow_missing),
                       float(target_loss), float(beam_spread), _kinematics(kinematics),
                       _layers(backing, "backing"), _layer(target, "target"), bool(mass_spread))


def _layer(layer, name):
    if layer is None:
        return None
    if not isinstance(layer, str):
        raise TypeError(name + " is a text FORMULA:THICKNESS[:DENSITY], e.g. 'PuO2:0.5mg/cm2'")
    return layer


def _layers(layers, name):
    if layers is None:
        return []
    if isinstance(layers, str):
        return [l for l in layers.split(",")]
    return [_layer(l, name) for l in layers]


def _channels(channels):
    if channels is None:
        return ["1n", "2n", "3n", "4n", "5n", "6n"]
    if isinstance(channels, str):
        return channels.split(",")
    return [str(c) for c in channels]


def er(reaction, table=None, estar=None, elab=None, ecm=None, channels=None,
       target_loss=0.0, beam_spread=0.0, kinematics="relativistic", masses=None,
       backing=None, target=None, beam_current=0.0, separator_efficiency=1.0, mass_spread=False):
    """Evaporation-residue cross sections of one reaction, as `hicap er` gives them.

    sigma_xn = sum over L of sigma_L P_CN W_xn: the capture model's partial
    waves, the fusion probability and the survival of the xn channel in a
    neutron-evaporation cascade (docs/model.md), with six global parameters
    fitted to measured residue cross sections.

    reaction, table, masses, target_loss, beam_spread, kinematics, backing,
        target: as calc (with backing or target, elab is the beam's energy
        before them).
    estar, elab, ecm: the energies (MeV), at most one; none of them: E* from
        the lowest channel's threshold to 20 MeV above the highest's, in
        0.5 MeV steps.
    channels: e.g. ["3n", "4n"] or "3n,4n"; default 1n-6n.
    beam_current: particle microamperes; with target, events_per_day holds
        the residues per day of each channel, times separator_efficiency.

    Returns a Residues object: arrays Estar, Ecm, Elab, sigma_cap (mb), P_CN,
    and dicts sigma_pb, sigma_lo_pb, sigma_hi_pb keyed by channel ("3n") of
    arrays in pb (NaN where a nuclide's mass is missing), maxima, warnings,
    the parameters and their covariance. Raises InputError for a bad
    reaction or channel, or a compound nucleus outside Z = 98-122.
    """
    table = _table(table, masses)
    return _core._er(reaction, table, _energies(ecm), _energies(estar), _energies(elab),
                     _channels(channels), float(target_loss), float(beam_spread),
                     _kinematics(kinematics), _layers(backing, "backing"), _layer(target, "target"),
                     float(beam_current), float(separator_efficiency), bool(mass_spread))


def er_optimise(reaction, table=None, channels=None, target_loss=0.0, beam_spread=0.0,
                kinematics="relativistic", masses=None, backing=None, target=None,
                beam_current=0.0, separator_efficiency=1.0):
    """The beam energy (before any backing) of each channel's largest residue
    cross section averaged over the target, as `hicap er --optimise` finds it.

    Returns a dict channel -> None (the channel gives nothing) or a dict with
    elab_beam, elab_in_target, elab_mid, estar_mid (MeV), sigma_pb,
    sigma_lo_pb, sigma_hi_pb and, with target and beam_current,
    events_per_day; for a channel that cannot be computed (a nuclide of its
    cascade has no mass in the table) those are NaN and "missing" names the
    nuclides.
    """
    table = _table(table, masses)
    return _core._er_optimise(reaction, table, _channels(channels), float(target_loss),
                              float(beam_spread), _kinematics(kinematics),
                              _layers(backing, "backing"), _layer(target, "target"),
                              float(beam_current), float(separator_efficiency))


def stopping(ion, target, mev_per_u=None, elab=None):
    """Stopping powers of an ion in an element or compound, as `hicap stopping`
    gives them, and with a thickness the passage through the layer.

    ion: a nuclide, "48Ca" (its mass in u is taken as A).
    target: "FORMULA[:THICKNESS[:DENSITY]]": an element or a compound ("Au",
        "PuO2", "CH2", "244Pu"), optionally a thickness (mg/cm2, ug/cm2, g/cm2,
        um, nm, mm) and a density (g/cm3), e.g. "Ti:2um" or
        "PuO2:0.45mg/cm2:11.5g/cm3".
    mev_per_u, elab: the ion's energies per nucleon (MeV/u) or laboratory
        energies (MeV), at most one; neither: 2, 3, ..., 10 MeV/u.

    Returns a dict of numpy arrays named as the columns of
    `hicap stopping --format csv`, equal to them to the bit: Elab_MeV,
    MeV_per_u, dEdx_e_MeV_cm2_mg, dEdx_n_MeV_cm2_mg, dEdx_MeV_cm2_mg
    (electronic, nuclear and total stopping, MeV/(mg/cm2)) and dEdx_keV_um
    (NaN where the density is not known); with a thickness also
    Elab_out_MeV, energy_loss_MeV and straggling_MeV (the standard deviation
    of the energy leaving the layer for a sharp beam). The formulation is in
    docs/model.md ("Stopping powers and energy loss").

    Raises InputError for an ion or a target that does not parse, an energy
    that is not positive, or an ion that stops inside the layer; TypeError
    for an ion or a target that is not text.
    """
    if not isinstance(ion, str):
        raise TypeError("ion is a nuclide as text, e.g. '48Ca'")
    if not isinstance(target, str):
        raise TypeError("target is a text FORMULA[:THICKNESS[:DENSITY]], e.g. 'Au:0.5mg/cm2'")
    if mev_per_u is not None and elab is not None:
        raise ValueError("give at most one of mev_per_u and elab")
    return _core._stopping(ion, target, _energies(mev_per_u), _energies(elab))


def transmission(ecm, VB, RB, W, mu, lmax="auto"):
    """The partial-wave transmissions T[i, L] (0..1) at each centre-of-mass energy
    ecm (MeV) for barrier parameters VB (MeV), RB (fm), W (MeV) and the reduced
    mass number mu = A1 A2 / (A1 + A2): T_L = (1 + erf((E - B_L) / (sqrt2 W))) / 2,
    B_L = VB + L(L+1) (hbar c)^2 / (2 mu u RB^2). lmax: 'auto' (every wave open at
    any of the energies) or N (waves 0..N). Returns a 2-D array, energies x waves.
    """
    return _core._transmission(_energies(ecm), float(VB), float(RB), float(W), float(mu),
                               _lmax(lmax))


def expand_nuclides(text, table=None):
    """What a list of nuclides stands for, as [(item, [nuclide, ...]), ...]:
    '48Ca', 'Ca:40-48' (by mass number), 'Ca' (every isotope with a measured
    AME2020 mass in the table), 'Z:96-98' (every measured isotope of those
    elements), separated by commas. Raises InputError for an item that is not one."""
    if table is None:
        table = Table.builtin()
    return _expand_nuclides(text, table)


def scan(reactions=(), table=None, at_estar=(), at_ecm=(), at_ecm_over_vb=(), lmax="auto",
         curves=False, allow_missing=False, jobs=None, progress=None, projectiles=None,
         targets=None, target_loss=0.0, beam_spread=0.0, curve_grid=None, sort=None, top=None,
         at_elab=(), kinematics="relativistic", masses=None, er=None, backing=None, target=None,
         beam_current=0.0, separator_efficiency=1.0, mass_spread=False):
    """Many reactions on all cores, as the command line's `hicap scan`.

    reactions: a sequence of reactions (text, four numbers or Reaction).
    projectiles, targets: sets as text, e.g. "Ca:40-48,Ti:46-50" and
        "Cf:249-251,Bk" (see expand_nuclides); every projectile meets every
        target, after the reactions given.
    at_estar, at_ecm, at_ecm_over_vb: the points at which to give the capture
        cross section: excitation energies E* (Ecm = E* - Q), centre-of-mass
        energies, multiples of VB (MeV, MeV, 1). at_elab: laboratory energies of
        the projectile (MeV; column sigma_elab240_mb).
    kinematics: how laboratory energies (at_elab, the Elab columns, an "elab"
        curve_grid) convert: 'relativistic' (the default, exact two-body) or
        'classical' (Ecm = Elab M2 / (M1 + M2)), with atomic masses from the table.
    target_loss, beam_spread: averaging over the target and the beam (MeV, lab),
        as calc(); the points are energies of the beam entering the target.
    curves: also return each reaction's excitation function (partial waves
        summed to convergence, or 0..lmax for a whole number) on the model's
        grid, or on curve_grid = (kind, energies) with kind "ecm", "elab" or
        "estar".
    sort: order the rows by a numeric column, largest first ("sigma_estar35_mb")
        or smallest first ("sigma_estar35_mb:asc"); top: keep the first N rows.
    allow_missing: compute reactions with nuclides the table lacks (mass excess 0).
    mass_spread: also the columns Q_ame_MeV, Q_frdm_MeV and, per point, Estar_<point>_ame_MeV,
        Estar_<point>_frdm_MeV, sigma_<point>_ame_mb, sigma_<point>_frdm_mb: each point at its
        Ecm under both estimate sets of the built-in table.
    masses: user masses {nuclide: mass excess in MeV} replacing the table's, as in calc.
    jobs: threads; None for one per core. The numbers are the same for any jobs.
    progress: called now and then as progress(done, total).
    er: residue channels (True for 1n-6n, or e.g. "3n,4n" or ["3n", "4n"]):
        each adds, as `hicap scan --er`, sigma_max_3n_pb, sigma_max_3n_lo_pb,
        sigma_max_3n_hi_pb, Estar_max_3n_MeV, Elab_max_3n_MeV (NaN and status
        er_domain for a compound nucleus outside Z = 98-122).
    backing, target: layers as in calc (then the points are at_elab, the
        beam's energies before them); with er, each channel's best beam energy
        through them, and with beam_current (particle microamperes) the
        residues per day, events_max_3n_per_day, times separator_efficiency.

    Returns a numpy structured array, one row per reaction (in input order
    unless sorted), with the command line's columns: reaction, A1, Z1, A2, Z2,
    A_CN, Z_CN (integers), VB_MeV, RB_fm, W_MeV, Q_MeV, Estar_at_VB_MeV,
    Delta_B_MeV, Delta_tr_MeV, Q4n_MeV, Q2n_MeV, Lambda_B_fm, S2n_avg_MeV; at
    each point sigma_<point>_mb, sigma_<point>_hi_mb, sigma_<point>_lo_mb,
    Elab_<point>_MeV (and Estar_mid_<point>_MeV when averaged), e.g.
    sigma_estar30_mb; mass_source_CN (the compound nucleus's: "AME2020
    measured", "AME2020 estimate", "FRDM(2012)", "user", "table file" or
    "missing"), mass_source_least (the least measured of the eleven); status
    ("ok"; "missing:<nuclides>", not computed; "error", not computed, a
    warning says why; "mass_excess_0:<nuclides>",
    computed with a mass excess of 0 for them; "no_energy:<points>", points whose
    centre-of-mass energy is not positive and finite, NaN there;
    "deep_below_barrier:<points>", "far_above_barrier:<points>", "light_system",
    computed but outside the model's domain of validity; several joined by "|"). A reaction with a missing nuclide and allow_missing False is not
    computed: NaN numbers, and a warning; so is a point without an energy. A
    point given twice raises InputError before anything is computed; Ctrl-C
    stops the scan between reactions with KeyboardInterrupt. With
    curves=True, returns (rows, curves), curves a list of dicts of arrays
    (ecm, elab, estar, sigma_cap, sigma_hi, sigma_lo, band, sigma_T, mean_L, D:
    those of calc() at the same energies), None for a row not computed.
    """
    import warnings

    table = _table(table, masses)
    if isinstance(reactions, (str, Reaction)):
        reactions = [reactions]
    reactions = list(reactions)
    if (projectiles is None) != (targets is None):
        raise ValueError("projectiles and targets go together")
    if projectiles is not None:
        reactions += _core._cross_reactions(projectiles, targets, table)
    points = ([("estar", float(v)) for v in _np.atleast_1d(at_estar)] +
              [("ecm", float(v)) for v in _np.atleast_1d(at_ecm)] +
              [("ecm_over_vb", float(v)) for v in _np.atleast_1d(at_ecm_over_vb)] +
              [("elab", float(v)) for v in _np.atleast_1d(at_elab)])
    if jobs is not None and int(jobs) < 1:
        raise ValueError("jobs must be 1 or more")
    if top is not None and int(top) < 0:
        raise ValueError("top must be 0 or more")
    kind, values = ("", []) if curve_grid is None else curve_grid
    cols = _core._scan(reactions, table, points, _lmax(lmax), bool(curves),
                       bool(allow_missing), 0 if jobs is None else int(jobs), progress,
                       float(target_loss), float(beam_spread), str(kind),
                       [float(v) for v in _np.atleast_1d(values)], sort or "",
                       -1 if top is None else int(top), _kinematics(kinematics),
                       [] if er is None or er is False else _channels(None if er is True else er),
                       _layers(backing, "backing"), _layer(target, "target"), float(beam_current),
                       float(separator_efficiency), bool(mass_spread))
    names = cols["columns"]

    def column_type(column):  # text columns come as lists, numbers as arrays
        values = cols[column]
        if isinstance(values, _np.ndarray):
            return values.dtype
        return f"U{max([1] + [len(v) for v in values])}"

    dtype = [(n, column_type(n)) for n in names]
    rows = _np.empty(len(cols["reaction"]), dtype=dtype)
    for name in names:
        rows[name] = cols[name]
    for reason in cols["no_energy"]:
        if reason:
            warnings.warn(reason + "; the cross section there is NaN", HicapWarning, stacklevel=2)
    for message, computed in zip(cols["message"], cols["computed"]):
        if message:
            warnings.warn(message + (" (mass excess taken as 0)" if computed else ""), HicapWarning,
                          stacklevel=2)
    if curves:
        return rows, cols["curves"]
    return rows


def read_measured_sets(path, energy=None, sigma_unit=None, error=None, reaction=None,
                       subentry=None, pointer=None, value=None):
    """Every measured excitation function of a file, as a list of Measured: one
    for the column layouts, one per subentry read from an EXFOR file (.x4,
    recognised by its content) that holds several.

    For EXFOR files: subentry ('D0639003') reads that subentry only; pointer
    (1 or '1') the reaction with that pointer in a subentry that has several;
    value ('MISC1') that column instead of DATA. The other options as for
    read_measured.
    """
    path = str(path)
    try:
        with open(path, "rb") as f:
            text = f.read()  # the bytes, as the command line reads them
    except OSError as e:
        _core._raise_input_error(path, 0, 0, f"cannot read the file: {e.strerror}")
    return _core._read_measured(path, text, energy, sigma_unit, error, reaction,
                                subentry, None if pointer is None else str(pointer), value)


def read_measured(path, energy=None, sigma_unit=None, error=None, reaction=None,
                  subentry=None, pointer=None, value=None):
    """Reads a measured excitation function: '#' comment lines and columns
    (Ecm_MeV sigma_mb dsigma_mb, or as the '# columns:' line names them), CSV
    whose first line names the columns, or an EXFOR exchange file (.x4).

    energy: 'cm', 'lab' or 'estar'; sigma_unit: 'mb', 'b' or 'ub'; error: 'abs'
    or 'percent', for columns whose names do not say. reaction: for a file that
    names none. subentry, pointer, value: which data of an EXFOR file (see
    read_measured_sets, which reads a file of several sets). Raises InputError
    with the file and line of a bad line, or when the file holds several sets.
    """
    sets = read_measured_sets(path, energy, sigma_unit, error, reaction, subentry, pointer, value)
    if len(sets) > 1:
        ids = ", ".join(s.exfor_subentry for s in sets)
        _core._raise_input_error(str(path), 0, 0,
                                 f"holds {len(sets)} data sets (subentries {ids}): choose one by "
                                 "its subentry, or read them all with read_measured_sets")
    return sets[0]


def compare(measured, table=None, allow_missing=False, kinematics="relativistic",
            masses=None, **read_options):
    """The model against a measured excitation function, point by point, at the
    measured energies put on the centre-of-mass scale (lab energies with the
    table's atomic masses by kinematics, 'relativistic' (the default, exact
    two-body) or 'classical' (Ecm = Elab M2 / (M1 + M2)); E* with the model's Q).

    measured: a Measured, or a path for read_measured (with read_options).
    masses: user masses {nuclide: mass excess in MeV} replacing the table's, as in calc.
    Returns a Comparison: arrays ecm, sigma, dsigma, sigma_model, band, ratio,
    pull, inside; totals points_inside, mean_abs_log10, chi2_per_point; and
    barrier_distributions().
    """
    if not isinstance(measured, Measured):
        measured = read_measured(measured, **read_options)
    table = _table(table, masses)
    return _core._compare(measured, table, bool(allow_missing), _kinematics(kinematics))


def capture(ecm, VB, RB, W, mu=None):
    """The capture cross section (mb) for barrier parameters you give.

    ecm: energies (MeV), a number or an array. VB (MeV), RB (fm), W (MeV): numbers,
    or arrays that broadcast against each other (e.g. N samples of a Monte Carlo
    or MCMC). The reduced mass does not enter the capture cross section: mu is
    accepted for old callers and ignored.
    With numbers the result has the shape of ecm; with arrays of shape S it has
    shape S + ecm's shape: sigma[i, j] for parameter set i at energy ecm[j].
    """
    vb, rb, w = _np.broadcast_arrays(*(_np.asarray(x, dtype=_np.float64) for x in (VB, RB, W)))
    if vb.ndim == 0:
        return _core.capture(ecm, float(vb), float(rb), float(w))
    e = _np.asarray(ecm, dtype=_np.float64)
    out = _core._capture_sets(_np.ascontiguousarray(vb).ravel(), _np.ascontiguousarray(rb).ravel(),
                              _np.ascontiguousarray(w).ravel(), _np.ascontiguousarray(e).ravel())
    return out.reshape(vb.shape + e.shape)


def fit(measured_or_paths, free=None, fix=None, ecm_min=None, ecm_max=None,
        energy_errors=False, table=None, kinematics="relativistic", masses=None,
        **read_options):
    """Fits the barrier parameters VB, W (and RB) of the capture formula to measured
    excitation functions of one reaction, as the command line's `hicap fit`, with
    the same numbers to the bit.

    measured_or_paths: a Measured, a path, or a sequence of them (fitted together;
        every set of a path read by read_measured_sets with read_options, as the
        command line does: an EXFOR file's subentries are fitted together).
    free: the fitted parameters, e.g. ("VB", "W", "RB") or "VB,W,RB" as --free takes
        them; None: VB and W, less any
        fixed. fix: {"RB": 10.5, ...} values of fixed parameters; the others keep
        the model's values. ecm_min, ecm_max: leave out points outside (MeV).
    energy_errors: add the points' energy errors by effective variance,
        dsigma^2 + (dsigma_model/dE dEcm)^2.
    kinematics: how laboratory energies become centre-of-mass ones, as in compare.
    masses: user masses {nuclide: mass excess in MeV} replacing the table's, as in calc.

    Minimises chi2 = sum ((sigma_model - sigma)/dsigma)^2 over the points with an
    error (the chi2 of compare) from the model's values, by Levenberg-Marquardt.
    Returns a Fit: values, errors ((J^T J)^-1, unscaled), errors_scaled (times
    sqrt(chi2/ndf) when that exceeds 1), error_to_quote, intervals (the
    profile-likelihood interval of each free parameter, chi2 = minimum + 1),
    model, free, covariance, correlation, chi2, ndf, p_value, chi2_model,
    points_used, left_out, warnings (also issued as HicapWarning: chi2/ndf > 3
    or p < 0.01, a parameter far from the model's, points outside the model's
    domain), and curve(ecm, band="scaled") -> (sigma, lo, hi) with the 68 % band.
    Raises FitError (a RuntimeError) when the fit gives no result, InputError for
    bad data or options.
    """
    if isinstance(measured_or_paths, (str, Measured)) or hasattr(measured_or_paths, "__fspath__"):
        measured_or_paths = [measured_or_paths]
    sets = [s for m in measured_or_paths
            for s in ([m] if isinstance(m, Measured) else read_measured_sets(m, **read_options))]
    table = _table(table, masses)
    free = [] if free is None else ([free] if isinstance(free, str) else list(free))
    fix = [] if fix is None else [(str(k), float(v)) for k, v in dict(fix).items()]
    return _core._fit(sets, table, [str(f) for f in free], fix,
                      None if ecm_min is None else float(ecm_min),
                      None if ecm_max is None else float(ecm_max), bool(energy_errors),
                      _kinematics(kinematics))
