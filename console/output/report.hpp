// Every record the program writes: the prompt and report on the console, and the
// records of "sigma_cap.DAT" (unit 3), "T.DAT" (unit 9) and "CROSS_T.DAT" (unit 10).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string_view>

#include "textio/output_unit.hpp"

namespace output {

inline constexpr std::string_view kPrompt = "INPUT REACTION: A1, Z1, A2, Z2";
inline constexpr std::string_view kCaptureHeader =
    "     Ecm (MeV),     ZOQ-v2.2(mb),  sigma+error,  sigma-error";
inline constexpr std::string_view kCrossHeader = "     Ecm (MeV),   sigma with T,  ZOQ-v2.2(mb)";
inline constexpr std::string_view kTransmissionHeader = "     Ecm       L       T   ";

// What the four-decimal field of a transmission shows when that does not depend
// on its last bits: transmissions far below half a unit of the fourth decimal,
// or as far above 1 less half a unit, show "0.0000" and "1.0000".
enum TransmissionText : uint8_t { kOtherText, kShowsZero, kShowsOne };
TransmissionText transmission_text(double t);

struct Summary {
  double VB, RB, W, Q, Estar, Delta_B, Delta_tr, Q4n, Q2n, Lambda_B, S2n_avg;
};

// The writer of a run's records, with what it remembers of the records before:
// "T.DAT" repeats its fields (the energy for a whole block of 101 records, the
// partial waves 0 to 100 in every block, long runs of transmissions that are
// exactly 0 or 1), and a field equal to the one before is not rendered again.
class Report {
 public:
  Report(textio::OutputUnit& screen, textio::OutputUnit& capture, textio::OutputUnit& transmission,
         textio::OutputUnit& cross)
      : screen_(screen), capture_(capture), transmission_(transmission), cross_(cross) {}

  void write_prompt();
  void write_reaction_line(int16_t IA1, std::string_view SYM1, int16_t IA2, std::string_view SYM2);
  void write_headers();
  void write_capture_record(double Ecm, double sigma_cap, double sigma_hi, double sigma_lo);
  void write_transmission_record(double Ecm, double L, double T);
  // The records of partial waves L = 0, 1, ..., count - 1 at Ecm, with
  // transmissions T[0..count): the same bytes as count write_transmission_record.
  void write_transmission_block(double Ecm, const double* T, int count);
  void write_partial_wave_record(double Ecm, double sigma_T, double sigma_cap);
  void write_summary(const Summary& s);

 private:
  // A nine-column field and the value (to the bit) it was rendered from.
  struct F9Memo {
    uint64_t bits = 0;
    bool valid = false;
    char text[9];
  };
  static const char* f9(F9Memo& m, double x, int d);
  void energetics(std::string_view label, double first);
  void energetics(std::string_view label, double first, double second);

  // The records of the last block of "T.DAT", with their line ends: the wave
  // column is the same in every block, the energy changes once a block, and
  // most transmissions are those of the energy before. A block is this text
  // with the fields that changed rendered again.
  static constexpr int kBlockRecords = 101;
  static constexpr size_t kBlockStride = 28 + 2;  // a record and CR LF
  struct Block {
    int count = 0;  // records in the text; 0 before the first block
    uint64_t energy = 0;
    TransmissionText shows[kBlockRecords];  // what each transmission field shows
    char text[kBlockRecords * kBlockStride];
  };

  textio::OutputUnit& screen_;
  textio::OutputUnit& capture_;
  textio::OutputUnit& transmission_;
  textio::OutputUnit& cross_;
  F9Memo energy_memo_;
  F9Memo wave_memo_[kBlockRecords];
  F9Memo transmission_memo_;
  Block block_;
};

}  // namespace output
