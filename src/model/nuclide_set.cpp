/*
 * Turns a comma-separated list of nuclide items into groups of NuclideIds, and crosses projectile
 * groups with target groups into reactions. expand_nuclides splits the list on commas, trims each
 * item and picks its form: "SYM:lo-hi" gives a run of mass numbers, "Z:lo-hi" or a bare symbol
 * gives the isotopes with a measured mass in the table, and anything else goes to parse_nuclide.
 * Every failure throws InputError with the caller's label and the quoted item. cross_reactions
 * flattens both group lists and checks the pair count against kMaxCrossReactions before forming
 * any pair.
 */
#include <hicap/nuclide_set.hpp>

#include <algorithm>
#include <cctype>

#include <hicap/error.hpp>

namespace hicap {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// False on an empty string, so an empty head before ':' is never looked up as a symbol.
bool all_alpha(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
}

// "40-48" or "48": whole numbers 0..9999 (what 0 may be is the caller's to say).
bool range(std::string_view s, int& lo, int& hi) {
  // At most four digits keeps v within 0..9999 and free of overflow; a sign is never accepted.
  auto whole = [](std::string_view t, int& v) {
    t = trim(t);
    if (t.empty() || t.size() > 4) return false;
    v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  // Only the first dash splits, so "-5" fails on its empty left part and "40-48-50" fails on the
  // digit test of "48-50".
  const std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) {
    if (!whole(s, lo)) return false;
    hi = lo;
    return true;
  }
  return whole(s.substr(0, dash), lo) && whole(s.substr(dash + 1), hi);
}

// The isotopes of element z whose first record in the table has a measured mass.
std::vector<NuclideId> measured_isotopes(const NuclideTable& t, int z) {
  std::vector<NuclideId> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Nuclide& n = t.record(i);
    if (n.Z != z || t.mass_source(i) != MassSource::AmeMeasured) continue;
    // Skips later records of an (A, Z) already seen, so each isotope is listed once.
    if (t.index_of(n.A, n.Z) != static_cast<std::ptrdiff_t>(i)) continue;
    out.push_back({static_cast<int>(n.A), z});
  }
  // Sorting by A makes the result independent of the table's record order.
  std::sort(out.begin(), out.end(), [](const NuclideId& a, const NuclideId& b) { return a.A < b.A; });
  return out;
}

}  // namespace

