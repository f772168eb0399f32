"""Scans for a proposal from Python: projectile and target sets, the band's
edges and lab energy at each point, averaging, sorting, the best rows and
excitation functions on a chosen grid, as the command line gives them."""
import numpy as np
import pytest

import hicap


def test_sets_expand_and_scan_as_explicit_reactions():
    groups = hicap.expand_nuclides("Ca:46-48,Ti:50")
    assert groups == [("Ca:46-48", ["46Ca", "47Ca", "48Ca"]), ("Ti:50", ["50Ti"])]
    bk = hicap.expand_nuclides("Bk")[0][1]
    assert "249Bk" in bk and all(n.endswith("Bk") for n in bk)
    rows = hicap.scan(projectiles="Ca:47-48", targets="Cf:249-250", at_estar=35)
    same = hicap.scan(["47Ca+249Cf", "47Ca+250Cf", "48Ca+249Cf", "48Ca+250Cf"], at_estar=35)
    assert np.array_equal(rows, same)
    with pytest.raises(hicap.InputError):
        hicap.expand_nuclides("Ca:48-40")
    with pytest.raises(ValueError):
        hicap.scan(projectiles="48Ca")


def test_too_many_reactions_are_refused_before_they_are_formed():
    # 9980 projectiles on 9918 targets: a hundred million rows
    with pytest.raises(hicap.InputError) as e:
        hicap.scan(projectiles="Ca:20-9999", targets="Pb:82-9999", at_estar=35)
    assert str(e.value) == ("projectiles, targets: 9980 projectiles on 9918 targets are 98981640 "
                            "reactions; a scan takes at most 10000000")


def test_points_sort_top_and_averaging_equal_calc():
    rows = hicap.scan(projectiles="48Ca,50Ti,54Cr", targets="248Cm,249Cf", at_estar=35,
                      target_loss=4, beam_spread=0.5, sort="sigma_estar35_mb", top=3)
    assert len(rows) == 3
    assert list(rows["sigma_estar35_mb"]) == sorted(rows["sigma_estar35_mb"], reverse=True)
    for r in rows:
        c = hicap.calc(r["reaction"], estar=35, target_loss=4, beam_spread=0.5)
        assert r["sigma_estar35_mb"] == c.sigma_cap[0]
        assert r["sigma_estar35_hi_mb"] == c.sigma_hi[0]
        assert r["sigma_estar35_lo_mb"] == c.sigma_lo[0]
        assert r["Elab_estar35_MeV"] == c.elab[0]
        assert r["Estar_mid_estar35_MeV"] == c.estar_mid[0]
    sharp = hicap.scan(["48Ca+248Cm"], at_estar=35)
    assert "Estar_mid_estar35_MeV" not in sharp.dtype.names
    c = hicap.calc("48Ca+248Cm", estar=35)
    assert sharp["sigma_estar35_hi_mb"][0] == c.sigma_hi[0]


def test_curves_on_a_chosen_grid():
    rows, curves = hicap.scan(["48Ca+249Cf"], curves=True, curve_grid=("estar", np.arange(20, 61)),
                              lmax=60)
    c = hicap.calc("48Ca+249Cf", estar=np.arange(20, 61), lmax=60)
    for key in ("ecm", "elab", "estar", "sigma_cap", "band", "sigma_hi", "sigma_lo", "sigma_T",
                "mean_L"):
        assert np.array_equal(curves[0][key], getattr(c, key)), key
