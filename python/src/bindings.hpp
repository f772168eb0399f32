// The binding files of the module hicap._core, each registering its part of
// the module from the module's definition.
#pragma once

#include <pybind11/pybind11.h>

namespace hicap_python {

// hicap.fit's core (_fit, the class Fit, FitError) and capture over parameter sets.
void register_fit(pybind11::module_& m);

}  // namespace hicap_python
