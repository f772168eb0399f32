"""Table.builtin(estimates=...): which source fills a nuclide without a measured
mass. 48Ca+243Am: the compound nucleus 291Mc has FRDM(2012) 178.36 MeV and the
AME2020 estimate 184.180 MeV, so Q moves from about -165.4 to about -171.2 MeV."""
import os
import subprocess

import numpy as np
import pytest

import hicap


def test_the_variants_of_the_builtin_table():
    frdm, ame = hicap.Table.builtin(), hicap.Table.builtin(estimates="ame")
    assert hicap.Table.builtin(estimates="frdm").sha256 == frdm.sha256
    assert (frdm.name, frdm.estimates) == ("built-in", "frdm")
    assert (ame.name, ame.estimates) == ("built-in, AME2020 estimates", "ame")
    assert ame.is_builtin and len(ame) == len(frdm)
    assert ame.sha256 != frdm.sha256
    assert ame.info()["estimates"] == "ame" and frdm.info()["estimates"] == "frdm"
    assert hicap.Table.from_text("48 20 -44.2 0 0\n").estimates is None
    mc_f, mc_a = frdm.find("291Mc"), ame.find("291Mc")
    assert mc_f.index == mc_a.index
    assert (mc_f.mass_excess, mc_f.mass_source_code) == (178.36, "T")
    assert (mc_a.mass_excess, mc_a.mass_source_code) == (184.18, "E")
    assert (mc_a.beta2, mc_a.beta4) == (mc_f.beta2, mc_f.beta4)
    # A measured mass is the same in both.
    assert ame.find("243Am").mass_excess == frdm.find("243Am").mass_excess


def test_q_of_48ca_243am_and_the_source_of_291mc():
    d = hicap.calc("48Ca+243Am", ecm=200)
    a = hicap.calc("48Ca+243Am", ecm=200, table=hicap.Table.builtin(estimates="ame"))
    assert d.energetics.Q == pytest.approx(-165.4099, abs=1e-4)
    assert a.energetics.Q == pytest.approx(-171.2299, abs=1e-4)
    cn_d, cn_a = d.nuclides[2], a.nuclides[2]
    assert cn_d[:2] == cn_a[:2] == ("compound nucleus", "291Mc")
    assert cn_d[4:] == (178.36, "FRDM(2012)")
    assert cn_a[4:] == (184.18, "AME2020 estimate")
    assert a.table == "built-in, AME2020 estimates"


def test_a_written_variant_reads_back_to_the_same_numbers(tmp_path):
    """`hicap table write --estimates ame` stores the variant's text: read back,
    it gives the numbers of Table.builtin(estimates='ame') to the bit."""
    path = tmp_path / "ame.txt"
    subprocess.run([os.environ["HICAP_BIN"], "table", "write", "--estimates", "ame", "-o",
                    str(path)], check=True)
    t = hicap.Table.load(str(path))
    ame = hicap.Table.builtin(estimates="ame")
    assert t.sha256 == ame.sha256
    for reaction in ("48Ca+243Am", "54Cr+243Am"):
        x, y = hicap.calc(reaction, table=t), hicap.calc(reaction, table=ame)
        assert x.energetics.Q == y.energetics.Q
        np.testing.assert_array_equal(x.sigma_cap, y.sigma_cap)
        np.testing.assert_array_equal(x.sigma_T, y.sigma_T)


@pytest.mark.parametrize("call", [
    lambda: hicap.Table.builtin(estimates="AME"),
    lambda: hicap.Table.builtin(estimates=""),
    lambda: hicap.validate(estimates="frdm2012"),
])
def test_a_bad_choice_is_an_input_error(call):
    with pytest.raises(hicap.InputError, match=r"^estimates: \".*\" is not frdm or ame$"):
        call()
    with pytest.raises(ValueError):
        call()


def test_validate_with_either_variant():
    """The same measured sets, compared with the model from the variant asked for:
    where an estimate enters (superheavy compound nuclei) the model moves."""
    d, a = hicap.validate(), hicap.validate(estimates="ame")
    assert [c.source for c in d] == [c.source for c in a] and len(d) > 0
    for x, y in zip(d, a):
        np.testing.assert_array_equal(x.ecm, y.ecm)
    assert any(not np.array_equal(x.sigma_model, y.sigma_model) for x, y in zip(d, a))
