// Fits the residue model's six global parameters to the measured cross
// sections compiled in (data/er/train.csv) and prints the result as the block
// that src/er/fit_result.cpp holds, then the residuals per group.
//
//   hicap_fit_er [--start-stored] [--points] [--fix NAME=VALUE]...
//
// --start-stored starts from the stored parameters rather than the literature's
// values; --points lists every point with the model's value; --fix holds a
// parameter at a value (it then has no variance).
//
// The fit: Levenberg-Marquardt on the residuals er_residual() (log10 of the
// model over the measured value, divided by the measured error on the model's
// side, and kErModelSpread in quadrature; upper limits count only when the
// model is above them), numerical derivatives by central differences. The
// covariance is the inverse of J^T J, scaled by chi2/ndf when that is above 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <hicap/er.hpp>
#include <hicap/fit.hpp>
#include <hicap/reaction.hpp>
#include <hicap/table.hpp>

#include "text/sha256.hpp"

using namespace hicap;

namespace {

ErParameters from(std::span<const double> v) {
  ErParameters p{};
  for (std::size_t i = 0; i < kErParameters; ++i) p[i] = v[i];
  return p;
}

bool residuals(const std::vector<ErMeasurement>& data, std::span<const double> v,
               std::span<double> r) {
  const ErParameters p = from(v);
  if (!(p[ErParameter::Tau] > 0.0 && p[ErParameter::AfOverAn] > 0.0 &&
        p[ErParameter::Damping] > 0.0 && p[ErParameter::ShellScale] >= 0.0)) {
    return false;
  }
  const auto cmp = compare_er(NuclideTable::builtin(), data, p, false);
  for (std::size_t i = 0; i < data.size(); ++i) {
    r[i] = cmp[i].computed ? er_residual(data[i], cmp[i].sigma) : 0.0;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> all = {1760.0, 45.0, 1.0, 1.0, 20.0, 2.0};
  std::vector<bool> fixed(kErParameters, false);
  bool points = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--start-stored") {
      const ErFit& s = er_stored_fit();
      for (std::size_t k = 0; k < kErParameters; ++k) all[k] = s.p[k];
    } else if (a == "--points") {
      points = true;
    } else if (a == "--fix" && i + 1 < argc) {
      const std::string f = argv[++i];
      const std::size_t eq = f.find('=');
      bool ok = false;
      for (std::size_t k = 0; k < kErParameters && eq != std::string::npos; ++k) {
        if (f.substr(0, eq) == er_parameter_name(kAllErParameters[k])) {
          all[k] = std::stod(f.substr(eq + 1));
          fixed[k] = ok = true;
        }
      }
      if (!ok) {
        std::fprintf(stderr, "hicap_fit_er: --fix NAME=VALUE, NAME one of zeta, tau, af_an, shell_scale, E_D, k_B\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: hicap_fit_er [--start-stored] [--points] [--fix NAME=VALUE]...\n");
      return 2;
    }
  }
  // The free parameters, and the whole set from them.
  std::vector<std::size_t> free;
  for (std::size_t k = 0; k < kErParameters; ++k) {
    if (!fixed[k]) free.push_back(k);
  }
  std::vector<double> p0;
  for (std::size_t k : free) p0.push_back(all[k]);
  auto full = [&](std::span<const double> v) {
    std::vector<double> w = all;
    for (std::size_t j = 0; j < free.size(); ++j) w[free[j]] = v[j];
    return w;
  };
  std::vector<ErMeasurement> data;
  for (const ErMeasurement& m : er_training_set()) {
    if (m.x != 0) data.push_back(m);
  }
  const std::size_t n = free.size(), m = data.size();
  const Residuals f = [&](std::span<const double> v, std::span<double> r, std::span<double> jac) {
    if (!residuals(data, full(v), r)) return false;
    if (jac.empty()) return true;
    std::vector<double> up(m), dn(m), w(v.begin(), v.end());
    for (std::size_t j = 0; j < n; ++j) {
      const double h = 1e-4 * std::max(1.0, std::fabs(v[j]));
      w[j] = v[j] + h;
      if (!residuals(data, full(w), up)) return false;
      w[j] = v[j] - h;
      if (!residuals(data, full(w), dn)) return false;
      w[j] = v[j];
      for (std::size_t i = 0; i < m; ++i) jac[i * n + j] = (up[i] - dn[i]) / (2.0 * h);
    }
    return true;
  };
  LeastSquaresOptions o;
  o.max_iterations = 100;
  o.ftol = 1e-10;
  o.xtol = 1e-8;
  const LeastSquaresResult res = least_squares(f, p0, m, o);
  const int ndf = static_cast<int>(m) - static_cast<int>(n);
  auto inv = inverse_spd(res.jtj, n);
  const double scale = res.chi2 / ndf > 1.0 ? res.chi2 / ndf : 1.0;
  // The covariance of all six: a fixed parameter has none.
  std::vector<double> cov(kErParameters * kErParameters, 0.0);
  for (std::size_t a = 0; a < n && inv; ++a) {
    for (std::size_t b = 0; b < n; ++b) cov[free[a] * kErParameters + free[b]] = (*inv)[a * n + b] * scale;
  }
  const std::vector<double> best = full(res.p);

  std::printf("    // %s after %d iterations%s\n", res.converged ? "converged" : "NOT converged",
              res.iterations, res.converged ? "" : (": " + res.reason).c_str());
  const char* names[] = {"Zeta", "Tau", "AfOverAn", "ShellScale", "Damping", "BarrierWidths"};
  for (std::size_t i = 0; i < kErParameters; ++i) {
    std::printf("    f.p[ErParameter::%s] = %.17g;%s\n", names[i], best[i], fixed[i] ? "  // fixed" : "");
  }
  std::printf("    f.covariance = {");
  for (std::size_t i = 0; i < cov.size(); ++i) std::printf("%s%.17g", i ? ", " : "", cov[i]);
  std::printf("};\n");
  std::printf("    f.data_sha256 = \"%s\";\n", sha256_hex(er_training_text()).c_str());
  std::printf("    f.points = %zu;\n    f.chi2 = %.17g;\n    f.ndf = %d;\n", m, res.chi2, ndf);

  // The residuals per group, at the fitted parameters.
  const auto cmp = compare_er(NuclideTable::builtin(), data, from(best), false);
  std::map<std::string, std::pair<double, int>> rms;
  int limits = 0, limits_ok = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (points) {
      std::printf("# %-6s %-10s %-6s %-6s %-3s E* %6.2f  measured %10.4g%s  model %10.4g  log10 %+6.2f\n",
                  data[i].id.c_str(), data[i].group.c_str(),
                  nuclide_label(data[i].reaction.A1, data[i].reaction.Z1).c_str(),
                  nuclide_label(data[i].reaction.A2, data[i].reaction.Z2).c_str(),
                  data[i].channel.c_str(), cmp[i].Estar, data[i].sigma,
                  data[i].upper_limit ? " (limit)" : "", cmp[i].sigma, cmp[i].residual);
    }
    if (!cmp[i].computed) continue;
    if (data[i].upper_limit) {
      ++limits;
      limits_ok += cmp[i].sigma <= data[i].sigma;
      continue;
    }
    auto& a = rms[data[i].group];
    a.first += cmp[i].residual * cmp[i].residual;
    ++a.second;
  }
  std::printf("# sd:");
  for (std::size_t i = 0; i < kErParameters; ++i) {
    std::printf(" %s %.4g", names[i], std::sqrt(cov[i * kErParameters + i]));
  }
  std::printf("\n");
  for (const auto& [group, a] : rms) {
    std::printf("# %-10s rms log10 %.3f over %d points\n", group.c_str(), std::sqrt(a.first / a.second),
                a.second);
  }
  std::printf("# upper limits respected: %d of %d\n", limits_ok, limits);
  return res.converged ? 0 : 1;
}
