// FRDM(2012)'s ground-state microscopic energies, compiled in from
// data/frdm2012_masses.csv (the nuclides with Z >= 80: every compound nucleus
// and residue of the residue model).
#pragma once

#include <span>

namespace hicap::detail {

struct ShellEntry {
  int Z, A;
  double E_mic;  // MeV
};
// Sorted by Z, then A.
std::span<const ShellEntry> frdm_shell_table();

}  // namespace hicap::detail
