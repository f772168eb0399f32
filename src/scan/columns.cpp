// The names of a scan's summary columns, one definition for every front end.
#include <hicap/scan.hpp>


namespace hicap {

const std::array<const char*, kSummaryValues> kSummaryValueColumns = {
    "VB_MeV",       "RB_fm",   "W_MeV",   "Q_MeV",       "Estar_at_VB_MeV", "Delta_B_MeV",
    "Delta_tr_MeV", "Q4n_MeV", "Q2n_MeV", "Lambda_B_fm", "S2n_avg_MeV"};

const std::array<const char*, kNuclideValues> kNuclideColumns = {"A1", "Z1",   "A2",
                                                                   "Z2", "A_CN", "Z_CN"};

std::array<long, kNuclideValues> nuclide_values(const Reaction& r) {
  const auto whole = [](double x) { return static_cast<long>(x); };
  return {whole(r.A1), whole(r.Z1), whole(r.A2), whole(r.Z2), whole(r.A1 + r.A2), whole(r.Z1 + r.Z2)};
}

const std::array<const char*, kSourceValues> kSourceColumns = {"mass_source_CN", "mass_source_least"};

std::array<std::string_view, kSourceValues> source_values(const Lookup& l) {
  return {l.source(kCompound), l.least_measured()};
}

std::array<double, kSummaryValues> summary_values(const Model& m) {
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  return {b.VB, b.RB, b.W, e.Q, b.Estar, b.Delta_B, b.Delta_tr, e.Q4n, e.Q2n, b.Lambda_B, b.S2n_avg};
}

const char* point_kind_name(ScanPoint::Kind k) {
  switch (k) {
    case ScanPoint::Estar: return "estar";
    case ScanPoint::EcmOverVB: return "ecm_over_vb";
    case ScanPoint::Ecm: break;
  }
  return "ecm";
}

std::string point_column(const ScanPoint& p) { return "sigma_" + point_name(p) + "_mb"; }

std::vector<std::string> summary_columns(const std::vector<ScanPoint>& points) {
  std::vector<std::string> c;
  c.reserve(kNuclideValues + kSummaryValues + points.size() + kSourceValues + 2);
  c.emplace_back("reaction");
  for (const char* name : kNuclideColumns) c.emplace_back(name);
  for (const char* name : kSummaryValueColumns) c.emplace_back(name);
  for (const ScanPoint& p : points) c.push_back(point_column(p));
  for (const char* name : kSourceColumns) c.emplace_back(name);
  c.emplace_back("status");
  return c;
}

}  // namespace hicap
