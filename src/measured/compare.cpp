#include <hicap/compare.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hicap {

Comparison compare(const Model& model, const MeasuredSet& data) {
  Comparison c;
  c.source = data.source;
  c.reaction = model.reaction;
  double sum_log = 0.0, sum_chi2 = 0.0;
  for (const MeasuredPoint& m : data.points) {
    ComparedPoint p;
    p.line = m.line;
    p.Ecm = centre_of_mass_energy(m.energy, data.energy, model);
    p.sigma_exp = m.sigma;
    p.error = m.error;
    const Point at = evaluate_at(model.excitation, p.Ecm, -1);
    p.sigma_model = at.sigma_cap;
    p.band = at.band;
    p.ratio = p.sigma_model / p.sigma_exp;
    p.inside = p.sigma_model / p.band <= p.sigma_exp && p.sigma_exp <= p.sigma_model * p.band;
    p.pull = (p.sigma_model - p.sigma_exp) / p.error;
    if (p.inside) ++c.inside;
    sum_log += std::fabs(std::log10(p.ratio));
    sum_chi2 += p.pull * p.pull;
    c.points.push_back(p);
  }
  const double n = static_cast<double>(c.points.size());
  if (!c.points.empty()) {
    c.mean_abs_log10 = sum_log / n;
    c.chi2_per_point = sum_chi2 / n;
  }
  return c;
}

ComparisonTotal total(const std::vector<Comparison>& comparisons) {
  ComparisonTotal t;
  double sum_log = 0.0, sum_chi2 = 0.0;
  for (const Comparison& c : comparisons) {
    t.points += c.points.size();
    t.inside += c.inside;
    for (const ComparedPoint& p : c.points) {
      sum_log += std::fabs(std::log10(p.ratio));
      sum_chi2 += p.pull * p.pull;
    }
  }
  if (t.points > 0) {
    t.mean_abs_log10 = sum_log / static_cast<double>(t.points);
    t.chi2_per_point = sum_chi2 / static_cast<double>(t.points);
  }
  return t;
}

SecondDifference second_difference(double x_minus, double x, double x_plus) {
  const double h1 = x - x_minus, h2 = x_plus - x, h = h1 + h2;
  return {2.0 / (h1 * h), -2.0 / (h1 * h2), 2.0 / (h2 * h)};
}

std::vector<DistributionPoint> barrier_distribution(const std::vector<double>& E,
                                                    const std::vector<double>& sigma,
                                                    const std::vector<double>& error) {
  std::vector<std::size_t> order(E.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return E[a] < E[b]; });
  std::vector<DistributionPoint> d;
  for (std::size_t k = 1; k + 1 < order.size(); ++k) {
    const std::size_t a = order[k - 1], i = order[k], b = order[k + 1];
    if (!(E[a] < E[i] && E[i] < E[b])) continue;
    const SecondDifference c = second_difference(E[a], E[i], E[b]);
    DistributionPoint p;
    p.Ecm = E[i];
    p.D = c.c_minus * (E[a] * sigma[a]) + c.c_mid * (E[i] * sigma[i]) + c.c_plus * (E[b] * sigma[b]);
    if (!error.empty()) {
      const double ea = c.c_minus * E[a] * error[a];
      const double ei = c.c_mid * E[i] * error[i];
      const double eb = c.c_plus * E[b] * error[b];
      p.error = std::sqrt(ea * ea + ei * ei + eb * eb);
    }
    d.push_back(p);
  }
  return d;
}

DistributionComparison barrier_distributions(const Comparison& c) {
  std::vector<double> E, s, e, m;
  for (const ComparedPoint& p : c.points) {
    E.push_back(p.Ecm);
    s.push_back(p.sigma_exp);
    e.push_back(p.error);
    m.push_back(p.sigma_model);
  }
  return {barrier_distribution(E, s, e), barrier_distribution(E, m)};
}

std::vector<DistributionPoint> model_barrier_distribution(const ExcitationSetup& s, double Emin,
                                                          double Emax, double step) {
  std::vector<double> E, sigma;
  if (!(step > 0.0) || !(Emax > Emin)) return {};
  const auto n = static_cast<std::size_t>(std::floor((Emax - Emin) / step + 1e-9)) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = Emin + static_cast<double>(i) * step;
    if (!(e > 0.0)) continue;
    E.push_back(e);
    sigma.push_back(capture_at(s, e).sigma_cap);
  }
  return barrier_distribution(E, sigma);
}

}  // namespace hicap
