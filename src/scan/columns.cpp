// The names of a scan's summary columns, one definition for every front end.
#include <hicap/scan.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include <hicap/error.hpp>

namespace hicap {

// Names pair with summary_values by position, so this order must match the order of the array
// built there, one for one.
const std::array<const char*, kSummaryValues> kSummaryValueColumns = {
    "VB_MeV",       "RB_fm",   "W_MeV",   "Q_MeV",       "Estar_at_VB_MeV", "Delta_B_MeV",
    "Delta_tr_MeV", "Q4n_MeV", "Q2n_MeV", "Lambda_B_fm", "S2n_avg_MeV"};

const std::array<const char*, kNuclideValues> kNuclideColumns = {"A1", "Z1",   "A2",
                                                                   "Z2", "A_CN", "Z_CN"};

// Casts truncate toward zero; the compound's A and Z are the partners' sums, e.g. 48 + 208 gives
// A_CN 256 and 20 + 82 gives Z_CN 102.
std::array<long, kNuclideValues> nuclide_values(const Reaction& r) {
  const auto whole = [](double x) { return static_cast<long>(x); };
  return {whole(r.A1), whole(r.Z1), whole(r.A2), whole(r.Z2), whole(r.A1 + r.A2), whole(r.Z1 + r.Z2)};
}

const std::array<const char*, kSourceValues> kSourceColumns = {"mass_source_CN", "mass_source_least"};

std::array<std::string_view, kSourceValues> source_values(const Lookup& l) {
  return {l.source(Role::Compound), l.least_measured()};
}

std::array<double, kSummaryValues> summary_values(const Model& m) {
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  return {b.VB, b.RB, b.W, e.Q, b.Estar, b.Delta_B, b.Delta_tr, e.Q4n, e.Q2n, b.Lambda_B, b.S2n_avg};
}

const char* point_kind_name(ScanEnergy::Kind k) {
  switch (k) {
    case ScanEnergy::Kind::Estar: return "estar";
    case ScanEnergy::Kind::EcmOverVB: return "ecm_over_vb";
    case ScanEnergy::Kind::Elab: return "elab";
    // Ecm breaks out of the switch and shares the "ecm" return below.
    case ScanEnergy::Kind::Ecm: break;
  }
  return "ecm";
}

std::string point_column(const ScanEnergy& p) { return "sigma_" + point_name(p) + "_mb"; }

// A scan through a stack counts as averaged even when its averaging is sharp.
bool averaged(const ScanOptions& o) { return !o.averaging.sharp() || !o.stack.empty(); }

// The fifth column is Estar_mid, added only for averaged scans.
std::size_t point_columns(bool averaged) { return averaged ? 5 : 4; }
std::size_t point_columns(const Averaging& a) { return point_columns(!a.sharp()); }

std::vector<std::string> summary_columns(const std::vector<ScanEnergy>& points, const Averaging& a,
                                         std::span<const int> er_channels, bool er_events, bool mass_spread) {
  return summary_columns(points, !a.sharp(), er_channels, er_events, mass_spread);
}
std::vector<double> summary_numbers(const ScanRow& row, const Averaging& a) {
  return summary_numbers(row, !a.sharp());
}
void sort_rows(std::vector<ScanRow>& rows, const std::vector<ScanEnergy>& points,
               const Averaging& a, std::string_view column, std::span<const int> er_channels) {
  sort_rows(rows, points, !a.sharp(), column, er_channels);
}

std::vector<std::string> summary_columns(const std::vector<ScanEnergy>& points, bool averaged,
                                         std::span<const int> er_channels, bool er_events, bool mass_spread) {
  std::vector<std::string> c;
  // The reserve covers reaction, status, nuclide, model, point and source columns; residue and
  // spread columns grow the vector past it.
  c.reserve(kNuclideValues + kSummaryValues + point_columns(averaged) * points.size() + kSourceValues + 2);
  c.emplace_back("reaction");
  for (const char* name : kNuclideColumns) c.emplace_back(name);
  for (const char* name : kSummaryValueColumns) c.emplace_back(name);
  for (const ScanEnergy& p : points) {
    const std::string t = point_name(p);
    // This per-point order must match the order summary_numbers appends values in.
    c.push_back("sigma_" + t + "_mb");
    c.push_back("sigma_" + t + "_hi_mb");
    c.push_back("sigma_" + t + "_lo_mb");
    c.push_back("Elab_" + t + "_MeV");
    if (averaged) c.push_back("Estar_mid_" + t + "_MeV");
  }
  for (int x : er_channels) {
    const std::string n = std::to_string(x) + "n";
    for (const char* f : {"sigma_max_%_pb", "sigma_max_%_lo_pb", "sigma_max_%_hi_pb", "Estar_max_%_MeV",
                          "Elab_max_%_MeV"}) {
      std::string name(f);
      // Replaces the '%': channel 3 gives "sigma_max_3n_pb", "Estar_max_3n_MeV" and so on.
      name.replace(name.find('%'), 1, n);
      c.push_back(name);
    }
    if (er_events) c.push_back("events_max_" + n + "_per_day");
  }
  if (mass_spread) {
    c.emplace_back("Q_ame_MeV");
    c.emplace_back("Q_frdm_MeV");
    for (const ScanEnergy& p : points) {
      const std::string t = point_name(p);
      for (const char* f : {"Estar_%_ame_MeV", "Estar_%_frdm_MeV", "sigma_%_ame_mb", "sigma_%_frdm_mb"}) {
        std::string name(f);
        name.replace(name.find('%'), 1, t);
        c.push_back(name);
      }
    }
  }
  // Source and status columns stay last, because sort_rows excludes exactly the last kSourceValues
  // + 1 names.
  for (const char* name : kSourceColumns) c.emplace_back(name);
  c.emplace_back("status");
  return c;
}

std::vector<double> summary_numbers(const ScanRow& row, bool averaged) {
  // Values start at the model values, so column k of the names maps to index k - 1 -
  // kNuclideValues here.
  const std::array<double, kSummaryValues> m = summary_values(row.model);
  std::vector<double> v(m.begin(), m.end());
  v.reserve(kSummaryValues + point_columns(averaged) * row.at.size());
  for (const AveragedPoint& p : row.at) {
    v.insert(v.end(), {p.sigma_cap, p.sigma_hi, p.sigma_lo, p.Elab});
    if (averaged) v.push_back(p.Estar_mid);
  }
  for (const ErRowMaximum& e : row.er) {
    v.insert(v.end(), {e.sigma, e.lo, e.hi, e.Estar, e.Elab});
    if (row.er_events) v.push_back(e.events);
  }
  if (!row.spread.empty()) {
    // The two Q values come from the first spread point only; a first point without a usable
    // energy leaves both NaN.
    v.insert(v.end(), {row.spread.front().Q_ame, row.spread.front().Q_frdm});
    for (const MassSpreadPoint& p : row.spread) {
      v.insert(v.end(), {p.Estar_ame, p.Estar_frdm, p.sigma_cap_ame, p.sigma_cap_frdm});
    }
  }
  return v;
}

void sort_rows(std::vector<ScanRow>& rows, const std::vector<ScanEnergy>& points, bool averaged,
               std::string_view column, std::span<const int> er_channels, bool er_events, bool mass_spread) {
  bool ascending = false;
  // A ":asc" suffix sorts ascending, "Q_MeV:asc"; without it the sort is descending.
  if (column.size() > 4 && column.substr(column.size() - 4) == ":asc") {
    ascending = true;
    column.remove_suffix(4);
  }
  const std::vector<std::string> names = summary_columns(points, averaged, er_channels, er_events, mass_spread);
  // The numeric columns: the nuclides' A and Z, the model's values and the points'.
  const std::size_t first = 1, last = names.size() - 1 - kSourceValues;
  std::size_t k = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (names[i] == column) k = i;
  }
  // k stays 0 when no name matched, since index 0 is never searched.
  if (k == 0) {
    std::string list;
    for (std::size_t i = first; i < last; ++i) list += (i > first ? ", " : "") + names[i];
    throw InputError("--sort", 0, 0,
                     "\"" + std::string(column) + "\" is not a numeric column of this scan (" +
                         list + ")");
  }
  // The key of each row once; NaN for a row not computed or an empty cell.
  std::vector<std::pair<double, std::size_t>> key(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The nuclide columns come from the reaction, so they have a key even for rows that were not
    // computed.
    if (k <= kNuclideValues) {
      key[i] = {static_cast<double>(nuclide_values(rows[i].model.reaction)[k - 1]), i};
    } else {
      // An uncomputed row has no model values, so its key is NaN.
      key[i] = {rows[i].computed ? summary_numbers(rows[i], averaged)[k - 1 - kNuclideValues] : NAN, i};
    }
  }
  // NaN keys sort after all numbers in either direction; stable_sort keeps equal keys in scan
  // order.
  std::stable_sort(key.begin(), key.end(), [&](const auto& x, const auto& y) {
    if (std::isnan(x.first)) return false;
    if (std::isnan(y.first)) return true;
    return ascending ? x.first < y.first : x.first > y.first;
  });
  std::vector<ScanRow> sorted;
  sorted.reserve(rows.size());
  // Each row is moved once into its new place, leaving the moved-from rows to be replaced as a
  // whole.
  for (const auto& [value, i] : key) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace hicap
