#include <hicap/table.hpp>

#include "builder/builtin_data.hpp"
#include "table/data.hpp"

namespace hicap {

const NuclideTable& NuclideTable::builtin() {
  static const NuclideTable table = [] {
    auto d = parse_table(builtin_table_text(), "built-in");
    d->builtin = true;
    d->mass_sources = detail::kBuiltinMassSources;
    d->deformation_sources = detail::kBuiltinDeformationSources;
    return NuclideTable(std::move(d));
  }();
  return table;
}

std::string_view builtin_table_text() {
  return std::string_view(detail::kBuiltinText, detail::kBuiltinSize);
}

}  // namespace hicap
