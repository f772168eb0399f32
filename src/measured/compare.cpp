/*
 * Compares measured cross sections with a model's capture cross section and derives barrier
 * distributions from both. compare takes each measured point to a centre-of-mass energy and
 * evaluates the model there. It then records the ratio, whether the point lies within the model's
 * band, and its pull. Sums gathers per-point figures that finish turns into a mean |log10 ratio|
 * and a chi2 per point, either for one comparison or, through total, for several.
 * compare_with_table first evaluates the model from a nuclide table; compare_text and
 * validate_bundled run it on every set parsed from a text or a bundled file.
 */
#include <hicap/compare.hpp>
#include <hicap/domain.hpp>

#include <hicap/energy.hpp>
#include <hicap/error.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hicap {

namespace {

// The sums over points that make the figures of a comparison.
struct Sums {
  // log sums |log10(model/measured)| over the points that are not upper limits, and logs counts
  // those points; chi2 sums the squared pulls of the points that enter chi2.
  double log = 0.0, chi2 = 0.0;
  std::size_t logs = 0;
  void add(const ComparedPoint& p) {
    if (!p.upper_limit) {
      log += std::fabs(std::log10(p.ratio));
      ++logs;
    }
    if (p.in_chi2) chi2 += p.pull * p.pull;
  }
};

template <class T>
void finish(T& t, const Sums& s) {
  // A figure with nothing to average becomes NaN: a set of upper limits only has no mean log, and
  // a set without positive errors has no chi2. The chi2 divisor is the caller's own in_chi2 count,
  // which compare and total keep in step with the points Sums saw.
  t.mean_abs_log10 = s.logs > 0 ? s.log / static_cast<double>(s.logs) : NAN;
  t.chi2_per_point = t.in_chi2 > 0 ? s.chi2 / static_cast<double>(t.in_chi2) : NAN;
}

}  // namespace

Comparison compare(const Model& model, const MeasuredSet& data, Kinematics k) {
  Comparison c;
  c.energy = data.energy;
  c.kinematics = k;
  c.source = data.source;
  c.reference = data.reference;
  c.notes = data.notes;
  c.reaction = model.reaction;
  Sums sums;
  for (const MeasuredPoint& m : data.points) {
    ComparedPoint p;
    p.line = m.line;
    p.Ecm = centre_of_mass_energy(m.energy, data.energy, model, k);
    check_ecm(p.Ecm, data.source, m.line);
    p.Ecm_error = centre_of_mass_energy_error(m.energy, m.energy_error, data.energy, model, k);
    p.sigma_exp = m.sigma;
    p.error = m.error;
    p.error_minus = m.error_minus;
    p.error_plus = m.error_plus;
    const Point at = evaluate_at(model.excitation, p.Ecm, -1);
    p.sigma_model = at.sigma_cap;
    p.band = at.band;
    p.ratio = p.sigma_model / p.sigma_exp;
    p.upper_limit = m.upper_limit;
    if (p.upper_limit) {
      // A limit is consistent when the model's lower edge is at most the limit. With a model of 10
      // mb and a band of 2 the edge is 5 mb, so a limit of 6 mb is consistent and one of 4 mb is
      // not.
      p.consistent = p.sigma_model / p.band <= p.sigma_exp;
      ++c.limits;
      if (p.consistent) ++c.limits_consistent;
    } else {
      // With the same model of 10 mb and band 2, a measured value is inside anywhere from 5 to 20
      // mb.
      p.inside = p.sigma_model / p.band <= p.sigma_exp && p.sigma_exp <= p.sigma_model * p.band;
      if (p.inside) ++c.inside;
    }
    // Only a value with a positive error gives a pull; a zero or NaN error leaves the point out of
    // chi2 with a NaN pull.
    p.in_chi2 = !p.upper_limit && p.error > 0.0;
    p.pull = p.in_chi2 ? (p.sigma_model - p.sigma_exp) / p.error : NAN;
    if (p.in_chi2) ++c.in_chi2;
    sums.add(p);
    c.points.push_back(p);
  }
  // Without points the figures keep their defaults instead of becoming NaN.
  if (!c.points.empty()) finish(c, sums);
  return c;
}

ComparisonTotal total(const std::vector<Comparison>& comparisons) {
  ComparisonTotal t;
  Sums sums;
  for (const Comparison& c : comparisons) {
    t.points += c.points.size();
    t.inside += c.inside;
    t.in_chi2 += c.in_chi2;
    t.limits += c.limits;
    t.limits_consistent += c.limits_consistent;
    // The total's figures are recomputed from every point rather than averaged over comparisons,
    // so each point weighs the same whatever the size of its set.
    for (const ComparedPoint& p : c.points) sums.add(p);
  }
  if (t.points > 0) finish(t, sums);
  return t;
}

// These are the weights of the three-point second derivative on uneven spacing. With x at 1, 2 and
// 4: h1 = 1, h2 = 2, h = 3, so the weights are 2/3, -1 and 1/3. On f = x^2 (values 1, 4, 16) they
// give 2/3 - 4 + 16/3 = 2, exact for a parabola.
SecondDifference second_difference(double x_minus, double x, double x_plus) {
  const double h1 = x - x_minus, h2 = x_plus - x, h = h1 + h2;
  return {2.0 / (h1 * h), -2.0 / (h1 * h2), 2.0 / (h2 * h)};
}