std::vector<NuclideGroup> expand_nuclides(const NuclideTable& table, std::string_view list,
                                          const std::string& what) {
  std::vector<NuclideGroup> groups;
  std::size_t pos = 0;
  // '<=' lets the piece after the last comma be read; pos = end + 1 then passes list.size() and
  // ends the loop.
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = trim(list.substr(pos, end - pos));
    pos = end + 1;
    // Empty pieces (",,", a trailing comma) are skipped rather than rejected.
    if (item.empty()) continue;
    NuclideGroup g{std::string(item), {}};
    // Captures g by reference so each message quotes the trimmed item; line and column are 0.
    auto fail = [&](const std::string& why) -> void {
      throw InputError(what, 0, 0, "\"" + g.item + "\": " + why);
    };
    auto need_sources = [&] {
      // A table read from a file records no sources; masses the user gave do
      // not say which of the others are measured.
      bool recorded = false;
      for (std::size_t i = 0; i < table.size() && !recorded; ++i) {
        const MassSource s = table.mass_source(i);
        recorded = s != MassSource::Unknown && s != MassSource::User;
      }
      // An empty table passes here, and the empty-group check after measured_isotopes then reports
      // the failure.
      if (table.size() > 0 && !recorded) {
        fail("the table " + table.name() +
             " does not record which masses are measured; give mass numbers (Ca:40-48)");
      }
    };
    const std::size_t colon = item.find(':');
    const std::string_view head = trim(item.substr(0, colon));
    if (colon != std::string_view::npos) {
      int lo = 0, hi = 0;
      if (!range(item.substr(colon + 1), lo, hi)) {
        fail("after ':' give a whole number or a range FROM-TO of whole numbers");
      }
      if (lo > hi) fail("the range runs backwards");
      // "Z:20-22" gathers each element's isotopes in turn, Z ascending and A ascending within each
      // Z.
      if (head == "Z" || head == "z") {
        if (lo < 1) fail("no element has Z = " + std::to_string(lo) + ": Z runs from 1");
        need_sources();
        for (int z = lo; z <= hi; ++z) {
          if (element_name(z).empty()) fail("no element has Z = " + std::to_string(z));
          const std::vector<NuclideId> iso = measured_isotopes(table, z);
          g.nuclides.insert(g.nuclides.end(), iso.begin(), iso.end());
        }
        if (g.nuclides.empty()) fail("no isotope of these elements has a measured mass in the table");
      } else {
        // A head that is not all letters gets z = 0 without a lookup, and so the symbol message.
        const int z = all_alpha(head) ? element_z(head) : 0;
        if (z == 0) {
          std::string why(1, '"');
          why.append(head).append("\" is not an element symbol (or Z)");
          fail(why);
        }
        // Only lo needs checking, since hi >= lo: "Ca:10-12" fails because 10 is below 20.
        if (lo < z) fail("mass number " + std::to_string(lo) + " is below the charge number " + std::to_string(z));
        for (int a = lo; a <= hi; ++a) g.nuclides.push_back({a, z});
      }
    } else if (all_alpha(item)) {
      const int z = element_z(item);
      if (z == 0) fail("not an element symbol");
      need_sources();
      g.nuclides = measured_isotopes(table, z);
      if (g.nuclides.empty()) fail("no isotope of this element has a measured mass in the table");
    } else {
      // Rethrown under the caller's label, keeping parse_nuclide's reason.
      try {
        g.nuclides.push_back(parse_nuclide(item));
      } catch (const InputError& e) {
        throw InputError(what, 0, 0, e.reason());
      }
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

std::vector<NuclideId> flatten(const std::vector<NuclideGroup>& groups) {
  std::vector<NuclideId> out;
  for (const NuclideGroup& g : groups) out.insert(out.end(), g.nuclides.begin(), g.nuclides.end());
  return out;
}

std::vector<Reaction> cross_reactions(const std::vector<NuclideGroup>& projectiles,
                                      const std::vector<NuclideGroup>& targets, const std::string& what) {
  std::size_t np = 0, nt = 0;
  for (const NuclideGroup& g : projectiles) np += g.nuclides.size();
  for (const NuclideGroup& g : targets) nt += g.nuclides.size();
  // Counted before anything is formed (the product itself could overflow).
  if (np != 0 && nt > kMaxCrossReactions / np) {
    const unsigned long long n = static_cast<unsigned long long>(np) * nt;
    // n / np == nt holds only if the 64-bit product did not wrap; otherwise the message says "more
    // than" the limit.
    const bool exact = n / np == nt;
    throw InputError(what, 0, 0,
                     std::to_string(np) + " projectiles on " + std::to_string(nt) + " targets are " +
                         (exact ? std::to_string(n) : "more than " + std::to_string(kMaxCrossReactions)) +
                         " reactions; a scan takes at most " + std::to_string(kMaxCrossReactions));
  }
  std::vector<Reaction> rs;
  rs.reserve(np * nt);
  const std::vector<NuclideId> ps = flatten(projectiles), ts = flatten(targets);
  // Projectile-major order: p1, p2 on t1, t2 give p1+t1, p1+t2, p2+t1, p2+t2.
  for (const NuclideId& p : ps) {
    for (const NuclideId& t : ts) {
      rs.push_back(Reaction{static_cast<double>(p.A), static_cast<double>(p.Z), static_cast<double>(t.A),
                            static_cast<double>(t.Z)});
    }
  }
  return rs;
}

}  // namespace hicap
