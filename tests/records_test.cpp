// Every record layout of the result files and the console, character for character,
// and the rules of the units under them (line ends, cutting old content).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/report.hpp"
#include "tempdir.hpp"
#include "textio/units.hpp"

namespace {

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    textio::reset_units();
    textio::set_console_sink(&console_);
    in_ = std::make_unique<InDir>(dir_.path());
    textio::open_unit(textio::kCaptureUnit, "sigma_cap.DAT");
    textio::open_unit(textio::kTransmissionUnit, "T.DAT");
    textio::open_unit(textio::kCrossUnit, "CROSS_T.DAT");
  }
  void TearDown() override {
    in_.reset();
    textio::reset_units();
  }
  void finish() { textio::close_all(); }

  TempDir dir_;
  std::unique_ptr<InDir> in_;
  std::string console_;
};

TEST_F(Records, ReactionLineOnConsoleAndInCaptureFile) {
  output::write_reaction_line(48, "Ca", 208, "Pb");
  finish();
  const std::string line = "      48Ca    +    208Pb                ";
  ASSERT_EQ(line.size(), 40u);
  EXPECT_EQ(console_, line + "\n");
  EXPECT_EQ(dir_.read("sigma_cap.DAT"), line + "\r\n");
}

TEST_F(Records, PromptAndHeaders) {
  output::write_prompt();
  output::write_headers();
  finish();
  EXPECT_EQ(console_, " INPUT REACTION: A1, Z1, A2, Z2\n");
  EXPECT_EQ(dir_.read("sigma_cap.DAT"),
            "      Ecm (MeV),     ZOQ-v2.2(mb),  sigma+error,  sigma-error\r\n \r\n");
  EXPECT_EQ(dir_.read("CROSS_T.DAT"), "      Ecm (MeV),   sigma with T,  ZOQ-v2.2(mb)\r\n");
  EXPECT_EQ(dir_.read("T.DAT"), "      Ecm       L       T   \r\n");
}

TEST_F(Records, DataRecords) {
  output::write_capture_record(190, 37.5, 61, 23.25);
  output::write_capture_record(0.0, INFINITY, INFINITY, INFINITY);
  output::write_transmission_record(190, 12, 0.5);
  output::write_transmission_record(1e6, 100, 1.0);
  output::write_partial_wave_record(200, 226.4039, NAN);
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
// where the block meets the end of the output buffer (written one by one then)
// and for transmissions outside [0, 1].
TEST_F(Records, TransmissionBlockIsRecordsOneByOne) {
  double T[101];
  for (int k = 0; k < 101; ++k) T[k] = k < 40 ? 1.0 : (k < 90 ? std::exp(-0.25 * (k - 40)) : 0.0);
  T[5] = 0.03125;  // an exact tie: to the even digit
  T[7] = -0.0;
  T[8] = 1.5;
  T[9] = NAN;
  std::string expected;
  double E = 180.0;
  for (int block = 0; block < 30; ++block) {  // 30 x 101 records: more than one buffer
    for (int k = 0; k < 101; ++k) {
      output::write_transmission_record(E, k, T[k]);
    }
    E = E + 0.5;
  }
  finish();
  expected = dir_.read("T.DAT");
  ASSERT_EQ(expected.size(), 30u * 101u * 30u);
  EXPECT_EQ(expected.substr(5 * 30, 30), "    180.00     5.00   0.0312\r\n");
  EXPECT_EQ(expected.substr(7 * 30, 30), "    180.00     7.00   0.0000\r\n");
  EXPECT_EQ(expected.substr(8 * 30, 30), "    180.00     8.00   1.5000\r\n");

  textio::reset_units();
  textio::open_unit(textio::kTransmissionUnit, "T.DAT");
  E = 180.0;
  for (int block = 0; block < 30; ++block) {
    output::write_transmission_block(E, T, 101);
    E = E + 0.5;
  }
  finish();
  EXPECT_EQ(dir_.read("T.DAT"), expected);
}

TEST_F(Records, Summary) {
  output::write_summary({183.25, 11.5, 3.75, -152.5, 30.75, 0.878, 1.0, -6.597, -2.599, 0.0556, 12.806});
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
  textio::reset_units();
  dir_.write("sigma_cap.DAT", std::string(5000, 'x') + "\r\n");
  dir_.write("T.DAT", "old transmissions\r\n");
  textio::open_unit(textio::kCaptureUnit, "sigma_cap.DAT");
  textio::open_unit(textio::kTransmissionUnit, "T.DAT");
  output::write_capture_record(1, 2, 3, 4);
  finish();
  EXPECT_EQ(dir_.read("sigma_cap.DAT"),
            "       1.0000000      2.0000000      3.0000000      4.0000000\r\n");
  EXPECT_EQ(dir_.read("T.DAT"), "old transmissions\r\n");  // never written: kept
}

}  // namespace
