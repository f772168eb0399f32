#include <hicap/table.hpp>

#include "builder/builtin_data.hpp"
#include "table/data.hpp"

namespace hicap {

// The built-in table points at the data the build wrote: nothing is parsed,
// copied or hashed here, and only the pages a run reads are ever loaded.
const NuclideTable& NuclideTable::builtin() {
  static const NuclideTable table = [] {
    auto d = std::make_shared<Data>();
    d->name = "built-in";
    d->builtin = true;
    d->sha256 = detail::kBuiltinSha256;
    d->records = {detail::kBuiltinRecords, detail::kBuiltinRecordCount};
    d->mass_sources = {detail::kBuiltinMassSources, detail::kBuiltinRecordCount};
    d->deformation_sources = {detail::kBuiltinDeformationSources, detail::kBuiltinRecordCount};
    d->dense = {detail::kBuiltinDense, static_cast<std::size_t>(kIndexA) * kIndexZ};
    d->odd = {detail::kBuiltinOdd, detail::kBuiltinOddCount};
    d->grid = &detail::kBuiltinGrid;
    return NuclideTable(std::move(d));
  }();
  return table;
}

std::string_view builtin_table_text() {
  return std::string_view(detail::kBuiltinText, detail::kBuiltinSize);
}

}  // namespace hicap
