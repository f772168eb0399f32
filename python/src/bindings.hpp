// The binding files of the module hicap._core, each registering its part of
// the module from the module's definition.
#pragma once

#include <pybind11/pybind11.h>

namespace hicap_python {

void register_reaction(pybind11::module_& m);     // reaction.cpp: Reaction, parse_reaction
void register_table(pybind11::module_& m);        // table.cpp: Table, Nuclide
void register_calculation(pybind11::module_& m);  // calculation.cpp: calc, Calculation, Barrier, Energetics
void register_scan(pybind11::module_& m);         // scan.cpp: scan
void register_measured(pybind11::module_& m);     // measured.cpp: Measured, reading measured data
void register_comparison(pybind11::module_& m);   // comparison.cpp: Comparison, compare, validate
// hicap.fit's core (_fit, the class Fit, FitError) and capture over parameter sets.
void register_fit(pybind11::module_& m);
void register_er(pybind11::module_& m);           // er.cpp: er, Residues
void register_stopping(pybind11::module_& m);     // stopping.cpp: stopping tables

}  // namespace hicap_python

// capture, band_factor, transmission, barrier_distribution_at (parameters.cpp)
void register_parameter_functions(pybind11::module_& m);
// expand_nuclides (nuclide_sets.cpp)
void register_nuclide_sets(pybind11::module_& m);
