"""Averaging over the target and the beam from Python: the sharp values for zero
widths, the command line's numbers for others, and bad widths refused."""
import subprocess

import numpy as np
import pytest

import hicap

from test_scan_compare import hicap_program


def test_zero_widths_are_the_sharp_values():
    a = hicap.calc("48Ca+248Cm", estar=[28, 33, 40], partial_waves=True, lmax=60)
    b = hicap.calc("48Ca+248Cm", estar=[28, 33, 40], partial_waves=True, lmax=60,
                   target_loss=0.0, beam_spread=0.0)
    for name in ("ecm", "elab", "estar", "sigma_cap", "band", "sigma_hi", "sigma_lo",
                 "sigma_T", "mean_L", "T"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    assert np.array_equal(a.ecm_mid, a.ecm) and np.array_equal(a.estar_mid, a.estar)
    assert a.averaging == "none (sharp beam energy)"


def test_averaged_values_equal_the_command_line():
    out = subprocess.run([hicap_program(), "calc", "48Ca+248Cm", "--format", "csv", "--estar",
                          "30,35", "--target-loss", "4", "--beam-spread", "0.8"],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    head = out[0].split(",")
    got = np.array([[float(x) if x else np.nan for x in l.split(",")] for l in out[1:]])
    c = hicap.calc("48Ca+248Cm", estar=[30, 35], target_loss=4, beam_spread=0.8)
    mine = {"Ecm_MeV": c.ecm, "Elab_mid_MeV": c.elab_mid, "Estar_mid_MeV": c.estar_mid,
            "Ecm_mid_MeV": c.ecm_mid, "sigma_cap_mb": c.sigma_cap, "sigma_hi_mb": c.sigma_hi,
            "sigma_lo_mb": c.sigma_lo, "sigma_T_mb": c.sigma_T, "mean_L_hbar": c.mean_L}
    for name, values in mine.items():
        assert np.array_equal(got[:, head.index(name)], values), name
    assert np.all(np.isnan(c.band))
    assert np.allclose(c.elab_mid, c.elab - 2.0, rtol=0, atol=1e-12)
    assert c.target_loss == 4.0 and c.beam_spread == 0.8
    assert "beam spread 0.8 MeV" in c.averaging


@pytest.mark.parametrize("kw", [{"target_loss": -1.0}, {"beam_spread": float("nan")},
                                {"target_loss": 500.0}])
def test_bad_widths_are_refused(kw):
    with pytest.raises(hicap.InputError):
        hicap.calc("48Ca+248Cm", estar=35, **kw)
