// Stopping powers against reference tables, energy loss through layers against
// independent integrations, straggling against Bohr's formula, and the reading
// of ions, formulas and layers with their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/stopping.hpp>

namespace {

using hicap::Ion;
using hicap::LayerSpec;

// Electronic stopping (MeV/(mg/cm2)) of ions in elements and polyethylene from
// ICRU Report 73 and from SRIM-2013 tables, as collected in the shared
// stopping data (train.csv, rows of kind "table" and "code-output"; ids kept).
struct Reference {
  const char* id;
  int z, a;
  double mev_per_u;
  const char* target;
  double value;
};
constexpr Reference kReferences[] = {
    {"SP001", 18, 40, 2.0, "C", 23.16},      {"SP004", 18, 40, 2.0, "Al", 18.26},
    {"SP007", 18, 40, 2.0, "Ti", 15.07},     {"SP010", 18, 40, 2.0, "Ni", 14.22},
    {"SP013", 18, 40, 2.0, "Ag", 11.02},     {"SP016", 18, 40, 2.0, "Au", 7.241},
    {"SP019", 18, 40, 2.0, "Pb", 6.999},     {"SP022", 18, 40, 2.0, "U", 6.451},
    {"SP025", 10, 20, 5.0, "C", 6.529},      {"SP027", 10, 20, 5.0, "Ti", 4.58},
    {"SP030", 10, 20, 5.0, "Pt", 2.432},     {"SP033", 10, 20, 5.0, "U", 2.097},
    {"SP034", 10, 20, 2.5, "Ti", 6.23},      {"SP040", 12, 24, 5.0, "Au", 3.343},
    {"SP042", 12, 24, 4.0, "Al", 8.178},     {"SP043", 14, 28, 5.0, "Ti", 8.071},
    {"SP045", 14, 28, 5.0, "U", 3.707},      {"SP052", 26, 56, 8.0, "Ti", 18.7},
    {"SP054", 10, 22, 2.5, "Ti", 6.107},     {"SP057", 10, 22, 5.0, "Ag", 3.282},
    {"SP058", 10, 22, 5.0, "Pt", 2.407},     {"SP061", 10, 22, 8.1818, "Pb", 1.871},
    {"SP063", 10, 22, 5.0, "CH2", 7.047},    {"SP066", 28, 58, 5.1724, "Ni", 21.36},
    {"SP070", 28, 70, 5.0, "Pb", 12.28},     {"SP073", 32, 66, 4.9242, "Pt", 14.77},
    {"SP076", 36, 82, 7.9268, "Au", 16.54},  {"SP077", 25, 62, 4.8387, "Ag", 13.87},
    {"SP081", 20, 49, 2.4512, "CH2", 29.61}, {"SP085", 28, 64, 5.0781, "CH2", 35.22},
};

TEST(Stopping, AgreesWithTheReferenceTables) {
  // The tables agree with each other to about 4 % on average and 7 % at worst.
  // The model is held to 6.5 % on every element and to 3.0 % on average over all
  // rows. Polyethylene (three SRIM rows) is held to 13 %: SRIM gives the
  // hydrogen in it a far smaller share than Bethe's theory gives hydrogen with
  // the I-value of bound hydrogen (see docs/model.md), so those rows are where
  // the model is weakest.
  double sum_abs = 0.0, worst = 0.0;
  for (const Reference& r : kReferences) {
    const Ion ion{r.z, r.a};
    const double se = hicap::stopping_power(ion, hicap::parse_material(r.target), r.mev_per_u * r.a)
                          .electronic;
    const double dev = se / r.value - 1.0;
    std::printf("%s Z=%d %-4s %7.4f MeV/u  ref %7.4f  model %7.4f  %+6.1f %%\n", r.id, r.z, r.target,
                r.mev_per_u, r.value, se, 100.0 * dev);
    const bool polyethylene = std::string(r.target) == "CH2";
    EXPECT_LE(std::fabs(dev), polyethylene ? 0.13 : 0.065) << r.id;
    sum_abs += std::fabs(dev);
    worst = std::max(worst, std::fabs(dev));
  }
  const double mean_abs = sum_abs / static_cast<double>(std::size(kReferences));
  std::printf("mean |deviation| %.2f %%, largest %.2f %%\n", 100.0 * mean_abs, 100.0 * worst);
  EXPECT_LE(mean_abs, 0.030);
}

TEST(Stopping, IsSmoothAcrossTheChargeRegimes) {
  // Between Bloch's parameter Z1 v0/v = 1 and 2 the stopping passes from the
  // bare ion's to the effective-charge scaling: no step and no kink large
  // enough to show in steps of 0.5 % in energy (the logarithmic slope stays
  // below 3 and changes by less than 1e-3 from step to step), for light to
  // heavy ions in light and heavy targets from 0.5 to 40 MeV/u.
  for (const char* ion_text : {"20Ne", "40Ar", "56Fe", "84Kr", "238U"}) {
    const Ion ion = hicap::parse_ion(ion_text);
    for (const char* target : {"C", "Au", "PuO2"}) {
      const hicap::Material m = hicap::parse_material(target);
      double last = 0.0, last_step = 0.0;
      for (double u = 0.5; u < 40.0; u *= 1.005) {
        const double s = hicap::stopping_power(ion, m, u * ion.A).electronic;
        ASSERT_GT(s, 0.0) << ion_text << " " << target << " " << u;
        if (last > 0.0) {
          const double step = std::log(s / last);
          EXPECT_LT(std::fabs(step), 0.015) << ion_text << " in " << target << " at " << u << " MeV/u";
          if (last_step != 0.0) {
            EXPECT_LT(std::fabs(step - last_step), 1e-3) << ion_text << " in " << target << " at " << u;
          }
          last_step = step;
        }
        last = s;
      }
    }
  }
}

TEST(Stopping, AFastLightIonIsABareChargeWithBlochsCorrection) {
  // Where Z1 v0/v < 1 the electronic stopping is Bethe-Bloch for the bare
  // charge: below the proton's times Z1^2 by Bloch's term, which for y = Z1
  // v0/v is -y^2 sum 1/(n (n^2 + y^2)) in the stopping number; at equal
  // velocity the ratio to Z1^2 times the proton's stopping follows from the
  // proton's stopping number L_p alone.
  const hicap::Material c = hicap::parse_material("C");
  const double u = 20.0;  // MeV/u: y = 0.35 for neon
  const double sp = hicap::stopping_power({1, 1}, c, u * 1.0).electronic;
  const double sne = hicap::stopping_power({10, 20}, c, u * 20.0).electronic;
  const double gamma = 1.0 + u / 931.49410242, beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double k = 0.307075 * 6.0 / 12.011 / beta2 * 1e-3;  // MeV/(mg/cm2) per unit L
  const auto bloch = [](double y) {
    double sum = 0.0;
    for (int n = 1; n <= 100000; ++n) sum += 1.0 / (n * (n * static_cast<double>(n) + y * y));
    return -y * y * sum;
  };
  const double y1 = 1.0 / (137.035999084 * std::sqrt(beta2)), y10 = 10.0 * y1;
  const double lp = sp / k;
  EXPECT_NEAR(sne / (100.0 * k), lp - bloch(y1) + bloch(y10), 1e-4 * lp);
}

TEST(Stopping, NuclearStoppingIsTheSmallShareSrimGives) {
  // SRIM-2013 nuclear columns of the same tables (MeV/(mg/cm2)); the ZBL
  // universal stopping is what SRIM uses, so they agree closely.
  struct Case {
    int z, a;
    double mev;
    const char* target;
    double sn;
  };
  const Case cases[] = {{10, 22, 55.0, "Ti", 0.00488},  {10, 22, 110.0, "Ag", 0.002249},
                        {28, 58, 300.0, "Ni", 0.02043}, {36, 82, 650.0, "Au", 0.01453}};
  for (const Case& c : cases) {
    const double sn = hicap::stopping_power({c.z, c.a}, hicap::parse_material(c.target), c.mev).nuclear;
    EXPECT_NEAR(sn / c.sn, 1.0, 0.06) << c.target << " " << c.mev;
  }
}

TEST(Stopping, CompoundsAddTheirAtomsAndNuclidesUseTheirMass) {
  const Ion ca{20, 48};
  const double e = 245.0;
  const auto s = [&](const char* f) { return hicap::stopping_power(ca, hicap::parse_material(f), e); };
  // Per molecule: S(TiAl3) M(TiAl3) = S(Ti) M(Ti) + 3 S(Al) M(Al) (neither
  // element has a bound-atom I-value of its own, so each stops as the element).
  const double m_ti = hicap::parse_material("Ti").mass_u(), m_al = hicap::parse_material("Al").mass_u();
  const double ti_al3 = s("TiAl3").total() * (m_ti + 3 * m_al);
  EXPECT_NEAR(ti_al3 / (s("Ti").total() * m_ti + 3 * s("Al").total() * m_al), 1.0, 1e-12);
  // Oxygen bound in PuO2 has the higher I of ICRU 37 (106 eV, the gas 95 eV):
  // the oxide stops less than plutonium and free oxygen atoms added.
  const double m_pu = hicap::parse_material("Pu").mass_u(), m_o = hicap::parse_material("O").mass_u();
  const double pu_o2 = s("PuO2").total() * (m_pu + 2 * m_o);
  const double free_atoms = s("Pu").total() * m_pu + 2 * s("O").total() * m_o;
  EXPECT_LT(pu_o2 / free_atoms, 1.0 - 1e-3);
  EXPECT_GT(pu_o2 / free_atoms, 0.98);
  // The same atoms written differently stop the same.
  EXPECT_NEAR(s("Cm2O3").electronic / s("O3Cm2").electronic, 1.0, 1e-12);
  EXPECT_NEAR(s("CH2").electronic / s("C2H4").electronic, 1.0, 1e-12);
  // 239Pu has the electrons of natural (244) plutonium in less mass: per
  // mg/cm2 it stops 244/239 times more.
  const double ratio = s("239Pu").electronic / s("Pu").electronic;
  EXPECT_NEAR(ratio, 244.0 / 239.0, 1e-12);
  EXPECT_NEAR(hicap::parse_material("239Pu").density_g_cm3, 19.84 * 239.0 / 244.0, 1e-12);
}

TEST(Stopping, FastProtonsSeeTheCompoundsMeanExcitationEnergy) {
  // At 200 MeV the shell corrections and Bloch's term of light atoms are below
  // 1e-3 of the stopping number, and the model has no density effect: a
  // proton's stopping in a compound of light atoms is Bethe's, K (Z/A) /
  // beta^2 [ln(2 m c^2 beta^2 gamma^2 / I) - beta^2], with I from ICRU 37's
  // additivity rule over the atoms' bound I-values, ln I = sum n_i Z_i ln I_i /
  // sum n_i Z_i (H 19.2, C 81, N 82, O 106, F 112 eV; Ti 233 eV as the
  // element). With the free atoms' values (C 78, O 95, F 115 eV) H2O would stop
  // 1.0 % more, CH2 0.3 % more, C2H3N 0.2 % more and CF2 0.14 % less.
  struct Case {
    const char* formula;
    double bound_i_ev;
  };
  const auto bragg_i = [](std::vector<std::pair<double, double>> electrons_and_i) {
    double num = 0.0, den = 0.0;
    for (const auto& [n, i] : electrons_and_i) num += n * std::log(i), den += n;
    return std::exp(num / den);
  };
  const Case cases[] = {
      {"H2O", bragg_i({{2.0, 19.2}, {8.0, 106.0}})},    // 75.3 eV (ICRU 37 adopts 75)
      {"CH2", bragg_i({{6.0, 81.0}, {2.0, 19.2}})},     // 56.5 eV (ICRU 49: 57.4)
      {"TiH2", bragg_i({{22.0, 233.0}, {2.0, 19.2}})},
      {"CF2", bragg_i({{6.0, 81.0}, {18.0, 112.0}})},
      {"C2H3N", bragg_i({{12.0, 81.0}, {3.0, 19.2}, {7.0, 82.0}})},
  };
  const double t = 200.0, gamma = 1.0 + t / 931.49410242;  // the ion's mass as A u
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  for (const Case& c : cases) {
    const hicap::Material m = hicap::parse_material(c.formula);
    double z = 0.0;
    for (const hicap::MaterialPart& p : m.parts) z += p.atoms * p.Z;
    const double bethe = 0.307075 * z / m.mass_u() / beta2 *
                         (std::log(2.0 * 0.51099895e6 * beta2 * gamma * gamma / c.bound_i_ev) - beta2) * 1e-3;
    const double s = hicap::stopping_power({1, 1}, m, t).electronic;
    std::printf("%-6s I %.2f eV: model / Bethe %.5f\n", c.formula, c.bound_i_ev, s / bethe);
    EXPECT_NEAR(s / bethe, 1.0, 5e-4) << c.formula << " I = " << c.bound_i_ev;
  }
}

TEST(Stopping, EffectiveChargeRisesToTheBareCharge) {
  for (int z : {6, 20, 36, 92}) {
    double last = 0.0;
    for (double e : {0.05, 0.5, 2.0, 5.0, 20.0, 100.0, 1000.0}) {
      const double zeta = hicap::effective_charge_fraction(z, e);
      EXPECT_GT(zeta, last) << z << " " << e;
      EXPECT_LE(zeta, 1.0);
      last = zeta;
    }
    EXPECT_GT(last, 0.99) << z;
  }
}

// The energy leaving a layer found independently: the thickness an ion
// crosses between E_out and E_in is the integral of dE/S(E) (Simpson's rule,
// many points), solved for E_out by bisection.
double exit_energy_by_range(const Ion& ion, const hicap::Material& m, double e_in, double thickness) {
  const auto path = [&](double e_out) {
    const int n = 4000;
    const double h = (e_in - e_out) / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      sum += w / hicap::stopping_power(ion, m, e_out + i * h).total();
    }
    return sum * h / 3.0;
  };
  double lo = 1e-3 * e_in, hi = e_in;  // path(lo) > thickness > path(hi) = 0
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (path(mid) > thickness ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(Layer, ThickLayersAgreeWithAnIndependentIntegration) {
  struct Case {
    const char* ion;
    const char* layer;
    double e_in;
  };
  const Case cases[] = {
      {"48Ca", "Ti:2um", 245.0},           // a backing
      {"48Ca", "PuO2:0.5mg/cm2", 240.0},   // a target
      {"48Ca", "Au:20mg/cm2", 245.0},      // loses most of its energy
      {"22Ne", "Al:10mg/cm2", 150.0},
      {"86Kr", "CH2:2mg/cm2", 400.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ion) + " " + c.layer);
    const Ion ion = hicap::parse_ion(c.ion);
    const LayerSpec layer = hicap::parse_layer(c.layer, true);
    const hicap::Passage p = hicap::pass_layer(ion, layer, c.e_in);
    const double e_out = exit_energy_by_range(ion, layer.material, c.e_in, layer.thickness_mg_cm2);
    EXPECT_LE(std::fabs(p.e_out - e_out), 1e-6 * p.loss) << p.e_out << " vs " << e_out;
    EXPECT_GT(p.loss, 0.01 * c.e_in);  // thick enough for the curvature of S to matter
    EXPECT_DOUBLE_EQ(p.loss, c.e_in - p.e_out);
  }
}

TEST(Layer, ThinLayerLosesStoppingTimesThickness) {
  struct Case {
    const char* ion;
    const char* material;
    double e_in, thickness;
  };
  const Case cases[] = {{"48Ca", "Au", 245.0, 1e-3}, {"48Ca", "PuO2", 235.0, 2e-3},
                        {"22Ne", "C", 110.0, 1e-3},  {"238U", "Ti", 1400.0, 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ion) + " " + c.material);
    const Ion ion = hicap::parse_ion(c.ion);
    LayerSpec layer{hicap::parse_material(c.material), c.thickness, {}};
    const hicap::Passage p = hicap::pass_layer(ion, layer, c.e_in);
    const double s = hicap::stopping_power(ion, layer.material, c.e_in).total();
    EXPECT_NEAR(p.loss / (s * c.thickness), 1.0, 1e-4);
  }
}

