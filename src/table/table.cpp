#include <hicap/table.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <hicap/error.hpp>

#include "detail/freeform.hpp"
#include "detail/grid.hpp"
#include "table/data.hpp"
#include "text/lines.hpp"
#include "text/sha256.hpp"

namespace hicap {

using namespace detail;

namespace {

// Line and column (1-based, in bytes) of position p of the text.
void locate(std::string_view text, const char* p, std::size_t& line, std::size_t& column) {
  const std::size_t off = static_cast<std::size_t>(p - text.data());
  line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < off; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  column = off - start + 1;
}

bool only_blank(const char* b, const char* e) {
  for (; b != e; ++b) {
    if (*b != ' ' && *b != '\t' && *b != '\r' && *b != '\n') return false;
  }
  return true;
}

[[noreturn]] void reject(std::string_view text, const std::string& name, const char* at, int err) {
  std::size_t line, column;
  locate(text, at, line, column);
  const char* end = at;
  const char* stop = text.data() + text.size();
  while (end != stop && !ends_value(*end) && *end != '\n' && *end != '\r') ++end;
  const std::string value(at, end);
  const std::string reason = err == kSyntax
                                 ? "\"" + value + "\" is not a number"
                                 : "\"" + value + "\" is not a valid number, or is beyond +-1.8e308";
  throw InputError(name, line, column, reason);
}

}  // namespace

std::shared_ptr<NuclideTable::Data> parse_table(std::string_view text, std::string name) {
  auto d = std::make_shared<NuclideTable::Data>();
  d->name = std::move(name);
  std::vector<Nuclide>& records = d->own_records;
  std::vector<int32_t>& dense = d->own_dense;
  d->own_grid = std::make_unique<Grid>();  // zero: nothing known
  Grid& grid = *d->own_grid;
  dense.assign(static_cast<std::size_t>(kIndexA) * kIndexZ, -1);
  // The reader needs a terminator behind the last record; a string has one.
  const std::string owned(text);
  const char* base = owned.c_str();
  MemoryRecords src{base, owned.size(), 0};
  double rec[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  records.reserve(owned.size() / 24 + 1);
  while (src.pos < src.size && !only_blank(base + src.pos, base + src.size)) {
    const std::size_t start = src.pos;
    double vals[kMaxTargets];
    unsigned mask = 0;
    const char* bad = nullptr;
    const int err = parse_statement(src, 5, vals, mask, &bad);
    if (err == kEndOfFile) {
      std::size_t line, column;
      const char* b = base + start;
      while (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n') ++b;
      locate(owned, b, line, column);
      throw InputError(d->name, line, column,
                       "the text ends inside a record (A Z mass-excess beta2 beta4)");
    }
    if (err != 0) reject(owned, d->name, bad, err);
    for (int i = 0; i < 5; ++i) {
      if (mask & (1u << i)) rec[i] = vals[i];
    }
    records.push_back({rec[0], rec[1], rec[2], rec[3], rec[4]});
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Nuclide& r = records[i];
    if (i < static_cast<std::size_t>(kGridRecords)) store_record(grid, r.A, r.Z, r.mass_excess);
    int a, z;
    if (dense_key(r.A, r.Z, a, z)) {
      int32_t& slot = dense[static_cast<std::size_t>(a) * kIndexZ + static_cast<std::size_t>(z)];
      if (slot < 0) slot = static_cast<int32_t>(i);
    } else if (!std::isnan(r.A) && !std::isnan(r.Z)) {
      d->own_odd.push_back(i);
    }
  }
  d->records = records;
  d->dense = dense;
  d->odd = d->own_odd;
  d->grid = &grid;
  d->sha256 = sha256_hex(owned);
  return d;
}

NuclideTable NuclideTable::from_text(std::string_view text, std::string name) {
  return NuclideTable(parse_table(text, std::move(name)));
}

NuclideTable NuclideTable::load(const std::string& path) {
  NuclideTable t = from_text(detail::read_input_file(path, "table file"), path);
  if (t.size() == 0) throw InputError(path, 0, 0, "holds no records (A Z mass-excess beta2 beta4)");
  return t;
}

const std::string& NuclideTable::name() const { return d_->name; }
bool NuclideTable::is_builtin() const { return d_->builtin; }
std::optional<Estimates> NuclideTable::estimates() const {
  if (!d_->builtin) return std::nullopt;
  return d_->estimates;
}
const std::string& NuclideTable::sha256() const { return d_->sha256; }
const std::vector<UserMass>& NuclideTable::user_masses() const { return d_->user_masses; }
std::size_t NuclideTable::size() const { return d_->records.size(); }
const Nuclide& NuclideTable::record(std::size_t i) const {
  if (i >= d_->records.size()) throw std::out_of_range("NuclideTable::record: no record " + std::to_string(i));
  return d_->records[i];
}
double NuclideTable::binding(int32_t n, int32_t z) const { return d_->grid->at(n, z); }
double NuclideTable::curvature(int32_t n, int32_t z) const {
  return detail::curvature_at(*d_->grid, n, z);
}

const detail::Grid& detail::binding_grid(const NuclideTable& table) { return *table.d_->grid; }

std::ptrdiff_t NuclideTable::index_of(double A, double Z) const {
  int a, z;
  if (dense_key(A, Z, a, z)) {
    return d_->dense[static_cast<std::size_t>(a) * kIndexZ + static_cast<std::size_t>(z)];
  }
  for (std::size_t i : d_->odd) {
    const Nuclide& r = d_->records[i];
    if (r.A == A && r.Z == Z) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

const Nuclide* NuclideTable::find(double A, double Z) const {
  const std::ptrdiff_t i = index_of(A, Z);
  return i < 0 ? nullptr : &d_->records[static_cast<std::size_t>(i)];
}

MassSource NuclideTable::mass_source(std::size_t i) const {
  return i < d_->mass_sources.size() ? static_cast<MassSource>(d_->mass_sources[i])
                                      : MassSource::Unknown;
}

DeformationSource NuclideTable::deformation_source(std::size_t i) const {
  return i < d_->deformation_sources.size()
             ? static_cast<DeformationSource>(d_->deformation_sources[i])
             : DeformationSource::Unknown;
}

std::string_view source_name(MassSource s) {
  switch (s) {
    case MassSource::AmeMeasured: return "AME2020 measured";
    case MassSource::AmeEstimated: return "AME2020 estimate";
    case MassSource::Frdm: return "FRDM(2012)";
    case MassSource::User: return "user";
    case MassSource::Unknown: break;
  }
  return "table file";
}

std::string_view describe(DeformationSource s) {
  switch (s) {
    case DeformationSource::Frdm: return "FRDM(2012)";
    case DeformationSource::None: return "none (no FRDM(2012) entry; 0.0)";
    case DeformationSource::Unknown: break;
  }
  return "table file";
}

std::string_view describe(Estimates estimates) {
  return estimates == Estimates::Ame
             ? "AME2020 where measured, else the AME2020 estimate, else FRDM(2012) M_th"
             : "AME2020 where measured, else FRDM(2012) M_th, else the AME2020 estimate";
}

std::string_view builtin_table_sources() {
  return "AME2020: W.J. Huang et al., Chin. Phys. C 45, 030002 (2021); "
         "M. Wang et al., Chin. Phys. C 45, 030003 (2021)\n"
         "FRDM(2012): P. Moller et al., At. Data Nucl. Data Tables 109-110, 1-204 (2016)\n";
}

}  // namespace hicap
