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
    Energetics,
    InputError,
    Nuclide,
    Reaction,
    Table,
    band_factor,
    capture,
    parse_reaction,
)
from . import _core

__all__ = [
    "ATOMIC_MASS_UNIT", "Barrier", "Calculation", "Energetics", "InputError", "Nuclide",
    "Reaction", "Table", "band_factor", "calc", "capture", "parse_reaction",
]


def _energies(x):
    if x is None:
        return None
    return _np.atleast_1d(_np.asarray(x, dtype=_np.float64)).ravel()


def calc(reaction, table=None, ecm=None, estar=None, elab=None, lmax=100,
         partial_waves=False, allow_missing=False):
    """The model for one reaction and its capture excitation function.

    reaction: text ("48Ca+208Pb", "ca48+pb208", "48 20 208 82"), four numbers
        (A1, Z1, A2, Z2) or a Reaction; the projectile comes first.
    table: a Table; the built-in one when None.
    ecm, estar, elab: the energies (MeV), a number or a sequence; at most one.
        ecm: centre-of-mass energies. elab: laboratory energies of the
        projectile, Ecm = Elab M2 / (M1 + M2) with atomic masses
        M = A * 931.49410242 + mass excess (MeV). estar: excitation energies of
        the compound nucleus, Ecm = E* - Q. None of them: the model's own grid,
        in steps of 0.5 MeV from about 0.85 VB - 2 MeV to 1.15 VB + 20 MeV.
    lmax: partial waves 0..lmax for sigma_T, mean_L and T.
    partial_waves: also return T(L, E) as a 2-D array (energies x partial waves).
    allow_missing: compute with a mass excess of 0 for nuclides the table does
        not hold (a warning each) instead of raising InputError.

    Returns a Calculation: reaction, barrier (VB, RB, W, ...), energetics (Q, ...),
    mu, and numpy arrays ecm, elab, estar, sigma_cap, band, sigma_hi, sigma_lo,
    sigma_T, mean_L (and T). Raises InputError for a bad reaction, a nuclide not in
    the table, or an energy that is not positive.
    """
    if table is None:
        table = Table.builtin()
    return _core._calc(reaction, table, _energies(ecm), _energies(estar), _energies(elab),
                       int(lmax), bool(partial_waves), bool(allow_missing))
