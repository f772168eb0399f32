// One run of the calculator: open the files, load the grid, ask for the reaction,
// search the table, set up the barrier, scan the energies, report.
#pragma once

namespace driver {

// File names in the working directory.
inline constexpr const char* kDataFile = "MQ7_Beta4.txt";
inline constexpr const char* kCaptureFile = "sigma_cap.DAT";
inline constexpr const char* kTransmissionFile = "T.DAT";
inline constexpr const char* kCrossFile = "CROSS_T.DAT";

// Returns 0 after a normal run; a failure ends the program with its diagnostic.
int run();

}  // namespace driver
