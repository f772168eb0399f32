/*
 * Writes the program's fixed-width text records, each built as one textio::Record and written to
 * one or more output units: the console, the capture unit, the cross-section unit and the
 * transmission unit. The reaction line, the blank line opening the summary and the barrier line
 * each go to both the console and the capture unit, so the two start each reaction the same way.
 * Numeric fields use fixed widths and decimals, 15/7 for the capture and partial-wave records and
 * 9/2, 9/2, 9/4 for transmission records.
 */
#include "output/report.hpp"

#include "textio/record.hpp"
#include "textio/units.hpp"

namespace output {

using textio::Record;

void write_prompt() { Record().text(kPrompt).write(textio::kConsoleOut); }

void write_reaction_line(int16_t IA1, std::string_view SYM1, int16_t IA2, std::string_view SYM2) {
  Record r;
  r.int7(IA1).text(SYM1).text("    +").int7(IA2).text(SYM2).text("                ");
  r.write(textio::kConsoleOut);
  // One record is written to both the console and the capture unit.
  r.write(textio::kCaptureUnit);
}

void write_headers() {
  Record().text(kCaptureHeader).write(textio::kCaptureUnit);
  // An empty record after the capture header writes a blank line on that unit only.
  Record().write(textio::kCaptureUnit);
  Record().text(kCrossHeader).write(textio::kCrossUnit);
  Record().text(kTransmissionHeader).write(textio::kTransmissionUnit);
}

void write_capture_record(double Ecm, double sigma_cap, double sigma_hi, double sigma_lo) {
  Record()
      .fixed(Ecm, 15, 7)
      .fixed(sigma_cap, 15, 7)
      .fixed(sigma_hi, 15, 7)
      .fixed(sigma_lo, 15, 7)
      .write(textio::kCaptureUnit);
}

void write_transmission_record(double Ecm, double L, double T) {
  Record().fixed(Ecm, 9, 2).fixed(L, 9, 2).fixed(T, 9, 4).write(textio::kTransmissionUnit);
}

void write_partial_wave_record(double Ecm, double sigma_T, double sigma_cap) {
  Record().fixed(Ecm, 15, 7).fixed(sigma_T, 15, 7).fixed(sigma_cap, 15, 7).write(textio::kCrossUnit);
}

namespace {
// One or two values after a label; the second value's field is one character narrower (9 against
// 10).
void energetics(std::string_view label, double first) {
  Record().text(label).fixed(first, 10, 3).write(textio::kConsoleOut);
}
void energetics(std::string_view label, double first, double second) {
  Record().text(label).fixed(first, 10, 3).fixed(second, 9, 3).write(textio::kConsoleOut);
}
}  // namespace

void write_summary(const Summary& s) {
  // Blank lines on the console and the capture unit separate the summary from what was written
  // before.
  Record().write(textio::kConsoleOut);
  Record().write(textio::kCaptureUnit);
  Record barrier;
  barrier.text("VB, RB, W = ").fixed(s.VB, 9, 3).fixed(s.RB, 9, 3).fixed(s.W, 9, 3).text("   ZOQ-v2.2");
  barrier.write(textio::kConsoleOut);
  barrier.write(textio::kCaptureUnit);
  Record().write(textio::kConsoleOut);
  energetics("Q-value,  E*       =", s.Q, s.Estar);
  energetics("Delta_B,  Delta_tr =", s.Delta_B, s.Delta_tr);
  energetics("Q4n    ,  Q2n      =", s.Q4n, s.Q2n);
  energetics("Lambda_B           =", s.Lambda_B);
  energetics("average S2n:       =", s.S2n_avg);
}

}  // namespace output
