"""EXFOR exchange files (.x4) read by read_measured, read_measured_sets and
compare with the keyword arguments that choose among their data, the same
numbers as the command line."""
import json
import math
import os
import subprocess

import numpy as np
import pytest

import hicap


@pytest.fixture()
def exfor(source_dir):
    return source_dir / "tests" / "data" / "exfor"


def test_read_and_compare_an_exfor_subentry(exfor):
    m = hicap.read_measured(exfor / "A0738002.x4")
    assert m.exfor_subentry == "A0738002"
    assert m.exfor_reaction == "(82-PB-208(8-O-16,FUS),,SIG)"
    assert m.exfor_text == "fig 2"
    assert m.reference == "Yeremin et al., NIM/B 126 (1997) 329"
    assert m.kind == "lab"
    assert list(m.upper_limit) == [True] + [False] * 6
    assert m.sigma[0] == 6.4e-6 and math.isnan(m.dsigma[0])
    assert m.dsigma[1] == 0.00022 * (27 / 100)
    assert m.systematic == [("ERR-DIG", 6.0, "percent")]
    assert any("upper limits (DATA-MAX)" in n for n in m.notes)

    c = hicap.compare(exfor / "D0639003.x4")
    exe = os.environ.get("HICAP_BIN")
    if not exe:
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    out = subprocess.run([exe, "compare", str(exfor / "D0639003.x4"), "--format", "json"],
                         check=True, capture_output=True, text=True).stdout
    pts = json.loads(out)["files"][0]["points"]
    assert list(c.ecm) == [p["Ecm_MeV"] for p in pts]
    assert list(c.sigma_model) == [p["sigma_model_mb"] for p in pts]


def test_exfor_options_and_several_sets(exfor, tmp_path):
    assert hicap.read_measured(exfor / "O0955002.x4", value="MISC1").sigma[0] == pytest.approx(9150.0)
    with pytest.raises(hicap.InputError, match=r"is an S-factor \(SFC\), not a cross section"):
        hicap.read_measured(exfor / "D0639003.x4", pointer=2)
    text = (exfor / "F1297002.x4").read_text()
    second = text[text.index("SUBENT        F1297002"):text.index("ENDENTRY")]
    second = second.replace("F1297002", "F1297003", 1).replace("82-PB-208", "92-U-238")
    path = tmp_path / "two.x4"
    path.write_text(text[:text.index("ENDENTRY")] + second + "ENDENTRY\n")
    sets = hicap.read_measured_sets(path)
    assert [s.exfor_subentry for s in sets] == ["F1297002", "F1297003"]
    assert [s.reaction.A2 for s in sets] == [208, 238]
    with pytest.raises(hicap.InputError, match="holds 2 data sets"):
        hicap.read_measured(path)
    one = hicap.read_measured(path, subentry="F1297003")
    assert one.reaction.A2 == 238
    np.testing.assert_array_equal(one.sigma, sets[1].sigma)


def test_fit_takes_an_exfor_file_as_the_command_line_does(exfor):
    path = exfor / "F1297002.x4"
    f = hicap.fit(path)
    exe = os.environ.get("HICAP_BIN")
    if not exe:
        pytest.fail("HICAP_BIN must name the hicap program (run under ctest)")
    out = json.loads(subprocess.run([exe, "fit", str(path), "--format", "json"],
                                    check=True, capture_output=True, text=True).stdout)
    assert f.points_used == out["points_used"] > 3
    assert f.values["VB"] == out["parameters"]["VB"]["value"]
    assert f.values["W"] == out["parameters"]["W"]["value"]
