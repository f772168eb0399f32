// The commands of the command line. Each lives in its own file and registers
// itself on the program's App; cli/main.cpp lists them all in one place.
#pragma once

#include <CLI/CLI.hpp>

#include "common.hpp"

namespace hicap::cli {

void add_calc_command(CLI::App& app, Context& ctx);
void add_scan_command(CLI::App& app, Context& ctx);
void add_table_command(CLI::App& app, Context& ctx);
void add_compare_command(CLI::App& app, Context& ctx);
void add_validate_command(CLI::App& app, Context& ctx);
void add_plot_command(CLI::App& app, Context& ctx);
void add_fit_command(CLI::App& app, Context& ctx);
void add_er_command(CLI::App& app, Context& ctx);
// hicap validate --er: the residue model against the built-in training set
// (or data_file, in its layout), as text, CSV or JSON.
void run_validate_er(const NuclideTable& table, const std::string& data_file, const std::string& format,
                     const std::string& output, Context& ctx);
void add_stopping_command(CLI::App& app, Context& ctx);
void add_data_command(CLI::App& app, Context& ctx);

// The command line: the arguments after the program name select a command.
// stdout_closed: standard output was closed when the program started. Returns
// the exit status.
int run(int argc, char** argv, bool stdout_closed);

}  // namespace hicap::cli
