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


def test_backing_and_target_average_with_the_computed_loss_and_spread():
    c = hicap.calc("48Ca+244Pu", elab=[245, 250], backing="Ti:2um", target="PuO2:0.5mg/cm2",
                   beam_spread=0.4)
    b = c.beam_in_target
    assert np.array_equal(b["elab_beam"], [245.0, 250.0])
    assert np.all(b["backing_loss"] > 5) and np.all(b["target_loss"] > 3)
    assert np.array_equal(b["elab_in_target"], b["elab_beam"] - b["backing_loss"])
    for i in range(2):
        d = hicap.calc("48Ca+244Pu", elab=b["elab_in_target"][i], target_loss=b["target_loss"][i],
                       beam_spread=b["spread_in_target"][i])
        for name in ("sigma_cap", "sigma_hi", "sigma_lo", "sigma_T", "ecm_mid", "estar_mid"):
            assert getattr(c, name)[i] == getattr(d, name)[0], name
    # The same as the command line, which the CLI tests check the same way.
    out = subprocess.run([hicap_program(), "calc", "48Ca+244Pu", "--format", "csv", "--elab",
                          "245,250", "--backing", "Ti:2um", "--target", "PuO2:0.5mg/cm2",
                          "--beam-spread", "0.4"],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    head = out[0].split(",")
    got = np.array([[float(x) for x in l.split(",")] for l in out[1:]])
    assert np.array_equal(got[:, head.index("sigma_cap_mb")], c.sigma_cap)
    assert np.array_equal(got[:, head.index("target_loss_MeV")], b["target_loss"])
    assert "backing's straggling" in c.averaging
    assert hicap.calc("48Ca+244Pu", elab=245).beam_in_target is None


@pytest.mark.parametrize("kw, says", [
    ({"elab": 245, "target": "PuO2:0.5mg/cm2", "target_loss": 4.0}, "give one of them"),
    ({"elab": 245, "target": "UO2:0.5mg/cm2"}, "holds no Pu"),
    ({"elab": 245, "backing": ["Ti:2um", "Au:50mg/cm2"]}, "stops inside"),
    ({"elab": 245, "target": "Pu(O)2:0.5mg/cm2"}, "is not a chemical formula"),
])
def test_bad_backing_or_target_is_an_input_error(kw, says):
    with pytest.raises(hicap.InputError, match=says.replace("(", r"\(")):
        hicap.calc("48Ca+244Pu", **kw)


def test_backing_needs_the_beam_energy():
    with pytest.raises(ValueError, match="elab"):
        hicap.calc("48Ca+244Pu", estar=35, target="PuO2:0.5mg/cm2")
