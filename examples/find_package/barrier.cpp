// VB, RB and W of a reaction from a table, through the installed hicap library.
#include <cstdio>

#include <hicap/model.hpp>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  try {
    const hicap::NuclideTable table =
        argc > 2 ? hicap::NuclideTable::load(argv[2]) : hicap::NuclideTable::builtin();
    const hicap::Model m = hicap::evaluate(table, hicap::parse_reaction(argv[1]));
    std::printf("VB = %.3f MeV  RB = %.3f fm  W = %.3f MeV\n", m.barrier.VB, m.barrier.RB, m.barrier.W);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
