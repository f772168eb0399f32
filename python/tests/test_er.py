"""hicap.er: the command line's numbers to the bit, the sanity of the values,
and the errors."""
import csv
import io
import json
import math

import numpy as np
import pytest

import hicap


@pytest.mark.parametrize("frame, values, option", [
    ("estar", [30.0, 37.5, 45.0], "--estar"),
    ("elab", [235.0, 250.0], "--elab"),
])
def test_er_equals_command_line(frame, values, option, cli):
    r = hicap.er("48Ca+244Pu", channels=["3n", "4n"], **{frame: values})
    out = cli("er", "48Ca+244Pu", option, ",".join(repr(v) for v in values),
               "--channels", "3n,4n", "--format", "csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    assert len(rows) == len(values)
    for i, row in enumerate(rows):
        assert float(row["Estar_MeV"]) == r.Estar[i]
        assert float(row["sigma_cap_mb"]) == r.sigma_cap[i]
        assert float(row["P_CN"]) == r.P_CN[i]
        for c in ("3n", "4n"):
            assert float(row[f"sigma_{c}_pb"]) == r.sigma_pb[c][i]
            assert float(row[f"sigma_{c}_lo_pb"]) == r.sigma_lo_pb[c][i]
            assert float(row[f"sigma_{c}_hi_pb"]) == r.sigma_hi_pb[c][i]


def test_default_grid_is_sane():
    r = hicap.er("48Ca+248Cm")
    assert r.channels == ["1n", "2n", "3n", "4n", "5n", "6n"]
    total = sum(r.sigma_pb[c] for c in r.channels)
    assert np.all(total * 1e-9 <= r.sigma_cap * (1 + 1e-12))
    assert np.all((r.P_CN >= 0) & (r.P_CN <= 1))
    for c in r.channels:
        assert not np.any(np.isnan(r.sigma_pb[c]))
        assert np.all(r.sigma_lo_pb[c] <= r.sigma_pb[c])
        assert np.all(r.sigma_pb[c] <= r.sigma_hi_pb[c])
    assert r.maxima["4n"]["sigma_pb"] == max(r.sigma_pb["4n"])
    assert r.cascade[0]["nuclide"] == "296Lv"


def test_missing_residue_is_nan_not_a_number(tmp_path):
    t = hicap.Table.builtin()
    lines = []
    for i in range(len(t)):
        n = t.record(i)
        if n.Z == 114 and n.A <= 289:
            continue
        lines.append(f"{n.A:g} {n.Z:g} {n.mass_excess:.6f} {n.beta2:.3f} {n.beta4:.3f}")
    path = tmp_path / "cut.txt"
    path.write_text("\n".join(lines) + "\n")
    r = hicap.er("48Ca+244Pu", table=hicap.Table.load(str(path)), estar=40, channels="1n,3n")
    assert not math.isnan(r.sigma_pb["1n"][0])
    assert math.isnan(r.sigma_pb["3n"][0])
    assert any("289Fl" in w for w in r.warnings)


@pytest.mark.parametrize("kwargs, error", [
    (dict(reaction="16O+208Pb"), hicap.InputError),
    (dict(reaction="48Ca+244Pu", channels="3x"), hicap.InputError),
    (dict(reaction="48Ca+244Pu", estar=[40], elab=[240]), ValueError),
    (dict(reaction="48Ca+244Pu", estar="forty"), ValueError),
    (dict(reaction="48Ca+244Pu", target_loss=-1), hicap.InputError),
])
def test_bad_input(kwargs, error):
    reaction = kwargs.pop("reaction")
    with pytest.raises(error):
        hicap.er(reaction, **kwargs)


def test_through_target_with_events_equals_command_line(cli):
    kw = dict(channels="3n,4n", backing="Ti:2um", target="PuO2:0.5mg/cm2", beam_current=0.5,
              separator_efficiency=0.4)
    r = hicap.er("48Ca+244Pu", elab=[245.0, 250.0], **kw)
    out = cli("er", "48Ca+244Pu", "--elab", "245,250", "--channels", "3n,4n", "--backing", "Ti:2um",
               "--target", "PuO2:0.5mg/cm2", "--beam-current", "0.5", "--separator-efficiency", "0.4",
               "--format", "csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    for i, row in enumerate(rows):
        assert float(row["Elab_beam_MeV"]) == r.beam_in_target["elab_beam"][i]
        assert float(row["target_loss_MeV"]) == r.beam_in_target["target_loss"][i]
        assert float(row["Estar_mid_MeV"]) == r.Estar_mid[i]
        for c in ("3n", "4n"):
            assert float(row[f"sigma_{c}_pb"]) == r.sigma_pb[c][i]
            assert float(row[f"events_{c}_per_day"]) == r.events_per_day[c][i]
    opt = hicap.er_optimise("48Ca+244Pu", channels=["4n"], backing="Ti:2um", target="PuO2:0.5mg/cm2",
                            beam_current=1.0)
    out = cli("er", "48Ca+244Pu", "--channels", "4n", "--backing", "Ti:2um", "--target",
               "PuO2:0.5mg/cm2", "--beam-current", "1", "--optimise", "--format", "csv")
    row = next(csv.DictReader(io.StringIO(out)))
    assert float(row["Elab_beam_MeV"]) == opt["4n"]["elab_beam"]
    assert float(row["events_per_day"]) == opt["4n"]["events_per_day"]
    with pytest.raises(ValueError):
        hicap.er("48Ca+244Pu", estar=[40], target="PuO2:0.5mg/cm2")
    with pytest.raises(hicap.InputError):
        hicap.er("48Ca+244Pu", elab=[245], beam_current=1)


def test_scan_er_equals_command_line(cli):
    rows = hicap.scan(["48Ca+244Pu", "16O+208Pb"], at_estar=[35], er="3n,4n")
    out = cli("scan", "48Ca+244Pu", "16O+208Pb", "--at-estar", "35", "--er", "--channels", "3n,4n")
    printed = list(csv.DictReader(io.StringIO(out)))
    for name in ("sigma_max_3n_pb", "sigma_max_4n_hi_pb", "Estar_max_4n_MeV", "Elab_max_3n_MeV"):
        assert float(printed[0][name]) == rows[name][0]
        assert printed[1][name] == "" and math.isnan(rows[name][1])
    assert rows["status"][1] == "er_domain"


def test_scan_through_target_equals_command_line(cli):
    rows = hicap.scan(["48Ca+244Pu"], er="4n", backing="Ti:2um", target="PuO2:0.5mg/cm2", beam_current=0.7)
    out = cli("scan", "48Ca+244Pu", "--er", "--channels", "4n", "--backing", "Ti:2um", "--target",
              "PuO2:0.5mg/cm2", "--beam-current", "0.7")
    printed = next(csv.DictReader(io.StringIO(out)))
    for name in ("sigma_max_4n_pb", "Elab_max_4n_MeV", "Estar_max_4n_MeV", "events_max_4n_per_day"):
        assert float(printed[name]) == rows[name][0]
    with pytest.raises(ValueError):
        hicap.scan(["48Ca+244Pu"], er="4n", beam_current=1.0)
    # "@" is each reaction's target nuclide: PuO2 here (Pu's weight in the table of elements is 244).
    same = hicap.scan(["48Ca+244Pu"], er="4n", backing="Ti:2um", target="@O2:0.5mg/cm2", beam_current=0.7)
    for name in ("sigma_max_4n_pb", "Elab_max_4n_MeV", "events_max_4n_per_day"):
        assert same[name][0] == rows[name][0]
    with pytest.raises(hicap.InputError):
        hicap.scan(["48Ca+244Pu"], er="4n", backing="@:2um", target="@O2:0.5mg/cm2")


def test_optimum_of_a_channel_that_cannot_be_computed_is_nan(without_289fl):
    opt = hicap.er_optimise("48Ca+244Pu", table=without_289fl, channels="1n,2n", target="PuO2:0.5mg/cm2",
                            beam_current=1.0)
    assert opt["1n"]["sigma_pb"] > 0 and "missing" not in opt["1n"]
    assert opt["2n"]["missing"] == "289Fl"
    assert all(math.isnan(opt["2n"][k]) for k in ("elab_beam", "sigma_pb", "events_per_day"))


@pytest.mark.parametrize("target_loss", [0.0, 4.0])
def test_mass_spread_is_each_estimate_sets_run(target_loss, cli):
    """er(mass_spread=True): each channel at each Ecm under both estimate sets,
    equal to er with each built-in table at that Ecm (sharp and averaged), and
    the command line's columns."""
    r = hicap.er("48Ca+243Am", estar=[35.0, 40.0], channels="3n,4n", target_loss=target_loss,
                 mass_spread=True)
    s = r.estimate_sets
    for name in ("ame", "frdm"):
        one = hicap.er("48Ca+243Am", ecm=r.Ecm, channels="3n,4n", target_loss=target_loss,
                       table=hicap.Table.builtin(estimates=name))
        for x in ("3n", "4n"):
            assert np.array_equal(s[f"sigma_{x}_{name}_pb"], one.sigma_pb[x])
        assert np.array_equal(s[f"Estar_{name}_MeV"], one.Estar)
    f = json.loads(cli("er", "48Ca+243Am", "--estar", "35,40", "--channels", "3n,4n", "--mass-spread",
                       "--format", "json", "--target-loss", repr(target_loss)))
    ex = f["residues"]
    for k, v in s.items():
        assert ex[k] == list(v), k
    assert hicap.er("48Ca+243Am", estar=[35.0], channels="3n").estimate_sets is None