std::vector<DistributionPoint> barrier_distribution(const std::vector<double>& E,
                                                    const std::vector<double>& sigma,
                                                    const std::vector<double>& error) {
  if (sigma.size() != E.size() || (!error.empty() && error.size() != E.size())) {
    throw InputError("barrier distribution", 0, 0,
                     std::to_string(E.size()) + " energies, " + std::to_string(sigma.size()) +
                         " cross sections" +
                         (error.empty() ? "" : " and " + std::to_string(error.size()) + " errors") +
                         ": give one of each per energy");
  }
  // Indices are sorted rather than values, so p.index still points into the caller's vectors; the
  // stable sort keeps equal energies in input order.
  std::vector<std::size_t> order(E.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return E[a] < E[b]; });
  std::vector<DistributionPoint> d;
  for (std::size_t k = 1; k + 1 < order.size(); ++k) {
    const std::size_t a = order[k - 1], i = order[k], b = order[k + 1];
    // Equal neighbouring energies would make a spacing zero, so such a point yields no value; the
    // first and last energies never yield one, having only one neighbour.
    if (!(E[a] < E[i] && E[i] < E[b])) continue;
    const SecondDifference c = second_difference(E[a], E[i], E[b]);
    DistributionPoint p;
    p.Ecm = E[i];
    p.index = i;
    // D is the second difference of E times sigma at E[i].
    p.D = c.c_minus * (E[a] * sigma[a]) + c.c_mid * (E[i] * sigma[i]) + c.c_plus * (E[b] * sigma[b]);
    if (!error.empty()) {
      const double ea = c.c_minus * E[a] * error[a];
      const double ei = c.c_mid * E[i] * error[i];
      const double eb = c.c_plus * E[b] * error[b];
      // The three contributions are combined in quadrature, as if the errors were independent.
      p.error = std::sqrt(ea * ea + ei * ei + eb * eb);
    }
    d.push_back(p);
  }
  return d;
}

DistributionComparison barrier_distributions(const Comparison& c) {
  std::vector<double> E, s, e, m;
  for (const ComparedPoint& p : c.points) {
    if (p.upper_limit) continue;  // a limit is no value to differentiate
    E.push_back(p.Ecm);
    s.push_back(p.sigma_exp);
    e.push_back(p.error);
    m.push_back(p.sigma_model);
  }
  // The model's distribution is taken at the same energies, without errors, so the two
  // distributions share their points.
  return {barrier_distribution(E, s, e), barrier_distribution(E, m)};
}

std::vector<DistributionPoint> model_barrier_distribution(const ExcitationSetup& s, double Emin,
                                                          double Emax, double step) {
  std::vector<double> E, sigma;
  if (!(step > 0.0) || !(Emax > Emin)) return {};
  // The small addition keeps a range that is a whole number of steps from losing its last energy
  // to rounding: 0 to 1 in steps of 0.1 may divide to just under 10.
  const double steps = std::floor((Emax - Emin) / step + 1e-9);
  if (!(steps < 1e6)) {
    throw InputError("step", 0, 0, "more than a million energies from " + std::to_string(Emin) +
                                       " to " + std::to_string(Emax) + " MeV");
  }
  const auto n = static_cast<std::size_t>(steps) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = Emin + static_cast<double>(i) * step;
    // Energies at or below zero are left out, so a grid starting below zero begins at its first
    // positive energy.
    if (!(e > 0.0)) continue;
    E.push_back(e);
    sigma.push_back(capture_at(s, e).sigma_cap);
  }
  return barrier_distribution(E, sigma);
}

ModelComparison compare_with_table(const NuclideTable& table, MeasuredSet set, Kinematics k,
                                   Missing missing, const std::string& missing_hint) {
  ModelComparison c;
  // The model is always evaluated with missing masses taken as zero; only afterwards does the
  // missing option decide whether that is an error.
  c.model = evaluate(table, set.reaction, Missing::as_zero);
  if (!c.model.lookup.all_found() && missing == Missing::error) {
    throw InputError(reaction_label(set.reaction), 0, 0,
                     missing_message(table, c.model.lookup) +
                         (missing_hint.empty() ? "" : " (" + missing_hint + ")"));
  }
  if (!c.model.lookup.all_found()) check_barrier(c.model);  // computed with the missing masses as 0
  c.comparison = compare(c.model, set, k);
  c.measured = std::move(set);
  return c;
}

std::vector<std::string> comparison_warnings(const ModelComparison& c) {
  std::vector<std::string> w = missing_warnings(c.model.lookup);
  std::vector<double> Ecm;
  Ecm.reserve(c.comparison.points.size());
  for (const ComparedPoint& p : c.comparison.points) Ecm.push_back(p.Ecm);
  for (std::string& d : domain_warnings(c.model, Ecm)) w.push_back(std::move(d));
  // Each warning is prefixed with the set's source so that warnings from several files can be told
  // apart.
  for (std::string& line : w) line = c.comparison.source + ": " + line;
  return w;
}

std::vector<ModelComparison> compare_text(const NuclideTable& table, std::string_view text,
                                          const std::string& source, const MeasuredOptions& options,
                                          Kinematics k, Missing missing, const std::string& missing_hint) {
  std::vector<ModelComparison> all;
  for (MeasuredSet& set : parse_measured_all(text, source, options)) {
    all.push_back(compare_with_table(table, std::move(set), k, missing, missing_hint));
  }
  return all;
}

std::vector<ModelComparison> validate_bundled(const NuclideTable& table) {
  std::vector<ModelComparison> all;
  for (const BundledFile& f : bundled_measured()) {
    for (ModelComparison& c : compare_text(table, f.text, std::string(f.name), {}, kDefaultKinematics)) {
      all.push_back(std::move(c));
    }
  }
  return all;
}

}  // namespace hicap
