// Every record layout of the result files and the console, character for character,
// and the rules of the units under them (line ends, cutting old content).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/report.hpp"
#include "tempdir.hpp"
#include "textio/diag.hpp"
#include "textio/fixed.hpp"
#include "textio/open_file.hpp"
#include "textio/output_unit.hpp"

namespace {

// The console (into a string) and the three result files of a run, and the
// report that writes them.
struct Units {
  explicit Units(std::string* console) { screen.attach_console(false, console); }
  // Opens a result file of the working directory, as the run does.
  void open(textio::OutputUnit& u, const char* name) {
    u.take_buffer();
    const textio::OpenedFile f = textio::open_file(u.number(), name, false);
    u.attach(f.fd, f.regular);
  }
  void finish() {
    for (textio::OutputUnit* u : {&capture, &transmission, &cross, &screen}) u->flush();
    for (textio::OutputUnit* u : {&capture, &transmission, &cross}) u->close();
  }

  textio::Arena arena;
  int in_use = textio::kDataUnit;
  textio::RecordBudget budget;
  textio::OutputUnit screen{textio::kConsoleOut, arena, in_use, budget};
  textio::OutputUnit capture{textio::kCaptureUnit, arena, in_use, budget};
  textio::OutputUnit transmission{textio::kTransmissionUnit, arena, in_use, budget};
  textio::OutputUnit cross{textio::kCrossUnit, arena, in_use, budget};
  output::Report report{screen, capture, transmission, cross};
};

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = std::make_unique<InDir>(dir_.path());
    reopen();
    units_->open(units_->capture, "sigma_cap.DAT");
    units_->open(units_->transmission, "T.DAT");
    units_->open(units_->cross, "CROSS_T.DAT");
  }
  void TearDown() override {
    units_.reset();
    in_.reset();
  }
  // A new run's units, none of the files open.
  void reopen() { units_ = std::make_unique<Units>(&console_); }
  void finish() { units_->finish(); }
  output::Report& report() { return units_->report; }

  TempDir dir_;
  std::unique_ptr<InDir> in_;
  std::string console_;
  std::unique_ptr<Units> units_;
};

TEST_F(Records, ReactionLineOnConsoleAndInCaptureFile) {
  report().write_reaction_line(48, "Ca", 208, "Pb");
  finish();
  const std::string line = "      48Ca    +    208Pb                ";
  ASSERT_EQ(line.size(), 40u);
  EXPECT_EQ(console_, line + "\n");
  EXPECT_EQ(dir_.read("sigma_cap.DAT"), line + "\r\n");
}

TEST_F(Records, PromptAndHeaders) {
  report().write_prompt();
  report().write_headers();
  finish();
  EXPECT_EQ(console_, " INPUT REACTION: A1, Z1, A2, Z2\n");
  EXPECT_EQ(dir_.read("sigma_cap.DAT"),
            "      Ecm (MeV),     ZOQ-v2.2(mb),  sigma+error,  sigma-error\r\n \r\n");
  EXPECT_EQ(dir_.read("CROSS_T.DAT"), "      Ecm (MeV),   sigma with T,  ZOQ-v2.2(mb)\r\n");
  EXPECT_EQ(dir_.read("T.DAT"), "      Ecm       L       T   \r\n");
}

TEST_F(Records, DataRecords) {
  report().write_capture_record(190, 37.5, 61, 23.25);
  report().write_capture_record(0.0, INFINITY, INFINITY, INFINITY);
  report().write_transmission_record(190, 12, 0.5);
  report().write_transmission_record(1e6, 100, 1.0);
  report().write_partial_wave_record(200, 226.4039, NAN);
  finish();
  const std::string cap1 = "     190.0000000     37.5000000     61.0000000     23.2500000";
  const std::string cap0 = "       0.0000000       Infinity       Infinity       Infinity";
  ASSERT_EQ(cap1.size(), 61u);
  EXPECT_EQ(dir_.read("sigma_cap.DAT"), cap1 + "\r\n" + cap0 + "\r\n");
  const std::string tr = "    190.00    12.00   0.5000";
  ASSERT_EQ(tr.size(), 28u);
  EXPECT_EQ(dir_.read("T.DAT"), tr + "\r\n" + " *********   100.00   1.0000\r\n");
  EXPECT_EQ(dir_.read("CROSS_T.DAT"), "     200.0000000    226.4039000            NaN\r\n");
}

