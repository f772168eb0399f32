#include "output/report.hpp"

#include <cstring>

#include "textio/fixed.hpp"
#include "textio/record.hpp"

namespace output {

using textio::Record;

namespace {

uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A "T.DAT" record: a blank column and three fields of nine, E, L and T.
constexpr int kEnergyAt = 1, kWaveAt = 10, kTransmissionAt = 19, kTransmissionRecord = 28;

void compose_transmission(char* p, const char* e_text, const char* l_text, const char* t_text) {
  p[0] = ' ';
  std::memcpy(p + kEnergyAt, e_text, 9);
  std::memcpy(p + kWaveAt, l_text, 9);
  std::memcpy(p + kTransmissionAt, t_text, 9);
}

}  // namespace

void Report::write_prompt() { Record().text(kPrompt).write(screen_); }

void Report::write_reaction_line(int16_t IA1, std::string_view SYM1, int16_t IA2, std::string_view SYM2) {
  Record r;
  r.int7(IA1).text(SYM1).text("    +").int7(IA2).text(SYM2).text("                ");
  r.write(screen_);
  r.write(capture_);
}

void Report::write_headers() {
  Record().text(kCaptureHeader).write(capture_);
  Record().write(capture_);
  Record().text(kCrossHeader).write(cross_);
  Record().text(kTransmissionHeader).write(transmission_);
}

void Report::write_capture_record(double Ecm, double sigma_cap, double sigma_hi, double sigma_lo) {
  Record()
      .fixed(Ecm, 15, 7)
      .fixed(sigma_cap, 15, 7)
      .fixed(sigma_hi, 15, 7)
      .fixed(sigma_lo, 15, 7)
      .write(capture_);
}

// The text of x in nine columns with d decimals; the same bytes render_fixed
// gives, rendered again only when x differs (to the bit) from the memo's value.
const char* Report::f9(F9Memo& m, double x, int d) {
  const uint64_t b = bits_of(x);
  if (!m.valid || m.bits != b) {
    if (d == 4 && b <= bits_of(1.0)) {  // +0 to 1, a transmission
      textio::render_f9_4_unit(m.text, x);
    } else {
      textio::render_fixed(m.text, x, 9, d);
    }
    m.bits = b;
    m.valid = true;
  }
  return m.text;
}

void Report::write_transmission_record(double Ecm, double L, double T) {
  const char* l_text;
  char l_buf[9];
  if (L >= 0.0 && L <= 100.0 && L == static_cast<double>(static_cast<int>(L))) {
    l_text = f9(wave_memo_[static_cast<int>(L)], L, 2);
  } else {
    textio::render_fixed(l_buf, L, 9, 2);
    l_text = l_buf;
  }
  // Rendered in place in the unit's buffer: a blank column and three fields.
  const char* e_text = f9(energy_memo_, Ecm, 2);
  const char* t_text = f9(transmission_memo_, T, 4);
  compose_transmission(transmission_.append_record(kTransmissionRecord), e_text, l_text, t_text);
}

TransmissionText transmission_text(double t) {
  if (t >= 0.0 && t < 0.49e-4) return kShowsZero;
  if (t > 0.99996 && t <= 1.0) return kShowsOne;
  return kOtherText;
}

void Report::write_transmission_block(double Ecm, const double* T, int count) {
  static_assert(kBlockStride == kTransmissionRecord + 2);
  char* p = count > 0 && count <= kBlockRecords
                ? transmission_.append_records(kTransmissionRecord, static_cast<size_t>(count))
                : nullptr;
  if (p == nullptr) {
    double L = 0.0;
    for (int k = 0; k < count; ++k) {
      write_transmission_record(Ecm, L, T[k]);
      L = L + 1.0;
    }
    return;
  }
  Block& b = block_;
  const uint64_t e_bits = bits_of(Ecm);
  if (b.count != count) {
    const char* e_text = f9(energy_memo_, Ecm, 2);
    for (int k = 0; k < count; ++k) {
      char* r = b.text + k * kBlockStride;
      compose_transmission(r, e_text, f9(wave_memo_[k], static_cast<double>(k), 2), f9(transmission_memo_, T[k], 4));
      r[kTransmissionRecord] = '\r';
      r[kTransmissionRecord + 1] = '\n';
      b.shows[k] = transmission_text(T[k]);
    }
    b.count = count;
    b.energy = e_bits;
  } else {
    if (b.energy != e_bits) {
      const char* e_text = f9(energy_memo_, Ecm, 2);
      for (int k = 0; k < count; ++k) std::memcpy(b.text + k * kBlockStride + kEnergyAt, e_text, 9);
      b.energy = e_bits;
    }
    for (int k = 0; k < count; ++k) {
      // A field that shows 0.0000 or 1.0000 as before keeps its text.
      const TransmissionText shows = transmission_text(T[k]);
      if (shows != kOtherText && shows == b.shows[k]) continue;
      std::memcpy(b.text + k * kBlockStride + kTransmissionAt, f9(transmission_memo_, T[k], 4), 9);
      b.shows[k] = shows;
    }
  }
  std::memcpy(p, b.text, static_cast<size_t>(count) * kBlockStride);
}

void Report::write_partial_wave_record(double Ecm, double sigma_T, double sigma_cap) {
  Record().fixed(Ecm, 15, 7).fixed(sigma_T, 15, 7).fixed(sigma_cap, 15, 7).write(cross_);
}

void Report::energetics(std::string_view label, double first) {
  Record().text(label).fixed(first, 10, 3).write(screen_);
}

void Report::energetics(std::string_view label, double first, double second) {
  Record().text(label).fixed(first, 10, 3).fixed(second, 9, 3).write(screen_);
}

void Report::write_summary(const Summary& s) {
  Record().write(screen_);
  Record().write(capture_);
  Record barrier;
  barrier.text("VB, RB, W = ").fixed(s.VB, 9, 3).fixed(s.RB, 9, 3).fixed(s.W, 9, 3).text("   ZOQ-v2.2");
  barrier.write(screen_);
  barrier.write(capture_);
  Record().write(screen_);
  energetics("Q-value,  E*       =", s.Q, s.Estar);
  energetics("Delta_B,  Delta_tr =", s.Delta_B, s.Delta_tr);
  energetics("Q4n    ,  Q2n      =", s.Q4n, s.Q2n);
  energetics("Lambda_B           =", s.Lambda_B);
  energetics("average S2n:       =", s.S2n_avg);
}

}  // namespace output
