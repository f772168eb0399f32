// The names of a scan's summary columns, one definition for every front end.
#include <hicap/scan.hpp>


namespace hicap {

const std::array<const char*, kSummaryValues> kSummaryValueColumns = {
    "VB_MeV",       "RB_fm",   "W_MeV",   "Q_MeV",       "Estar_at_VB_MeV", "Delta_B_MeV",
    "Delta_tr_MeV", "Q4n_MeV", "Q2n_MeV", "Lambda_B_fm", "S2n_avg_MeV"};

std::array<double, kSummaryValues> summary_values(const Model& m) {
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  return {b.VB, b.RB, b.W, e.Q, b.Estar, b.Delta_B, b.Delta_tr, e.Q4n, e.Q2n, b.Lambda_B, b.S2n_avg};
}

const char* point_kind_name(ScanPoint::Kind k) {
  switch (k) {
    case ScanPoint::Estar: return "estar";
    case ScanPoint::EcmOverVB: return "ecm_over_vb";
    case ScanPoint::Elab: return "elab";
    case ScanPoint::Ecm: break;
  }
  return "ecm";
}

std::string point_column(const ScanPoint& p) { return "sigma_" + point_name(p) + "_mb"; }

std::vector<std::string> summary_columns(const std::vector<ScanPoint>& points) {
  std::vector<std::string> c;
  c.reserve(kSummaryValues + points.size() + 2);
  c.emplace_back("reaction");
  for (const char* name : kSummaryValueColumns) c.emplace_back(name);
  for (const ScanPoint& p : points) c.push_back(point_column(p));
  c.emplace_back("status");
  return c;
}

}  // namespace hicap