// A block of partial-wave records is the records written one by one, also
// where the block meets the end of the output buffer (written one by one then),
// for transmissions outside [0, 1], and from block to block as the energy and
// the transmissions change: fields that cross from showing 0.0000 or 1.0000 to
// something else and back, energies repeated, blocks of other lengths.
TEST_F(Records, TransmissionBlockIsRecordsOneByOne) {
  struct Block {
    double E;
    int count;
    double T[101];
  };
  std::vector<Block> blocks;
  double E = 180.0;
  for (int b = 0; b < 40; ++b) {  // 40 x 101 records: more than one buffer
    Block blk{E, b == 17 ? 50 : (b == 18 ? 1 : 101), {}};
    for (int k = 0; k < 101; ++k) {
      blk.T[k] = k < 40 ? 1.0 : (k < 90 ? std::exp(-0.25 * (k - 40 - 0.1 * b)) : 0.0);
    }
    blk.T[5] = 0.03125;  // an exact tie: to the even digit
    blk.T[7] = -0.0;
    blk.T[8] = 1.5;
    blk.T[9] = NAN;
    // Near the edges of 0.0000 and 1.0000, changing every block.
    const double near_zero[] = {0.3e-4, 0.49e-4, 0.5e-4, std::nextafter(0.49e-4, 0.0), 1e-300, 0.0};
    const double near_one[] = {0.99997, 0.99996, std::nextafter(0.99996, 1.0), 0.99995, 1.0, 0.9999};
    blk.T[10] = near_zero[b % 6];
    blk.T[11] = near_one[b % 6];
    blk.T[12] = (b % 2 == 0) ? 0.0 : 0.7;
    blocks.push_back(blk);
    if (b % 5 != 4) E = E + 0.5;  // some energies twice in a row
  }
  for (const Block& blk : blocks) {
    for (int k = 0; k < blk.count; ++k) report().write_transmission_record(blk.E, k, blk.T[k]);
  }
  finish();
  const std::string expected = dir_.read("T.DAT");
  EXPECT_EQ(expected.substr(5 * 30, 30), "    180.00     5.00   0.0312\r\n");
  EXPECT_EQ(expected.substr(7 * 30, 30), "    180.00     7.00   0.0000\r\n");
  EXPECT_EQ(expected.substr(8 * 30, 30), "    180.00     8.00   1.5000\r\n");
  EXPECT_EQ(expected.substr(11 * 30, 30), "    180.00    11.00   1.0000\r\n");

  reopen();
  units_->open(units_->transmission, "T.DAT");
  for (const Block& blk : blocks) report().write_transmission_block(blk.E, blk.T, blk.count);
  finish();
  EXPECT_EQ(dir_.read("T.DAT"), expected);
}

// The transmissions a block does not render again show 0.0000 or 1.0000
// whatever their last bits.
TEST(TransmissionText, ShortcutsShowWhatTheRendererShows) {
  std::vector<double> ts = {0.0, -0.0, 1e-300, 0.49e-4, 0.5e-4, 0.99996, 0.99995, 1.0,
                            std::nextafter(1.0, 2.0), NAN, -1e-9};
  for (double edge : {0.49e-4, 0.5e-4, 0.99996, 0.99995, 1.0}) {
    double t = edge;
    for (int i = 0; i < 50; ++i) t = std::nextafter(t, 0.0);
    for (int i = 0; i < 100; ++i, t = std::nextafter(t, 2.0)) ts.push_back(t);
  }
  for (int i = 0; i <= 100000; ++i) ts.push_back(i / 100000.0);
  int zeros = 0, ones = 0;
  for (double t : ts) {
    char text[9];
    textio::render_fixed(text, t, 9, 4);
    const std::string shown(text, 9);
    switch (output::transmission_text(t)) {
      case output::kShowsZero:
        ++zeros;
        EXPECT_EQ(shown, "   0.0000") << t;
        break;
      case output::kShowsOne:
        ++ones;
        EXPECT_EQ(shown, "   1.0000") << t;
        break;
      case output::kOtherText:
        break;
    }
  }
  EXPECT_GT(zeros, 50);
  EXPECT_GT(ones, 50);
  EXPECT_EQ(output::transmission_text(1.5), output::kOtherText);
  EXPECT_EQ(output::transmission_text(NAN), output::kOtherText);
}

TEST_F(Records, Summary) {
  report().write_summary({183.25, 11.5, 3.75, -152.5, 30.75, 0.878, 1.0, -6.597, -2.599, 0.0556, 12.806});
  finish();
  const std::string barrier = " VB, RB, W =   183.250   11.500    3.750   ZOQ-v2.2";
  ASSERT_EQ(barrier.size(), 51u);
  EXPECT_EQ(console_,
            " \n" + barrier + "\n \n"
            " Q-value,  E*       =  -152.500   30.750\n"
            " Delta_B,  Delta_tr =     0.878    1.000\n"
            " Q4n    ,  Q2n      =    -6.597   -2.599\n"
            " Lambda_B           =     0.056\n"
            " average S2n:       =    12.806\n");
  EXPECT_EQ(dir_.read("sigma_cap.DAT"), " \r\n" + barrier + "\r\n");
}

TEST_F(Records, FirstRecordCutsOldContent) {
  reopen();
  dir_.write("sigma_cap.DAT", std::string(5000, 'x') + "\r\n");
  dir_.write("T.DAT", "old transmissions\r\n");
  units_->open(units_->capture, "sigma_cap.DAT");
  units_->open(units_->transmission, "T.DAT");
  report().write_capture_record(1, 2, 3, 4);
  finish();
  EXPECT_EQ(dir_.read("sigma_cap.DAT"),
            "       1.0000000      2.0000000      3.0000000      4.0000000\r\n");
  EXPECT_EQ(dir_.read("T.DAT"), "old transmissions\r\n");  // never written: kept
}

}  // namespace
