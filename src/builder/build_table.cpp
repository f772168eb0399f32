#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <hicap/builder.hpp>
#include <hicap/error.hpp>
#include <hicap/text.hpp>

#include "sources.hpp"

namespace hicap {
namespace {

using detail::AmeNuclide;
using detail::FrdmNuclide;

// The console program reads this many records into its grid; a Best table is
// padded up to it.
constexpr std::size_t kGridRecords = 10000;
// FRDM(2012) starts at oxygen; lighter nuclides have AME2020 values only.
constexpr int kFrdmFirstZ = 8;

const std::string kNoBeta = "0.000";

struct Record {
  int z = 0, a = 0;
  const std::string* mass = nullptr;
  const std::string* beta2 = nullptr;
  const std::string* beta4 = nullptr;
  MassSource mass_source = MassSource::Unknown;
  DeformationSource deformation_source = DeformationSource::Unknown;
};

bool by_z_then_a(const Record& x, const Record& y) {
  return x.z != y.z ? x.z < y.z : x.a < y.a;
}

MassSource ame_source(const AmeNuclide& n) {
  return n.estimated ? MassSource::AmeEstimated : MassSource::AmeMeasured;
}

using Key = std::pair<int, int>;  // (Z, A)

class Sources {
 public:
  Sources(std::vector<AmeNuclide> ame, std::vector<FrdmNuclide> frdm)
      : ame_(std::move(ame)), frdm_(std::move(frdm)) {
    for (const FrdmNuclide& f : frdm_) frdm_at_.emplace(Key{f.z, f.a}, &f);
    for (const AmeNuclide& n : ame_) ame_at_.emplace(Key{n.z, n.a}, &n);
  }
  Sources(const Sources&) = delete;  // frdm_at_ and ame_at_ point into the vectors
  Sources& operator=(const Sources&) = delete;

  const std::vector<AmeNuclide>& ame() const { return ame_; }
  const std::vector<FrdmNuclide>& frdm() const { return frdm_; }
  const FrdmNuclide* frdm_of(int z, int a) const {
    const auto it = frdm_at_.find(Key{z, a});
    return it == frdm_at_.end() ? nullptr : it->second;
  }
  // The AME2020 estimate of a nuclide, or nullptr (none, or a measured mass).
  const AmeNuclide* ame_estimate_of(int z, int a) const {
    const auto it = ame_at_.find(Key{z, a});
    return it == ame_at_.end() || !it->second->estimated ? nullptr : it->second;
  }

  // An AME2020 mass with the FRDM(2012) deformations where there are some.
  Record from_ame(const AmeNuclide& n) const {
    Record r{n.z, n.a, &n.mass_excess, &kNoBeta, &kNoBeta, ame_source(n), DeformationSource::None};
    if (const FrdmNuclide* f = frdm_of(n.z, n.a)) {
      r.beta2 = &f->beta2;
      r.beta4 = &f->beta4;
      r.deformation_source = DeformationSource::Frdm;
    }
    return r;
  }
  static Record from_frdm(const FrdmNuclide& f) {
    return Record{f.z, f.a, &f.mass_excess, &f.beta2, &f.beta4, MassSource::Frdm,
                  DeformationSource::Frdm};
  }