TEST(Layer, ThinLayerStragglingIsBohrsAndAddsToTheBeamSpreadInQuadrature) {
  // Bohr: Omega^2 = 4 pi e^4 (zeta Z1)^2 Z2 N t, with e^2 = 1.439964 MeV fm.
  const Ion ion{20, 48};
  const double e = 245.0, t = 0.01;  // mg/cm2 of gold
  LayerSpec layer{hicap::parse_material("Au"), t, {}};
  const double zeta = hicap::effective_charge_fraction(20, e / 48.0);
  const double e2 = 1.439964e-13;  // MeV cm
  const double atoms = t * 1e-3 * 6.02214076e23 / 196.97;
  const double omega = std::sqrt(4.0 * M_PI * e2 * e2 * std::pow(zeta * 20.0, 2) * 79.0 * atoms);
  const hicap::Passage p = hicap::pass_layer(ion, layer, e, 0.5);
  EXPECT_NEAR(p.straggling / omega, 1.0, 2e-3);
  EXPECT_NEAR(p.sd_out, std::hypot(0.5, omega), 1e-3 * p.sd_out);
}

TEST(Layer, LayersInSequenceAreOneAfterTheOther) {
  const Ion ion{20, 48};
  const std::vector<LayerSpec> stack = {hicap::parse_layer("Ti:2um", true),
                                        hicap::parse_layer("PuO2:0.5mg/cm2:11.5g/cm3", true)};
  const auto ps = hicap::pass_layers(ion, stack, 245.0, 0.3);
  ASSERT_EQ(ps.size(), 2u);
  const hicap::Passage second = hicap::pass_layer(ion, stack[1], ps[0].e_out, ps[0].sd_out);
  EXPECT_EQ(ps[1].e_out, second.e_out);
  EXPECT_EQ(ps[1].sd_out, second.sd_out);
}

