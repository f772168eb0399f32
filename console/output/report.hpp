// Every record the program writes: the prompt and report on the console, and the
// records of "sigma_cap.DAT" (unit 3), "T.DAT" (unit 9) and "CROSS_T.DAT" (unit 10).
#pragma once

#include <cstdint>
#include <string_view>

namespace output {

inline constexpr std::string_view kPrompt = "INPUT REACTION: A1, Z1, A2, Z2";
inline constexpr std::string_view kCaptureHeader =
    "     Ecm (MeV),     ZOQ-v2.2(mb),  sigma+error,  sigma-error";
inline constexpr std::string_view kCrossHeader = "     Ecm (MeV),   sigma with T,  ZOQ-v2.2(mb)";
inline constexpr std::string_view kTransmissionHeader = "     Ecm       L       T   ";

void write_prompt();
void write_reaction_line(int16_t IA1, std::string_view SYM1, int16_t IA2, std::string_view SYM2);
void write_headers();
void write_capture_record(double Ecm, double sigma_cap, double sigma_hi, double sigma_lo);
void write_transmission_record(double Ecm, double L, double T);
// The records of partial waves L = 0, 1, ..., count - 1 at Ecm, with
// transmissions T[0..count): the same bytes as count write_transmission_record.
void write_transmission_block(double Ecm, const double* T, int count);
void write_partial_wave_record(double Ecm, double sigma_T, double sigma_cap);

// What the four-decimal field of a transmission shows when that does not depend
// on its last bits: transmissions far below half a unit of the fourth decimal,
// or as far above 1 less half a unit, show "0.0000" and "1.0000".
enum TransmissionText : uint8_t { kOtherText, kShowsZero, kShowsOne };
TransmissionText transmission_text(double t);

struct Summary {
  double VB, RB, W, Q, Estar, Delta_B, Delta_tr, Q4n, Q2n, Lambda_B, S2n_avg;
};
void write_summary(const Summary& s);

}  // namespace output
