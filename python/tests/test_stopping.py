"""hicap.stopping: the command line's table to the bit, the layer columns,
and the errors."""
import csv
import io
import math

import numpy as np
import pytest

import hicap


def _same(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


@pytest.mark.parametrize("ion, target, kwargs, options", [
    ("48Ca", "Au", {}, []),                                            # default 2-10 MeV/u
    ("48Ca", "PuO2:0.5mg/cm2:11.5g/cm3", {"elab": [230.0, 245.5]}, ["--elab", "230,245.5"]),
    ("22Ne", "CH2", {"mev_per_u": [2.5, 5.0, 8.1818]}, ["--mev-per-u", "2.5,5,8.1818"]),
    ("86Kr", "Ti:2um", {"mev_per_u": np.array([4.0, 6.5])}, ["--mev-per-u", "4,6.5"]),
    ("238U", "UF4:0.3mg/cm2", {"elab": 1400.0}, ["--elab", "1400"]),  # no density: NaN keV/um
])
def test_stopping_equals_command_line(ion, target, kwargs, options, cli):
    r = hicap.stopping(ion, target, **kwargs)
    rows = list(csv.DictReader(io.StringIO(cli("stopping", ion, target, *options, "--format", "csv"))))
    thick = target.count(":") >= 1
    names = ["Elab_MeV", "MeV_per_u", "dEdx_e_MeV_cm2_mg", "dEdx_n_MeV_cm2_mg", "dEdx_MeV_cm2_mg",
             "dEdx_keV_um"] + (["Elab_out_MeV", "energy_loss_MeV", "straggling_MeV"] if thick else [])
    assert list(r) == names
    assert list(rows[0]) == names
    for name in names:
        assert len(r[name]) == len(rows)
        for i, row in enumerate(rows):
            printed = float(row[name]) if row[name] != "" else math.nan
            assert _same(r[name][i], printed), (name, i, r[name][i], row[name])


def test_layer_columns_hold_together():
    r = hicap.stopping("48Ca", "Ti:2um", elab=[200.0, 245.0])
    assert np.array_equal(r["energy_loss_MeV"], r["Elab_MeV"] - r["Elab_out_MeV"])
    # 2 um of titanium is 0.908 mg/cm2: the loss lies between the stopping at
    # the energies leaving and entering times the thickness.
    t = 2e-4 * 4.54 * 1e3
    s_in = r["dEdx_MeV_cm2_mg"]
    s_out = hicap.stopping("48Ca", "Ti", elab=r["Elab_out_MeV"])["dEdx_MeV_cm2_mg"]
    lo, hi = np.minimum(s_in, s_out) * t, np.maximum(s_in, s_out) * t
    assert np.all((lo <= r["energy_loss_MeV"]) & (r["energy_loss_MeV"] <= hi))
    assert np.all(r["straggling_MeV"] > 0)
    assert "Elab_out_MeV" not in hicap.stopping("48Ca", "Ti", elab=245.0)


@pytest.mark.parametrize("args, kwargs, error, text", [
    (("48Ca", "Xx"), {}, hicap.InputError, "unknown element"),
    (("48Xx", "Au"), {}, hicap.InputError, ""),
    (("48Ca", "Au:-1mg/cm2"), {}, hicap.InputError, "must be positive"),
    (("48Ca", "Au:50mg/cm2"), {"elab": 245.0}, hicap.InputError, "stops inside the layer"),
    (("48Ca", "Au"), {"elab": [-3.0]}, hicap.InputError, "must be positive"),
    (("48Ca", "Au"), {"elab": 245.0, "mev_per_u": 5.0}, ValueError, "at most one"),
    ((48, "Au"), {}, TypeError, "nuclide"),
    (("48Ca", ["Au"]), {}, TypeError, "FORMULA"),
])
def test_bad_input(args, kwargs, error, text):
    with pytest.raises(error, match=text):
        hicap.stopping(*args, **kwargs)
    assert issubclass(hicap.InputError, ValueError)