TEST(Parse, LayersGiveTheirArealDensity) {
  struct Case {
    const char* text;
    double mg_cm2, density;
  };
  const Case cases[] = {
      {"Au:0.5mg/cm2", 0.5, 19.32},
      {"Au:500ug/cm2", 0.5, 19.32},
      {"Ti:2um", 2e-4 * 4.54 * 1e3, 4.54},
      {"PuO2:0.45mg/cm2:11.5g/cm3", 0.45, 11.5},
      {"PuO2:1um:11.5g/cm3", 1e-4 * 11.5 * 1e3, 11.5},
      {" C : 15ug/cm2 ", 0.015, 2.26},
      {"UF4", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const LayerSpec l = hicap::parse_layer(c.text, false);
    EXPECT_NEAR(l.thickness_mg_cm2, c.mg_cm2, 1e-12 * (1 + c.mg_cm2)) << c.text;
    EXPECT_NEAR(l.material.density_g_cm3, c.density, 1e-12) << c.text;
  }
  const hicap::Material m = hicap::parse_material("Cm2O3");
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.parts[0].Z, 96);
  EXPECT_EQ(m.parts[0].atoms, 2.0);
  EXPECT_EQ(m.parts[1].Z, 8);
  EXPECT_EQ(m.parts[1].atoms, 3.0);
  const hicap::Material th = hicap::parse_material("TiH1.7");
  EXPECT_NEAR(th.mass_u(), 47.867 + 1.7 * 1.008, 1e-9);
}

