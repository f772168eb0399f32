#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include <hicap/error.hpp>
#include <hicap/table.hpp>

#include "cleanup.hpp"
#include "commands.hpp"

namespace hicap::cli {

namespace {

void print_error(const std::string& message) {
  // One line, whatever the message holds, and no byte that a terminal obeys.
  std::string line = "hicap: " + printable(message);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string version_text() {
  std::string s = "hicap " + std::string(version()) + "\nbuilt-in nuclide table:\n";
  for (const std::string& src : builtin_sources()) s += "  " + src + "\n";
  return s;
}

}  // namespace

int run(int argc, char** argv, bool stdout_closed) {
  install_cleanup_handlers();
  Context ctx;
  ctx.writer.stdout_closed = stdout_closed;
  for (int i = 0; i < argc; ++i) ctx.argv.emplace_back(argv[i]);

  CLI::App app{"hicap: capture cross sections of heavy-ion reactions.\n"
               "Without arguments, the classic interactive program runs.\n"
               "Example: hicap calc 48Ca+208Pb",
               "hicap"};
  app.require_subcommand(0, 1);
  bool show_version = false;
  app.add_flag("--version", show_version, "Print the version and the built-in table's sources");

  // Every command of the program; a new command adds its line here.
  struct Command {
    const char* name;
    void (*add)(CLI::App&, Context&);
  };
  static constexpr Command kCommands[] = {
      {"calc", add_calc_command},       {"scan", add_scan_command},
      {"table", add_table_command},     {"compare", add_compare_command},
      {"validate", add_validate_command}, {"plot", add_plot_command},
      {"fit", add_fit_command},         {"er", add_er_command},
      {"stopping", add_stopping_command}, {"data", add_data_command},
  };
  // A run sets up only the command it names (the options of every command cost
  // about 1.5 M instructions and a dozen page faults at each start); without a
  // command name first (--help, --version, a mistyped name) every command is
  // set up, so that the help lists them all and the errors stay the same.
  const std::string_view first = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  bool named = false;
  for (const Command& c : kCommands) named = named || first == c.name;
  for (const Command& c : kCommands) {
    if (!named || first == c.name) c.add(app, ctx);
  }

  try {
    app.parse(argc, argv);
    if (show_version) {
      const std::string v = version_text();
      std::fwrite(v.data(), 1, v.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (app.get_subcommands().empty()) throw Failure(2, "no command given; see hicap --help");
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    print_error(e.what());
    return 2;
  } catch (const InputError& e) {
    print_error(e.what());
    return 2;
  } catch (const Failure& e) {
    print_error(e.what());
    return e.status;
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
    return 1;
  } catch (const std::exception& e) {
    print_error(e.what());
    return 1;
  }
  return ctx.status;
}

}  // namespace hicap::cli
