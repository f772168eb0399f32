// The residue model's parameters as fitted by tools/fit_er to data/er/train.csv
// (the digest below is that file's SHA-256; a test checks it and that these
// values are the minimum of the fit's chi2 on it). Do not edit by hand: run
//   build/tools/hicap_fit_er > fit.txt
// and copy its block here.
#include <hicap/er.hpp>

namespace hicap {

const ErFit& er_stored_fit() {
  static const ErFit fit = [] {
    ErFit f;
    // converged after 13 iterations
    f.p[ErParameter::Zeta] = 1573.9939329725055;
    f.p[ErParameter::Tau] = 67.318566417786172;
    f.p[ErParameter::AfOverAn] = 1.0151043790453684;
    f.p[ErParameter::ShellScale] = 1.7011686525535317;
    f.p[ErParameter::Damping] = 11.25453901484746;
    f.covariance = {2320.3241448870049, -243.88493289015798, -0.026934018675560521, 0.012093467067854207, -8.3237095539856742, -243.88493289015798, 50.590305951508789, -0.011516701505004631, 0.0013155157644253632, -0.51565770672364353, -0.026934018675560521, -0.011516701505004631, 5.6045617352489052e-05, -7.0196904341439038e-06, 0.0026267718143074483, 0.012093467067854207, 0.0013155157644253632, -7.0196904341439038e-06, 4.0104443663986647e-05, -0.00061970175783642269, -8.3237095539856742, -0.51565770672364353, 0.0026267718143074483, -0.00061970175783642269, 0.20651723308160999};
    f.data_sha256 = "ab0a1db529dc0bf9401189e27fd301ac0325caef43633cbf750e2516062d1659";
    f.points = 120;
    f.chi2 = 1106.2855657642438;
    f.ndf = 115;
    return f;
  }();
  return fit;
}

}  // namespace hicap
