#include "scan_csv.hpp"

#include <iterator>

#include "common.hpp"

namespace hicap::cli {

std::string scan_header(const std::vector<ScanPoint>& points) {
  std::string s;
  for (const std::string& c : summary_columns(points)) {
    if (!s.empty()) s += ',';
    s += c;
  }
  return s + '\n';
}

void append_scan_row(std::string& out, const ScanRow& row, const std::vector<ScanPoint>& points) {
  const Model& m = row.model;
  out += csv_field(reaction_label(m.reaction));
  for (double x : summary_values(m)) {
    out += ',';
    if (row.computed) append_num(out, x);
  }
  if (row.computed) {
    std::size_t skip = 0;
    for (std::size_t k = 0; k < row.sigma.size(); ++k) {
      out += ',';
      if (skip < row.no_energy.size() && row.no_energy[skip] == k) {
        ++skip;  // no usable energy: an empty cell
        continue;
      }
      append_num(out, row.sigma[k]);
    }
  } else {
    out.append(points.size(), ',');
  }
  out += ',';
  out += csv_field(scan_status(row, points));
  out += '\n';
}

std::string curve_csv(const ScanRow& row, Kinematics k) {
  const LabFrame kin(row.model.lookup, k);
  const double Q = row.model.energetics.Q;
  std::string s =
      "Ecm_MeV,Elab_MeV,Estar_MeV,sigma_cap_mb,sigma_hi_mb,sigma_lo_mb,sigma_T_mb,mean_L_hbar,"
      "D_mb_per_MeV\n";
  s.reserve(s.size() + row.curve.size() * 180);
  for (std::size_t k = 0; k < row.curve.size(); ++k) {
    const Point& p = row.curve[k];
    const double v[] = {p.Ecm, kin.elab(p.Ecm), p.Ecm + Q, p.sigma_cap, p.sigma_cap * p.band,
                        p.sigma_cap / p.band, p.sigma_T, p.mean_L,
                        barrier_distribution_at(row.model.excitation, p.Ecm)};
    for (std::size_t i = 0; i < std::size(v); ++i) {
      if (i > 0) s += ',';
      append_num(s, v[i]);
    }
    s += '\n';
  }
  return s;
}

}  // namespace hicap::cli
