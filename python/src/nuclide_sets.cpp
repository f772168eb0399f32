// hicap.expand_nuclides: the projectile and target sets of a scan.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include <hicap/nuclide_set.hpp>
#include <hicap/reaction.hpp>

namespace py = pybind11;
using namespace pybind11::literals;

// Registers expand_nuclides and _cross_reactions. Both expand their text against the given table
// and raise InputError for an item that is not valid.
void register_nuclide_sets(py::module_& m) {
  m.def(
      "expand_nuclides",
      [](const std::string& text, const hicap::NuclideTable& table) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        // One group per comma-separated item, each holding the nuclides that item expands to.
        for (const hicap::NuclideGroup& g : hicap::expand_nuclides(table, text, "nuclides")) {
          std::vector<std::string> labels;
          // Each nuclide is turned into its text label from A and Z.
          for (const hicap::NuclideId& n : g.nuclides) labels.push_back(hicap::nuclide_label(n.A, n.Z));
          // The item's own text is kept beside its labels, in the order the items were given.
          out.emplace_back(g.item, std::move(labels));
        }
        return out;
      },
      "text"_a, "table"_a,
      "What a list of nuclides stands for, as [(item, [nuclide, ...]), ...]: '48Ca',\n"
      "'Ca:40-48' (by mass number), 'Ca' (every isotope with a measured AME2020 mass in\n"
      "the table), 'Z:96-98' (every measured isotope of those elements), comma-separated.\n"
      "Raises InputError for an item that is not one.");
  m.def(
      "_cross_reactions",
      [](const std::string& projectiles, const std::string& targets, const hicap::NuclideTable& table) {
        std::vector<std::string> out;
        // Both lists are expanded against the same table before cross_reactions pairs them. The
        // last argument is the label used in its error message.
        for (const hicap::Reaction& r :
             hicap::cross_reactions(hicap::expand_nuclides(table, projectiles, "nuclides"),
                                    hicap::expand_nuclides(table, targets, "nuclides"), "projectiles, targets")) {
          out.push_back(hicap::reaction_label(r));
        }
        return out;
      },
      "projectiles"_a, "targets"_a, "table"_a,
      "Every projectile on every target as reactions \"48Ca+208Pb\" (for scan); more than\n"
      "ten million raise InputError before any is formed.");
}