TEST(Parse, BadInputSaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case layers[] = {
      {"Xx:1mg/cm2", "unknown element \"Xx\""},
      {"Pu02:1mg/cm2", "starts with a zero"},
      {"Pu0:1mg/cm2", "not a positive number"},
      {"PuO2(:1mg/cm2", "unexpected \"(\""},
      {"puo2:1mg/cm2", "start with a capital"},
      {"", "it is empty"},
      {"Es:1mg/cm2", ""},  // Es (99) is not in the tables
      {"Au:-1mg/cm2", "must be positive"},
      {"Au:0mg/cm2", "must be positive"},
      {"Au:2000mg/cm2", "above 1 g/cm2"},
      {"Au:5cm", "unknown thickness unit \"cm\""},
      {"Au:1parsec", "unknown thickness unit"},
      {"Au:mg/cm2", "is not a number"},
      {"PuO2:2um", "needs a density"},
      {"Au:1mg/cm2:19kg/m3", "unknown density unit"},
      {"Au:1mg/cm2:-3g/cm3", "is not a number"},
      {"Au:1mg/cm2:0g/cm3", "must be positive"},
      {"Au:1mg/cm2:1g/cm3:2", "expected MATERIAL"},
      {"Au", "needs a thickness"},
      {"2O:1mg/cm2", "smaller than Z"},
  };
  for (const Case& c : layers) {
    try {
      (void)hicap::parse_layer(c.text, true);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const hicap::InputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << c.text << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
  EXPECT_THROW((void)hicap::parse_ion("48Xx"), hicap::InputError);
  EXPECT_THROW((void)hicap::parse_ion("300Ds"), hicap::InputError);  // beyond the tables
}

TEST(Layer, AnIonThatStopsInsideIsAnInputError) {
  const Ion ion{20, 48};
  const LayerSpec thick = hicap::parse_layer("Au:50mg/cm2", true);
  try {
    (void)hicap::pass_layer(ion, thick, 245.0);
    ADD_FAILURE() << "a 245 MeV 48Ca went through 50 mg/cm2 of gold";
  } catch (const hicap::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("stops inside the layer of 50 mg/cm2 of Au"), std::string::npos) << e.what();
  }
  EXPECT_THROW((void)hicap::pass_layer(ion, hicap::parse_layer("Au:1mg/cm2", true), -5.0),
               hicap::InputError);
}

}  // namespace
