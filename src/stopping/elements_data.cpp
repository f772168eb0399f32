// Element data for the stopping powers.
//
// Atomic weights: the standard atomic weights of IUPAC/CIAAW (abridged to five
// significant figures, "Standard atomic weights of the elements 2021", Pure
// Appl. Chem. 96 (2024) 1187); for Tc, Pm and Z >= 84 except Th, Pa and U, the
// mass number of the longest-lived isotope.
// Mean excitation energies: ICRU Report 37 (1984), Table 4.3, the values that
// ICRU Report 49 (1993) keeps for the elements (and that NIST's ESTAR and
// PSTAR use); carbon as graphite (78 eV); Z = 93-98 from the same
// interpolation ICRU 37 gives.
// Atoms bound in compounds: ICRU Report 37 (1984), section 5 (after S.M.
// Seltzer and M.J. Berger, Int. J. Appl. Radiat. Isot. 33 (1982) 1189): the
// I-values to use in Bragg's additivity rule for the mean excitation energy of
// a condensed compound, ln I = sum_i n_i Z_i ln I_i / sum_i n_i Z_i, are
// H 19.2, C 81.0, N 82.0, O 106.0, F 112.0 and Cl 180.0 eV. With them the rule
// gives 75.3 eV for water and 56.5 eV for polyethylene, against the 75 and
// 57.4 eV that ICRU 37 and ICRU Report 49 (1993) adopt from measurements.
// Densities: CRC Handbook of Chemistry and Physics (97th ed.), the solid
// element at room temperature; gases at 0 C and 1 atm; Br and Hg liquid; 0 for
// the few elements without a measured bulk density (At, Fr).
#include "detail/stopping_data.hpp"

