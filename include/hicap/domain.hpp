// Where the capture model has been checked against measurement, and where its
// numbers should not be trusted: the model's domain of validity, as
// docs/model.md ("Domain of validity") states it with its evidence. Every front
// end warns from these functions, with the same words; a warning never changes
// a number or the exit status.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <hicap/model.hpp>

namespace hicap {

// Below this fraction of the mean barrier the measured fusion cross sections
// of the bundled sets fall away from the model by factors of 10 and more
// (fusion hindrance, and couplings the Gaussian barrier distribution does not
// hold).
inline constexpr double kDomainBelowVB = 0.93;
// Above this multiple of the mean barrier hicap has no measurement to be
// checked against (the bundled sets reach 1.41 VB), and capture no longer
// follows the barrier's geometry alone.
inline constexpr double kDomainAboveVB = 2.0;
// Compound nuclei lighter than this are light systems: the model is made for
// heavy ones, and the three light ones it was checked on miss by factors 1.6-6
// on average.
inline constexpr int kDomainLightACN = 100;

// The ways an energy or a reaction lies outside the domain, as bits.
enum DomainFlag : unsigned {
  kDomainInside = 0,
  kDomainDeepBelow = 1u << 0,  // Ecm < kDomainBelowVB VB
  kDomainFarAbove = 1u << 1,   // Ecm > kDomainAboveVB VB
  kDomainLight = 1u << 2,      // A1 + A2 < kDomainLightACN
};

// The flags of one centre-of-mass energy (MeV) of the model's reaction.
unsigned domain_flags(const Model& m, double Ecm);

// The flags as one word for a table's cell: "" inside, else the names joined
// by '+' ("deep_below_barrier", "far_above_barrier", "light_system").
std::string domain_word(unsigned flags);

// One sentence per way that energies Ecm (MeV) of the model's reaction lie
// outside the domain, naming their range and what is known there, e.g.
// "Ecm 150-160 MeV lies deep below the barrier (below 0.93 VB = 161.96 MeV):
// ...". Empty when every energy lies inside.
std::vector<std::string> domain_warnings(const Model& m, std::span<const double> Ecm);

}  // namespace hicap
