// Stopping powers of ions in matter, the energy an ion loses in a layer and
// the spread it gains there.
//
// The electronic stopping of a fast, nearly bare ion (Z1 v0/v <= 1) is
// Bethe's with the relativistic terms, shell corrections from an
// independent-shell picture of the target atom and Bloch's correction for its
// charge Z1; that of an ion carrying electrons (Z1 v0/v >= 2) is the proton's
// at the same velocity times the square of the ion's effective charge
// (Ziegler, Biersack and Littmark 1985 with the Brandt-Kitagawa screening);
// a smooth blend between; compounds by Bragg's additivity, their atoms with
// ICRU 37's mean excitation energies of atoms bound in compounds. Nuclear
// stopping: the ZBL universal one. Energies are
// laboratory kinetic energies (MeV); stopping powers in MeV/(mg/cm2). See
// docs/model.md for the formulas, their sources and their accuracy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hicap {

// The moving ion: charge and mass number; its mass in u is taken as A.
struct Ion {
  int Z = 0, A = 0;
};

// "48Ca", "ca48", "48 20": as parse_nuclide reads nuclides. Throws InputError
// for text that is not a nuclide or an element beyond the stopping tables
// (Z > 98).
Ion parse_ion(std::string_view text);

// One element of a material: charge number, atoms per formula unit, and the
// atomic mass (u): the standard atomic weight, or the mass number of a nuclide
// typed as such ("244Pu").
struct MaterialPart {
  int Z = 0;
  double atoms = 0.0;
  double mass_u = 0.0;
};

struct Material {
  std::string formula;  // as typed
  std::vector<MaterialPart> parts;
  double density_g_cm3 = 0.0;  // 0 when unknown (a compound without a given density)
  double mass_u() const;       // mass of one formula unit (u)
};

// A chemical formula: element symbols written as chemists do (a capital, then
// a small letter: "Co" is cobalt, "CO" carbon and oxygen), each followed by an
// optional count ("PuO2", "Cm2O3", "CH2", "UF4", "TiH1.7"); a mass number at
// the start names a nuclide of the first element ("244PuO2", "244Pu"), which
// then has that mass. A single element gets its density from the built-in
// table. Throws InputError for a formula that does not parse or an unknown
// element.
Material parse_material(std::string_view text);

// A layer as typed: "Au:0.5mg/cm2", "Ti:2um", "PuO2:0.45mg/cm2:11.5g/cm3".
// Thickness units: mg/cm2, ug/cm2, g/cm2, um, nm, mm (a length needs a
// density: the element's, or the one given). Density unit g/cm3.
struct LayerSpec {
  Material material;
  double thickness_mg_cm2 = 0.0;  // 0 when no thickness was given
  // A target layer written for every reaction: "@O2:0.5mg/cm2", "@" standing
  // for each reaction's target nuclide (parse_target_layer). The text as
  // typed; empty for a layer of its own material. Such a layer is only used
  // once made a reaction's (stack_for in target.hpp).
  std::string any_target;
};
// Throws InputError for a bad material, a thickness that is not a positive
// number below 1 g/cm2 (areal) or 1 mm (length), an unknown unit, a length
// without a density, a density that is not positive and below 30 g/cm3.
// thickness_required: a missing thickness is an error too.
LayerSpec parse_layer(std::string_view text, bool thickness_required);

// Stopping powers in MeV/(mg/cm2).
struct Stopping {
  double electronic = 0.0;
  double nuclear = 0.0;
  double total() const { return electronic + nuclear; }
};

// The stopping of ion at laboratory kinetic energy elab_mev (> 0) in material.
Stopping stopping_power(const Ion& ion, const Material& material, double elab_mev);

// The heavy-ion effective charge fraction (0..1] used for the electronic
// stopping at a kinetic energy per nucleon (MeV/u).
double effective_charge_fraction(int z_ion, double mev_per_u);

// An ion that has gone through a layer: its mean energy on leaving, the mean
// loss, and the standard deviation of its energy on leaving (the spread it
// came with carried through the layer, and the straggling gained in it).
struct Passage {
  double e_in = 0.0;
  double e_out = 0.0;
  double loss = 0.0;
  double sd_out = 0.0;       // MeV, energy spread leaving
  double straggling = 0.0;   // MeV, the spread the layer alone adds (zero spread in)
};

// Integrates dE/d(rho x) = -S(E) through the layer (adaptive Runge-Kutta, relative
// accuracy far below 1e-8) and the variance with Bohr's straggling (with the
// ion's effective charge) and the spreading by the slope of S. sd_in: the
// spread of the energy entering (MeV). Throws InputError when the ion stops
// inside the layer (its energy falls below 10 keV per nucleon) or elab is not
// positive.
Passage pass_layer(const Ion& ion, const LayerSpec& layer, double elab_mev, double sd_in = 0.0);

// Through several layers in order; the last Passage is what leaves the stack.
std::vector<Passage> pass_layers(const Ion& ion, const std::vector<LayerSpec>& layers,
                                 double elab_mev, double sd_in = 0.0);

// One row of a stopping table: the ion's energy, its stopping, the linear
// stopping where the material's density is known, and, for a layer with a
// thickness, the passage through it.
struct StoppingRow {
  double elab = 0.0;       // MeV (laboratory)
  double mev_per_u = 0.0;  // elab / A
  Stopping s;
  double kev_um = 0.0;     // total stopping in keV/um; NaN without a density
  Passage passage;         // zeros without a thickness
};

// The energies a stopping table takes when none are given: 2, 3, ..., 10 MeV/u.
std::vector<double> default_stopping_mev_per_u();

// The table for laboratory energies elabs (MeV). Throws InputError for an
// energy that is not positive, and as pass_layer does for a layer the ion
// stops in.
std::vector<StoppingRow> stopping_table(const Ion& ion, const LayerSpec& layer,
                                        const std::vector<double>& elabs);

// The name of the stopping formulation and its references, for reports.
std::string stopping_model_name();
std::vector<std::string> stopping_references();

}  // namespace hicap
