// The model core's numbers for one reaction, as hexadecimal floats, for the Python
// module's tests to match bit for bit.
//
//   hicap_py_reference TABLE|builtin REACTION LMAX [ECM...]
//
// Prints "barrier VB RB W Estar Delta_B Delta_tr S2n_avg Lambda_B",
// "energetics Q Q4n Q2n", then for every energy (the model's grid when none is
// given) "point Ecm sigma_cap band sigma_T mean_L" and "T T_0 ... T_lmax".
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <hicap/model.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

namespace {

void put(const char* tag, const std::vector<double>& v) {
  std::printf("%s", tag);
  for (double x : v) std::printf(" %a", x);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TABLE|builtin REACTION LMAX [ECM...]\n", argv[0]);
    return 2;
  }
  try {
    const std::string path = argv[1];
    const hicap::NuclideTable table =
        path == "builtin" ? hicap::NuclideTable::builtin() : hicap::NuclideTable::load(path);
    const hicap::Model m = hicap::evaluate(table, hicap::parse_reaction(argv[2]), hicap::Missing::as_zero);
    const int lmax = std::atoi(argv[3]);
    const hicap::Barrier& b = m.barrier;
    put("barrier", {b.VB, b.RB, b.W, b.Estar, b.Delta_B, b.Delta_tr, b.S2n_avg, b.Lambda_B});
    const hicap::Energetics& e = m.energetics;
    put("energetics", {e.Q, e.Q4n, e.Q2n});
    std::vector<double> energies;
    for (int i = 4; i < argc; ++i) energies.push_back(std::strtod(argv[i], nullptr));
    if (energies.empty()) energies = hicap::model_energies(m.excitation);
    std::vector<double> T(static_cast<std::size_t>(lmax) + 1);
    for (double Ecm : energies) {
      const hicap::Point p = hicap::evaluate_at(m.excitation, Ecm, lmax, T);
      put("point", {p.Ecm, p.sigma_cap, p.band, p.sigma_T, p.mean_L});
      put("T", T);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
