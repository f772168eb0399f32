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
    // converged after 51 iterations
    f.p[ErParameter::Zeta] = 1518.8254411246789;
    f.p[ErParameter::Tau] = 68.127979080783064;
    f.p[ErParameter::AfOverAn] = 1.032629146897394;
    f.p[ErParameter::ShellScale] = 15.41872133634809;
    f.p[ErParameter::Damping] = 4.8798540574674787;
    f.covariance = {2695.155293444318, -283.77935355142694, -0.0072878061757975909, 38.238991067011192, -7.1588888576633298, -283.77935355142694, 58.461354037513424, -0.014085349465971307, 12.987723857350815, -1.6828611187455744, -0.0072878061757975909, -0.014085349465971307, 4.2044393179619043e-05, -0.023445504157650312, 0.0033319832053616107, 38.238991067011192, 12.987723857350815, -0.023445504157650312, 35.015542460586822, -4.3323378515560007, -7.1588888576633298, -1.6828611187455744, 0.0033319832053616107, -4.3323378515560007, 0.55562775561370847};
    f.data_sha256 = "ab0a1db529dc0bf9401189e27fd301ac0325caef43633cbf750e2516062d1659";
    f.points = 120;
    f.chi2 = 1145.8613696974642;
    f.ndf = 115;
    return f;
  }();
  return fit;
}

}  // namespace hicap