 private:
  std::vector<AmeNuclide> ame_;
  std::vector<FrdmNuclide> frdm_;
  std::map<Key, const FrdmNuclide*> frdm_at_;
  std::map<Key, const AmeNuclide*> ame_at_;  // the first entry of each nuclide
};

// Every nuclide of either table once: the measured AME2020 mass, else (Frdm)
// the FRDM(2012) one, else the AME2020 estimate, or (Ame) the AME2020
// estimate, else the FRDM(2012) one. Either way the same nuclides in the same
// order. Padded to the grid size with copies of the last records (the
// heaviest nuclides, which include all those above the grid's Z = 130
// whenever there are enough of them).
std::vector<Record> best(const Sources& src, Estimates estimates) {
  std::vector<Record> out;
  out.reserve(kGridRecords);
  for (const AmeNuclide& n : src.ame())
    if (!n.estimated || estimates == Estimates::Ame || !src.frdm_of(n.z, n.a))
      out.push_back(src.from_ame(n));
  std::set<Key> taken;
  for (const Record& r : out) taken.insert(Key{r.z, r.a});
  for (const FrdmNuclide& f : src.frdm())
    if (!taken.count(Key{f.z, f.a})) out.push_back(Sources::from_frdm(f));
  std::sort(out.begin(), out.end(), by_z_then_a);

  // Fewer nuclides than copies needed (only a toy table): the tail is the
  // whole list, repeated.
  const std::size_t nuclides = out.size();
  if (nuclides > 0 && nuclides < kGridRecords) {
    const std::size_t needed = kGridRecords - nuclides;
    const std::size_t tail = std::min(needed, nuclides);
    for (std::size_t k = 0; k < needed; ++k) out.push_back(out[nuclides - tail + k % tail]);
  }
  return out;
}

// The measured AME2020 masses first, then FRDM(2012) with the AME2020 values
// (measured or estimated) of the nuclides lighter than it covers. With Ame the
// second block holds the AME2020 estimate in place of the FRDM(2012) value
// wherever there is one, and every AME2020 estimate FRDM(2012) has no entry for.
std::vector<Record> two_block(const Sources& src, Estimates estimates) {
  const bool ame_first = estimates == Estimates::Ame;
  std::vector<Record> out;
  for (const AmeNuclide& n : src.ame())
    if (!n.estimated) out.push_back(src.from_ame(n));
  std::sort(out.begin(), out.end(), by_z_then_a);
  const std::size_t experimental = out.size();
  for (const FrdmNuclide& f : src.frdm()) {
    const AmeNuclide* e = ame_first ? src.ame_estimate_of(f.z, f.a) : nullptr;
    out.push_back(e ? src.from_ame(*e) : Sources::from_frdm(f));
  }
  for (const AmeNuclide& n : src.ame())
    if ((n.z < kFrdmFirstZ || (ame_first && n.estimated)) && !src.frdm_of(n.z, n.a))
      out.push_back(src.from_ame(n));
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(experimental), out.end(), by_z_then_a);
  return out;
}

BuiltTable render(const std::vector<Record>& records) {
  BuiltTable t;
  t.text.reserve(records.size() * 32);
  t.mass_sources.reserve(records.size());
  t.deformation_sources.reserve(records.size());
  for (const Record& r : records) {
    t.text += std::to_string(r.a);
    t.text += ' ';
    t.text += std::to_string(r.z);
    t.text += ' ';
    t.text += *r.mass;
    t.text += ' ';
    t.text += *r.beta2;
    t.text += ' ';
    t.text += *r.beta4;
    t.text += '\n';
    t.mass_sources += static_cast<char>(r.mass_source);
    t.deformation_sources += static_cast<char>(r.deformation_source);
  }
  return t;
}

}  // namespace

const char* estimates_name(Estimates e) { return e == Estimates::Ame ? "ame" : "frdm"; }

Estimates parse_estimates(std::string_view text, const std::string& what) {
  if (text == "frdm") return Estimates::Frdm;
  if (text == "ame") return Estimates::Ame;
  throw InputError(what, 0, 0, "\"" + printable(text) + "\" is not frdm or ame");
}

BuiltTable build_table(std::string_view ame_text, std::string_view ame_name,
                       std::string_view frdm_text, std::string_view frdm_name, Layout layout,
                       Estimates estimates) {
  const Sources src(detail::read_ame(skip_byte_order_mark(ame_text), ame_name),
                    detail::read_frdm(skip_byte_order_mark(frdm_text), frdm_name));
  return render(layout == Layout::Best ? best(src, estimates) : two_block(src, estimates));
}

}  // namespace hicap
