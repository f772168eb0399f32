// Masses given by the user for one run: their forms (an assignment, a mass
// file) and the table that carries them.
#include <hicap/table.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include <hicap/error.hpp>
#include <hicap/reaction.hpp>
#include <hicap/text.hpp>

#include "detail/grid.hpp"
#include "table/data.hpp"
#include "text/lines.hpp"

namespace hicap {

namespace {

using detail::quoted;
using detail::trim_blanks;

std::string shortest(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// A mass excess in MeV: a decimal number, finite; else the reason it is not.
bool mass_value(std::string_view text, double& v, std::string& why) {
  std::string_view t = trim_blanks(text);
  const std::string q = quoted(t);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ptr != t.data() + t.size() || r.ec == std::errc::invalid_argument) {
    why = q + " is not a number (a mass excess in MeV)";
    return false;
  }
  if (r.ec != std::errc() || !std::isfinite(v)) {
    why = q + " is not a finite number within the range of a double (a mass excess in MeV)";
    return false;
  }
  return true;
}

// The largest size of a mass excess per nucleon that a user's mass may have (MeV).
constexpr double kMassExcessPerNucleon = 10.0;

std::int64_t key(int A, int Z) { return static_cast<std::int64_t>(A) * 100000 + Z; }

std::string origin(const UserMass& m) {
  std::string s = m.source.empty() ? std::string("an earlier value") : m.source;
  if (m.line > 0) s += ":" + std::to_string(m.line);
  if (m.column > 0) s += ":" + std::to_string(m.column);
  return s;
}

}  // namespace

UserMass parse_user_mass(std::string_view text, const std::string& source) {
  const std::size_t eq = text.find('=');
  const std::string q = quoted(text);
  if (eq == std::string_view::npos) {
    throw InputError(source, 0, 0,
                     q + ": write NUCLIDE=MASS_EXCESS (MeV), e.g. 291Mc=184.18");
  }
  UserMass m;
  m.source = source;
  try {
    const NuclideId id = parse_nuclide(text.substr(0, eq));
    m.A = id.A;
    m.Z = id.Z;
  } catch (const InputError& e) {
    throw InputError(source, 0, 0, q + ": " + e.reason());
  }
  std::string why;
  if (!mass_value(text.substr(eq + 1), m.mass_excess, why)) {
    throw InputError(source, 0, 0, q + ": " + why);
  }
  return m;
}

std::vector<UserMass> parse_mass_file(std::string_view whole, const std::string& name) {
  const std::string_view text = skip_byte_order_mark(whole);
  std::vector<UserMass> out;
  std::size_t line = 0, pos = 0;
  std::string_view l;
  while (detail::next_line(text, pos, l)) {
    ++line;
    const std::size_t hash = l.find('#');
    if (hash != std::string_view::npos) l = l.substr(0, hash);
    // The fields and their columns (1-based).
    const std::vector<std::string_view> fields = detail::split_fields(l);
    std::vector<std::size_t> columns;
    for (const std::string_view f : fields) columns.push_back(static_cast<std::size_t>(f.data() - l.data()) + 1);
    if (fields.empty()) continue;
    if (fields.size() != 3) {
      const std::size_t col = fields.size() > 3 ? columns[3] : columns[0];
      throw InputError(name, line, col,
                       "expected three fields \"A Z MASS_EXCESS\" (MeV), found " +
                           std::to_string(fields.size()));
    }
    UserMass m;
    m.source = name;
    m.line = line;
    m.column = columns[0];
    try {
      const NuclideId id = parse_nuclide(std::string(fields[0]) + " " + std::string(fields[1]));
      m.A = id.A;
      m.Z = id.Z;
    } catch (const InputError& e) {
      throw InputError(name, line, columns[0], e.reason());
    }
    std::string why;
    if (!mass_value(fields[2], m.mass_excess, why)) throw InputError(name, line, columns[2], why);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<UserMass> load_mass_file(const std::string& path) {
  return parse_mass_file(detail::read_input_file(path, "mass file"), path);
}

std::vector<UserMass> gather_user_masses(const std::string& mass_file,
                                         std::span<const std::string> assignments,
                                         const std::string& source) {
  std::vector<UserMass> given;
  if (!mass_file.empty()) given = load_mass_file(mass_file);
  for (const std::string& a : assignments) given.push_back(parse_user_mass(a, source));
  return given;
}

std::string user_mass_text(const UserMass& m) {
  // A charge number without an element symbol is written as numbers, the
  // form parse_user_mass reads back ("400 150=5").
  const std::string nuclide = element_name(m.Z).empty() ? std::to_string(m.A) + " " + std::to_string(m.Z)
                                                         : nuclide_label(m.A, m.Z);
  return nuclide + "=" + shortest(m.mass_excess);
}

NuclideTable NuclideTable::with_masses(std::span<const UserMass> masses) const {
  // The masses of this call, one per nuclide; a nuclide given twice must have
  // one value.
  std::vector<UserMass> given;
  std::unordered_map<std::int64_t, std::size_t> at;
  for (const UserMass& m : masses) {
    if (m.Z < 1 || m.Z > m.A || m.A > 9999 || !std::isfinite(m.mass_excess)) {
      throw InputError(m.source, m.line, m.column,
                       "A = " + std::to_string(m.A) + ", Z = " + std::to_string(m.Z) + ", mass excess " +
                           shortest(m.mass_excess) + " MeV is not a nuclide's mass");
    }
    // A nucleus of A nucleons lies within a few MeV per nucleon of the free
    // nucleons' masses (from about -1.2 MeV per nucleon at iron to +8.1 for
    // a nucleus with no binding at all): beyond 10 MeV per nucleon the value
    // is no nuclide's, e.g. one in keV given as MeV.
    if (std::fabs(m.mass_excess) > kMassExcessPerNucleon * m.A) {
      throw InputError(m.source, m.line, m.column,
                       nuclide_label(m.A, m.Z) + ": a mass excess of " + shortest(m.mass_excess) +
                           " MeV is no nucleus's: it lies within " + shortest(kMassExcessPerNucleon) +
                           " MeV per nucleon of 0, at most " + shortest(kMassExcessPerNucleon * m.A) +
                           " MeV for A = " + std::to_string(m.A) + " (mass excesses are in MeV, not keV)");
    }
    const auto [it, fresh] = at.emplace(key(m.A, m.Z), given.size());
    if (fresh) {
      given.push_back(m);
      continue;
    }
    const UserMass& first = given[it->second];
    if (first.mass_excess != m.mass_excess) {
      // Where the first value was given, unless that says nothing new.
      const bool same_place = first.source == m.source && first.line == 0;
      throw InputError(m.source, m.line, m.column,
                       nuclide_label(m.A, m.Z) + " is given twice with different mass excesses: " +
                           shortest(m.mass_excess) + (same_place ? " MeV and " : " MeV here, ") +
                           shortest(first.mass_excess) + " MeV" +
                           (same_place ? std::string() : " at " + origin(first)));
    }
  }

  auto d = std::make_shared<Data>();
  d->name = d_->name;
  d->builtin = d_->builtin;
  d->estimates = d_->estimates;
  d->sha256 = d_->sha256;
  // One user mass per nuclide: a new one replaces the earlier one of its
  // nuclide in place, found by its key (a mass file of 100,000 nuclides is
  // one pass, not a search of all earlier ones for each).
  d->user_masses = d_->user_masses;
  std::unordered_map<std::int64_t, std::size_t> kept;
  kept.reserve(d->user_masses.size() + given.size());
  for (std::size_t i = 0; i < d->user_masses.size(); ++i) {
    kept.emplace(key(d->user_masses[i].A, d->user_masses[i].Z), i);
  }
  for (const UserMass& m : given) {
    const auto [it, fresh] = kept.emplace(key(m.A, m.Z), d->user_masses.size());
    if (fresh) {
      d->user_masses.push_back(m);
    } else {
      d->user_masses[it->second] = m;
    }
  }

  const std::size_t n = d_->records.size();
  d->own_records.assign(d_->records.begin(), d_->records.end());
  d->own_mass_sources = d_->mass_sources.size() == n ? std::string(d_->mass_sources)
                                                      : std::string(n, static_cast<char>(MassSource::Unknown));
  d->own_deformation_sources =
      d_->deformation_sources.size() == n ? std::string(d_->deformation_sources)
                                          : std::string(n, static_cast<char>(DeformationSource::Unknown));
  d->own_dense.assign(d_->dense.begin(), d_->dense.end());
  d->own_odd.assign(d_->odd.begin(), d_->odd.end());
  d->own_grid = std::make_unique<detail::Grid>(*d_->grid);

  // Every record of a given nuclide takes the user's mass.
  std::vector<bool> found(given.size(), false);
  for (std::size_t i = 0; i < n; ++i) {
    Nuclide& r = d->own_records[i];
    if (!(r.A >= 1.0 && r.A <= 9999.0 && r.Z >= 1.0 && r.Z <= r.A)) continue;
    const int a = static_cast<int>(r.A), z = static_cast<int>(r.Z);
    if (a != r.A || z != r.Z) continue;
    const auto it = at.find(key(a, z));
    if (it == at.end()) continue;
    r.mass_excess = given[it->second].mass_excess;
    d->own_mass_sources[i] = static_cast<char>(MassSource::User);
    found[it->second] = true;
  }
  // A nuclide the table lacks comes at the end.
  for (std::size_t k = 0; k < given.size(); ++k) {
    if (found[k]) continue;
    const UserMass& m = given[k];
    const std::size_t i = d->own_records.size();
    d->own_records.push_back({static_cast<double>(m.A), static_cast<double>(m.Z), m.mass_excess, 0.0, 0.0});
    d->own_mass_sources.push_back(static_cast<char>(MassSource::User));
    d->own_deformation_sources.push_back(static_cast<char>(DeformationSource::None));
    int a, z;
    if (dense_key(m.A, m.Z, a, z)) {
      d->own_dense[static_cast<std::size_t>(a) * kIndexZ + static_cast<std::size_t>(z)] =
          static_cast<int32_t>(i);
    } else {
      d->own_odd.push_back(i);
    }
  }
  // In the grid the user's mass wins over every record.
  for (const UserMass& m : given) {
    detail::store_record(*d->own_grid, static_cast<double>(m.A), static_cast<double>(m.Z), m.mass_excess);
  }

  d->records = d->own_records;
  d->mass_sources = d->own_mass_sources;
  d->deformation_sources = d->own_deformation_sources;
  d->dense = d->own_dense;
  d->odd = d->own_odd;
  d->grid = d->own_grid.get();
  return NuclideTable(std::move(d));
}

}  // namespace hicap
