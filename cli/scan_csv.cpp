#include "scan_csv.hpp"

#include <iterator>

#include "common.hpp"

namespace hicap::cli {

std::string point_column(const ScanPoint& p) {
  std::string v = num(p.value);
  for (char& c : v) {
    if (c == '.') c = 'p';
    if (c == '-') c = 'm';
    if (c == '+') c = 'P';
  }
  switch (p.kind) {
    case ScanPoint::Estar: return "sigma_estar" + v + "_mb";
    case ScanPoint::EcmOverVB: return "sigma_ecm_over_vb" + v + "_mb";
    case ScanPoint::Ecm: break;
  }
  return "sigma_ecm" + v + "_mb";
}

std::string scan_header(const std::vector<ScanPoint>& points) {
  std::string s =
      "reaction,VB_MeV,RB_fm,W_MeV,Q_MeV,Estar_at_VB_MeV,Delta_B_MeV,Delta_tr_MeV,Q4n_MeV,"
      "Q2n_MeV,Lambda_B_fm,S2n_avg_MeV";
  for (const ScanPoint& p : points) {
    s += ',';
    s += point_column(p);
  }
  return s + ",status\n";
}

std::string scan_status(const ScanRow& row) {
  const Lookup& l = row.model.lookup;
  if (l.all_found()) return "ok";
  std::string s = "missing:";
  for (Role role : l.missing()) {
    if (s.back() != ':') s += ';';
    s += l.label(role);
  }
  return s;
}

void append_scan_row(std::string& out, const ScanRow& row, std::size_t points) {
  const Model& m = row.model;
  out += reaction_label(m.reaction);
  const Barrier& b = m.barrier;
  const Energetics& e = m.energetics;
  const double v[] = {b.VB,       b.RB,    b.W,     e.Q,        b.Estar,    b.Delta_B,
                      b.Delta_tr, e.Q4n,   e.Q2n,   b.Lambda_B, b.S2n_avg};
  for (double x : v) {
    out += ',';
    if (row.computed) append_num(out, x);
  }
  if (row.computed) {
    for (double x : row.sigma) {
      out += ',';
      append_num(out, x);
    }
  } else {
    out.append(points, ',');
  }
  out += ',';
  if (m.lookup.all_found()) {
    out += "ok";
  } else {
    out += scan_status(row);
  }
  out += '\n';
}

std::string curve_csv(const ScanRow& row) {
  const LabFrame kin(row.model.lookup);
  const double Q = row.model.energetics.Q;
  std::string s =
      "Ecm_MeV,Elab_MeV,Estar_MeV,sigma_cap_mb,sigma_hi_mb,sigma_lo_mb,sigma_T_mb,mean_L_hbar,"
      "D_mb_per_MeV\n";
  s.reserve(s.size() + row.curve.size() * 180);
  for (std::size_t k = 0; k < row.curve.size(); ++k) {
    const Point& p = row.curve[k];
    const double v[] = {p.Ecm, kin.elab(p.Ecm), p.Ecm + Q, p.sigma_cap, p.sigma_cap * p.band,
                        p.sigma_cap / p.band, p.sigma_T, p.mean_L,
                        barrier_distribution_at(row.model.scan, p.Ecm)};
    for (std::size_t i = 0; i < std::size(v); ++i) {
      if (i > 0) s += ',';
      append_num(s, v[i]);
    }
    s += '\n';
  }
  return s;
}

}  // namespace hicap::cli
