#include <hicap/table.hpp>

#include "builder/builtin_data.hpp"
#include "table/data.hpp"

namespace hicap {

namespace {

const detail::BuiltinTableData& builtin_data(Estimates estimates) {
  return estimates == Estimates::Ame ? detail::kBuiltinAme : detail::kBuiltinFrdm;
}

}  // namespace

// A built-in table points at the data the build wrote: nothing is parsed,
// copied or hashed here, and only the pages a run reads are ever loaded.
NuclideTable NuclideTable::builtin_variant(Estimates estimates) {
  const detail::BuiltinTableData& b = builtin_data(estimates);
  auto d = std::make_shared<Data>();
  d->name = estimates == Estimates::Ame ? "built-in, AME2020 estimates" : "built-in";
  d->builtin = true;
  d->estimates = estimates;
  d->sha256 = b.sha256;
  d->records = {b.records, b.record_count};
  d->mass_sources = {b.mass_sources, b.record_count};
  d->deformation_sources = {b.deformation_sources, b.record_count};
  d->dense = {b.dense, static_cast<std::size_t>(kIndexA) * kIndexZ};
  d->odd = {b.odd, b.odd_count};
  d->grid = b.grid;
  return NuclideTable(std::move(d));
}

const NuclideTable& NuclideTable::builtin() {
  static const NuclideTable table = builtin_variant(Estimates::Frdm);
  return table;
}

const NuclideTable& NuclideTable::builtin(Estimates estimates) {
  if (estimates == Estimates::Frdm) return builtin();
  static const NuclideTable table = builtin_variant(Estimates::Ame);
  return table;
}

std::string_view builtin_table_text(Estimates estimates) {
  const detail::BuiltinTableData& b = builtin_data(estimates);
  return std::string_view(b.text, b.size);
}

}  // namespace hicap
