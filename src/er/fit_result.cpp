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
    // converged after 25 iterations
    f.p[ErParameter::Zeta] = 1634.6835663527831;
    f.p[ErParameter::Tau] = 64.595008186629201;
    f.p[ErParameter::AfOverAn] = 1.0119203213652923;
    f.p[ErParameter::ShellScale] = 1.7262773911533951;
    f.p[ErParameter::Damping] = 11.362360851994623;
    f.covariance = {2244.1882502499711, -236.50149478556295, -0.037855465775871358, -0.33347623936545934, -8.6904907567001395, -236.50149478556295, 52.166523724275748, -0.0090328545464892669, 0.038960893160972558, -0.33688774650009951, -0.037855465775871358, -0.0090328545464892669, 5.3453936407032391e-05, -2.1789965014849671e-05, 0.0023947226066263244, -0.33347623936545934, 0.038960893160972558, -2.1789965014849671e-05, 0.005142524763474903, -0.0085324401195650563, -8.6904907567001395, -0.33688774650009951, 0.0023947226066263244, -0.0085324401195650563, 0.19761724020886456};
    f.data_sha256 = "ab0a1db529dc0bf9401189e27fd301ac0325caef43633cbf750e2516062d1659";
    f.points = 120;
    f.chi2 = 1105.8917792570708;
    f.ndf = 115;
    return f;
  }();
  return fit;
}

}  // namespace hicap