namespace hicap::detail {
namespace {

constexpr StoppingElement kElements[kLastStoppingZ] = {
    {1.008, 19.2, 8.988e-5},     // 1 H
    {4.0026, 41.8, 1.785e-4},    // 2 He
    {6.94, 40.0, 0.534},         // 3 Li
    {9.0122, 63.7, 1.848},       // 4 Be
    {10.81, 76.0, 2.37},         // 5 B
    {12.011, 78.0, 2.26},        // 6 C (graphite)
    {14.007, 82.0, 1.251e-3},    // 7 N
    {15.999, 95.0, 1.429e-3},    // 8 O
    {18.998, 115.0, 1.696e-3},   // 9 F
    {20.180, 137.0, 9.00e-4},    // 10 Ne
    {22.990, 149.0, 0.971},      // 11 Na
    {24.305, 156.0, 1.738},      // 12 Mg
    {26.982, 166.0, 2.699},      // 13 Al
    {28.085, 173.0, 2.33},       // 14 Si
    {30.974, 173.0, 1.82},       // 15 P
    {32.06, 180.0, 2.07},        // 16 S
    {35.45, 174.0, 3.214e-3},    // 17 Cl
    {39.948, 188.0, 1.784e-3},   // 18 Ar
    {39.098, 190.0, 0.862},      // 19 K
    {40.078, 191.0, 1.55},       // 20 Ca
    {44.956, 216.0, 2.989},      // 21 Sc
    {47.867, 233.0, 4.54},       // 22 Ti
    {50.942, 245.0, 6.11},       // 23 V
    {51.996, 257.0, 7.19},       // 24 Cr
    {54.938, 272.0, 7.44},       // 25 Mn
    {55.845, 286.0, 7.874},      // 26 Fe
    {58.933, 297.0, 8.90},       // 27 Co
    {58.693, 311.0, 8.902},      // 28 Ni
    {63.546, 322.0, 8.96},       // 29 Cu
    {65.38, 330.0, 7.133},       // 30 Zn
    {69.723, 334.0, 5.904},      // 31 Ga
    {72.630, 350.0, 5.323},      // 32 Ge
    {74.922, 347.0, 5.73},       // 33 As
    {78.971, 348.0, 4.81},       // 34 Se
    {79.904, 357.0, 3.12},       // 35 Br
    {83.798, 352.0, 3.733e-3},   // 36 Kr
    {85.468, 363.0, 1.532},      // 37 Rb
    {87.62, 366.0, 2.54},        // 38 Sr
    {88.906, 379.0, 4.469},      // 39 Y
    {91.224, 393.0, 6.506},      // 40 Zr
    {92.906, 417.0, 8.57},       // 41 Nb
    {95.95, 424.0, 10.22},       // 42 Mo
    {98.0, 428.0, 11.50},        // 43 Tc
    {101.07, 441.0, 12.41},      // 44 Ru
    {102.91, 449.0, 12.41},      // 45 Rh
    {106.42, 470.0, 12.02},      // 46 Pd
    {107.87, 470.0, 10.50},      // 47 Ag
    {112.41, 469.0, 8.65},       // 48 Cd
    {114.82, 488.0, 7.31},       // 49 In
    {118.71, 488.0, 7.287},      // 50 Sn
    {121.76, 487.0, 6.691},      // 51 Sb
    {127.60, 485.0, 6.24},       // 52 Te
    {126.90, 491.0, 4.93},       // 53 I
    {131.29, 482.0, 5.894e-3},   // 54 Xe
    {132.91, 488.0, 1.873},      // 55 Cs
    {137.33, 491.0, 3.51},       // 56 Ba
    {138.91, 501.0, 6.145},      // 57 La
    {140.12, 523.0, 6.77},       // 58 Ce
    {140.91, 535.0, 6.773},      // 59 Pr
    {144.24, 546.0, 7.008},      // 60 Nd
    {145.0, 560.0, 7.264},       // 61 Pm
    {150.36, 574.0, 7.52},       // 62 Sm
    {151.96, 580.0, 5.244},      // 63 Eu
    {157.25, 591.0, 7.901},      // 64 Gd
    {158.93, 614.0, 8.23},       // 65 Tb
    {162.50, 628.0, 8.551},      // 66 Dy
    {164.93, 650.0, 8.795},      // 67 Ho
    {167.26, 658.0, 9.066},      // 68 Er
    {168.93, 674.0, 9.321},      // 69 Tm
    {173.05, 684.0, 6.966},      // 70 Yb
    {174.97, 694.0, 9.841},      // 71 Lu
    {178.49, 705.0, 13.31},      // 72 Hf
    {180.95, 718.0, 16.654},     // 73 Ta
    {183.84, 727.0, 19.30},      // 74 W
    {186.21, 736.0, 21.02},      // 75 Re
    {190.23, 746.0, 22.57},      // 76 Os
    {192.22, 757.0, 22.42},      // 77 Ir
    {195.08, 790.0, 21.45},      // 78 Pt
    {196.97, 790.0, 19.32},      // 79 Au
    {200.59, 800.0, 13.546},     // 80 Hg
    {204.38, 810.0, 11.85},      // 81 Tl
    {207.2, 823.0, 11.35},       // 82 Pb
    {208.98, 823.0, 9.747},      // 83 Bi
    {209.0, 830.0, 9.32},        // 84 Po
    {210.0, 825.0, 0.0},         // 85 At
    {222.0, 794.0, 9.73e-3},     // 86 Rn
    {223.0, 827.0, 0.0},         // 87 Fr
    {226.0, 826.0, 5.0},         // 88 Ra
    {227.0, 841.0, 10.07},       // 89 Ac
    {232.04, 847.0, 11.72},      // 90 Th
    {231.04, 878.0, 15.37},      // 91 Pa
    {238.03, 890.0, 18.95},      // 92 U
    {237.0, 902.0, 20.25},       // 93 Np
    {244.0, 921.0, 19.84},       // 94 Pu
    {243.0, 934.0, 13.67},       // 95 Am
    {247.0, 939.0, 13.51},       // 96 Cm
    {247.0, 952.0, 14.78},       // 97 Bk
    {251.0, 966.0, 15.1},        // 98 Cf
};

}  // namespace

const StoppingElement* stopping_element(int32_t z) {
  if (z < 1 || z > kLastStoppingZ) return nullptr;
  return &kElements[z - 1];
}

double bonded_i_ev(int32_t z) {
  switch (z) {
    case 1: return 19.2;
    case 6: return 81.0;
    case 7: return 82.0;
    case 8: return 106.0;
    case 9: return 112.0;
    case 17: return 180.0;
    default: return stopping_element(z)->i_ev;
  }
}

}  // namespace hicap::detail
