#include "common.hpp"

#include <hicap/compare.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <hicap/error.hpp>

#ifndef HICAP_VERSION
#define HICAP_VERSION "0.0.0"
#endif

namespace hicap::cli {

std::string_view version() { return HICAP_VERSION; }

void TableOption::add(CLI::App& cmd) {
  cmd.add_option("--table", path,
                 "Nuclide table file (records 'A Z mass-excess/MeV beta2 beta4'); "
                 "default: the built-in table");
}

void add_averaging_options(CLI::App& cmd, Averaging& a) {
  cmd.add_option("--target-loss", a.target_loss,
                 "Energy (MeV, lab) the beam loses in the target: cross sections averaged "
                 "uniformly over Elab-DE..Elab (thin target, constant stopping); the energies "
                 "given are the beam's entering the target, the mid-target ones are added");
  cmd.add_option("--beam-spread", a.beam_spread,
                 "Standard deviation (MeV, lab) of the beam energy: cross sections averaged "
                 "over a Gaussian; with --target-loss both combine");
}

NuclideTable TableOption::load() const {
  if (path.empty()) return NuclideTable::builtin();
  return NuclideTable::load(path);
}

std::vector<std::string> builtin_sources() {
  std::vector<std::string> out;
  const std::string_view s = builtin_table_sources();
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t e = s.find('\n', pos);
    if (e == std::string_view::npos) e = s.size();
    if (e > pos) out.emplace_back(s.substr(pos, e - pos));
    pos = e + 1;
  }
  return out;
}

std::string describe_table(const NuclideTable& t) {
  if (t.is_builtin()) {
    std::string s = "built-in (";
    const std::vector<std::string> src = builtin_sources();
    for (std::size_t i = 0; i < src.size(); ++i) {
      if (i > 0) s += "; ";
      s += src[i];
    }
    return s + ")";
  }
  return t.name() + " (SHA-256 " + t.sha256() + ")";
}

std::string num(double x) { return std::string(Num(x).view()); }

double parse_double(std::string_view text, const std::string& what) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) {
    throw InputError(what, 0, 0, "\"" + std::string(text) + "\" is not a number");
  }
  return v;
}

std::vector<double> parse_values(std::string_view text, const std::string& what) {
  std::vector<double> v;
  if (text.find(':') != std::string_view::npos) {
    const std::size_t a = text.find(':');
    const std::size_t b = text.find(':', a + 1);
    if (b == std::string_view::npos || text.find(':', b + 1) != std::string_view::npos) {
      throw InputError(what, 0, 0,
                       "\"" + std::string(text) + "\" is not a range FROM:TO:STEP");
    }
    const double from = parse_double(text.substr(0, a), what);
    const double to = parse_double(text.substr(a + 1, b - a - 1), what);
    const double step = parse_double(text.substr(b + 1), what);
    if (!(step > 0.0)) throw InputError(what, 0, 0, "the step must be positive");
    if (to < from) throw InputError(what, 0, 0, "the range ends before it starts");
    // Each value from its index, never by adding steps up; TO counts when it lies
    // within 1e-9 of a step of the grid.
    const double steps = std::floor((to - from) / step + 1e-9);
    if (steps > 1e6) throw InputError(what, 0, 0, "more than a million energies");
    const long n = static_cast<long>(steps);
    v.reserve(static_cast<std::size_t>(n) + 1);
    for (long i = 0; i <= n; ++i) v.push_back(from + static_cast<double>(i) * step);
    return v;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t e = text.find(',', pos);
    if (e == std::string_view::npos) e = text.size();
    v.push_back(parse_double(text.substr(pos, e - pos), what));
    if (e == text.size()) break;
    pos = e + 1;
  }
  return v;
}

namespace {

bool write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

namespace {
bool g_stdout_closed = false;
}  // namespace

void set_standard_output_closed(bool closed) { g_stdout_closed = closed; }

void write_output(const std::string& path, std::string_view text, bool no_clobber) {
  write_output_with(path, [text](const OutputSink& put) { put(text); }, no_clobber);
}

void write_output_with(const std::string& path, const std::function<void(const OutputSink&)>& produce,
                       bool no_clobber) {
  if (path.empty() || path == "-") {
    if (g_stdout_closed) throw Failure(1, "cannot write standard output: it is closed");
    produce([](std::string_view text) {
      if (!write_all(1, text)) {
        throw Failure(1, std::string("cannot write standard output: ") + std::strerror(errno));
      }
    });
    return;
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  if (no_clobber && fs::exists(fs::symlink_status(target))) {
    throw Failure(1, path + " exists; use --force to replace it");
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw Failure(1, "cannot write " + path + ": " + std::strerror(errno));
  auto fail = [&](int err) {
    ::unlink(tmpl.c_str());
    throw Failure(1, "cannot write " + path + ": " + std::strerror(err));
  };
  bool closed = false;
  try {
    produce([&](std::string_view text) {
      if (!write_all(fd, text)) {
        const int err = errno;
        ::close(fd);
        closed = true;
        fail(err);
      }
    });
  } catch (...) {
    if (!closed) {
      ::close(fd);
      ::unlink(tmpl.c_str());
    }
    throw;
  }
  // mkstemp makes the file private; give it the mode a newly created file gets
  // under the user's umask, as any other program's output would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) fail(errno);
  if (no_clobber) {
    // link() refuses an existing name: no window in which another file is replaced.
    if (::link(tmpl.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmpl.c_str());
      if (err == EEXIST) throw Failure(1, path + " exists; use --force to replace it");
      throw Failure(1, "cannot write " + path + ": " + std::strerror(err));
    }
    ::unlink(tmpl.c_str());
    return;
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) fail(errno);
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw InputError(path, 0, 0, std::string("cannot read: ") + std::strerror(errno));
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) throw InputError(path, 0, 0, "cannot read");
  return s;
}

std::vector<std::string> barrier_distribution_column(const std::vector<double>& E,
                                                     const std::vector<double>& sigma) {
  std::vector<std::string> D(E.size());
  for (std::size_t i = 1; i + 1 < E.size(); ++i) {
    if (!(E[i - 1] < E[i] && E[i] < E[i + 1])) continue;
    const SecondDifference c = second_difference(E[i - 1], E[i], E[i + 1]);
    D[i] = std::string(Num(c.c_minus * (E[i - 1] * sigma[i - 1]) + c.c_mid * (E[i] * sigma[i]) +
                           c.c_plus * (E[i + 1] * sigma[i + 1]))
                           .view());
  }
  return D;
}

std::string printf_text(const char* format, double x) {
  char b[64];
  std::snprintf(b, sizeof b, format, x);
  return b;
}

}  // namespace hicap::cli
