#include "common.hpp"

#include <hicap/stopping.hpp>

#include <hicap/compare.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <hicap/error.hpp>

#include "cleanup.hpp"

#ifndef HICAP_VERSION
#define HICAP_VERSION "0.0.0"
#endif

namespace hicap::cli {

std::string_view version() { return HICAP_VERSION; }

namespace {

constexpr const char* kEstimatesHelp =
    "Built-in masses of nuclides AME2020 has not measured: frdm (default; FRDM(2012), else "
    "the AME2020 estimate) or ame (the AME2020 estimate, else FRDM(2012))";

}  // namespace

void TableOption::add(CLI::App& cmd) {
  cmd.add_option("--table", path,
                 "Nuclide table file (records 'A Z mass-excess/MeV beta2 beta4'); "
                 "default: the built-in table");
  add_estimates(cmd);
  add_masses(cmd);
}

void TableOption::add_masses(CLI::App& cmd) {
  cmd.add_option("--mass", masses,
                 "NUCLIDE=MeV: a user mass excess replacing the table's, e.g. 291Mc=184.18 "
                 "(repeatable; source 'user')")
      ->allow_extra_args(false);
  cmd.add_option("--mass-file", mass_file, "User masses from a file of lines 'A Z MeV' ('#' comments)");
}

void TableOption::add_estimates(CLI::App& cmd) {
  cmd.add_option("--estimates", estimates, kEstimatesHelp);
}

Estimates TableOption::estimates_choice() const {
  return estimates.empty() ? kDefaultEstimates : parse_estimates(estimates, "--estimates");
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

void StackOption::add(CLI::App& cmd, const std::string& energies) {
  cmd.add_option("--backing", backing,
                 "Layers the beam crosses before the target, first first: LAYER[,LAYER...], each "
                 "FORMULA:THICKNESS[:DENSITY] (e.g. Ti:2um); " + energies +
                     " then gives the beam's energy before them");
  cmd.add_option("--target", target,
                 "The target layer, FORMULA:THICKNESS[:DENSITY] (e.g. PuO2:0.5mg/cm2; @O2:0.5mg/cm2 is "
                 "each reaction's target nuclide as its dioxide): its computed "
                 "loss replaces --target-loss, and the spread entering it (--beam-spread and the "
                 "backing's straggling in quadrature) the beam spread");
}

void EnergyOptions::add(CLI::App& cmd, const std::string& grid) {
  auto* c = cmd.add_option("--ecm", ecm,
                           "Centre-of-mass energies (MeV): FROM:TO:STEP or a list a,b,c; default: " + grid);
  auto* l = cmd.add_option("--elab", elab, "Lab energies of the projectile (MeV)");
  auto* x = cmd.add_option("--estar", estar, "Excitation energies E* of the compound nucleus (MeV)");
  c->excludes(l)->excludes(x);
  l->excludes(x);
}

void EnergyOptions::apply(CalcRequest& q) const {
  const int given = !ecm.empty() + !elab.empty() + !estar.empty();
  if (given > 1) throw Failure(2, "give at most one of --ecm, --elab and --estar");
  if (!ecm.empty()) {
    q.frame = EnergyFrame::CentreOfMass;
    q.energies = parse_values(ecm, "--ecm");
  } else if (!elab.empty()) {
    q.frame = EnergyFrame::Lab;
    q.energies = parse_values(elab, "--elab");
  } else if (!estar.empty()) {
    q.frame = EnergyFrame::Excitation;
    q.energies = parse_values(estar, "--estar");
  }
}

std::string stack_text(const TargetStack& stack, const std::vector<BeamInTarget>& beams) {
  std::string s = "\nbeam through the backing and the target (MeV, lab; spreads are standard deviations)\n";
  for (const LayerSpec& l : stack.backing) {
    s += "  backing  " + l.material.formula + " " + printf_text("%.6g", l.thickness_mg_cm2) + " mg/cm2\n";
  }
  if (stack.target) {
    s += "  target   " + stack.target->material.formula + " " +
         printf_text("%.6g", stack.target->thickness_mg_cm2) + " mg/cm2\n";
  }
  s += "  stopping " + stopping_model_name() + "\n";
  s += "  Elab_beam  backing_loss  Elab_in  spread_in  target_loss  target_straggling  Elab_mid\n";
  for (const BeamInTarget& b : beams) {
    s += format_text("%11.3f %13.4f %8.3f %10.4f %12.4f %18.4f %9.3f\n", b.elab_beam, b.backing_loss,
                     b.elab_enter, b.spread_enter, b.target.loss, b.target.straggling, b.elab_mid);
  }
  return s;
}

TargetStack StackOption::parse(const Averaging& typed) const {
  if (!target.empty() && typed.target_loss != 0.0) {
    throw Failure(2, "give --target or --target-loss, not both: the target's computed loss replaces --target-loss");
  }
  return parse_target_stack(backing, target);
}

void KinematicsOption::add(CLI::App& cmd) {
  cmd.add_option("--kinematics", text,
                 "Laboratory <-> centre-of-mass energies: relativistic (default; exact two-body, "
                 "Ecm = sqrt(M1^2 + M2^2 + 2 M2 (Elab + M1)) - M1 - M2) or classical "
                 "(Ecm = Elab M2/(M1+M2)); atomic masses M = A u + mass excess from the table");
}

std::string describe_kinematics(Kinematics k) {
  return k == Kinematics::classical
             ? "classical (Ecm = Elab M2/(M1+M2); atomic masses from the table)"
             : "relativistic (exact two-body; atomic masses from the table)";
}

std::string lab_energies_text(Kinematics k) {
  return "laboratory energies, to Ecm by " + describe_kinematics(k);
}

NuclideTable TableOption::load() const {
  if (!path.empty() && !estimates.empty()) {
    throw InputError("--estimates", 0, 0,
                     "chooses the masses of the built-in table; it does not apply to --table " +
                         printable(path));
  }
  NuclideTable t = path.empty() ? NuclideTable::builtin(estimates_choice()) : NuclideTable::load(path);
  if (masses.empty() && mass_file.empty()) return t;
  return t.with_masses(gather_user_masses(mass_file, masses, "--mass"));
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
    std::string s = t.name() + " (";
    const std::vector<std::string> src = builtin_sources();
    for (std::size_t i = 0; i < src.size(); ++i) {
      if (i > 0) s += "; ";
      s += src[i];
    }
    return s + ")" + user_masses_text(t);
  }
  return t.name() + " (SHA-256 " + t.sha256() + ")" + user_masses_text(t);
}

std::string user_masses_text(const NuclideTable& t) {
  if (t.user_masses().empty()) return "";
  std::string s = "; user masses";
  for (const UserMass& m : t.user_masses()) {
    s += ' ';
    s += user_mass_text(m);
  }
  return s + " (MeV)";
}

std::string num(double x) { return std::string(Num(x).view()); }

std::string masses_text(const Lookup& l, const std::string& indent) {
  std::string s;
  for (const Role r : kAllRoles) {
    const std::string me = l.found[r] ? num(l.mass_excess(r)) + " MeV" : "-";
    s += indent + format_text("%-17s %-7s %16s  %s\n", role_name(r), l.label(r).c_str(), me.c_str(),
                              std::string(l.source(r)).c_str());
  }
  // The partners' neighbours that the barrier's curvature term reads.
  for (const NeighbourMass& n : l.neighbours) {
    const std::string me = n.found ? num(n.mass_excess) + " MeV" : "-";
    s += indent + format_text("%-17s %-7s %16s  %s\n", n.role, n.label().c_str(), me.c_str(),
                              (std::string(n.source_text()) + (n.found ? "" : " (curvature term 0)")).c_str());
  }
  return s;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string s = "\"";
  for (char c : text) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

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

namespace {

// "30-50" or "30..50" (two numbers joined by a dash or two dots, as people write
// a span of energies): the range as it is written here, FROM:TO:STEP, or
// nothing when the text is no such pair (a plain number, 1e-5, -3).
std::string range_meant(std::string_view text) {
  for (std::string_view join : {std::string_view(".."), std::string_view("-")}) {
    for (std::size_t at = text.find(join, 1); at != std::string_view::npos; at = text.find(join, at + 1)) {
      const char before = text[at - 1];
      if (before == 'e' || before == 'E') continue;  // an exponent
      const std::string_view from = text.substr(0, at), to = text.substr(at + join.size());
      double a = 0.0, b = 0.0;
      const auto ra = std::from_chars(from.data(), from.data() + from.size(), a);
      const auto rb = std::from_chars(to.data(), to.data() + to.size(), b);
      if (!from.empty() && !to.empty() && ra.ec == std::errc() && ra.ptr == from.data() + from.size() &&
          rb.ec == std::errc() && rb.ptr == to.data() + to.size()) {
        return std::string(from) + ":" + std::string(to) + ":STEP";
      }
    }
  }
  return {};
}

}  // namespace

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
    const std::string_view item = text.substr(pos, e - pos);
    if (const std::string range = range_meant(item); !range.empty()) {
      throw InputError(what, 0, 0,
                       "\"" + std::string(item) + "\" looks like a range: write " + range);
    }
    v.push_back(parse_double(item, what));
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

[[noreturn]] void cannot_write(const std::string& path, int err) {
  throw Failure(1, "cannot write " + path + ": " + std::strerror(err));
}

// The name a symbolic link leads to, following a chain of links (the last may
// dangle); the path itself when it is no link.
std::string follow_links(std::string p) {
  namespace fs = std::filesystem;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to.string() : (fs::path(p).parent_path() / to).string();
  }
  return p;
}

using Producer = std::function<void(const OutputSink&)>;

// Runs produce with a sink writing to fd; throws Failure naming path when a
// piece cannot be written. Leaves fd open.
void produce_to(int fd, const std::string& path, const Producer& produce) {
  produce([fd, &path](std::string_view text) {
    if (!write_all(fd, text)) cannot_write(path, errno);
  });
}

// Writes a device, a pipe or the like where it is, without creating or
// replacing anything.
void write_in_place(const std::string& path, const Producer& produce) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) cannot_write(path, errno);
  try {
    produce_to(fd, path, produce);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) cannot_write(path, errno);
}

// A new file for path, under a temporary name beside it that is renamed into
// place; old, when given, is the file it replaces, whose mode and owner the
// new one takes.
void replace_file(const std::string& shown, const std::string& path, const Producer& produce,
                  bool no_clobber, const struct stat* old) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // ".NAME.XXXXXX", with NAME cut so that the temporary name is no longer
  // than a name may be in this directory.
  std::string base = target.filename().string();
  long name_max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = 255;
  const std::size_t room = name_max > 8 ? static_cast<std::size_t>(name_max) - 8 : 1;
  if (base.size() > room) base.resize(room);
  std::string tmpl = (dir / ("." + base + ".XXXXXX")).string();
  int fd;
  std::optional<Leftover> temp;
  {
    SignalsHeld held;
    fd = ::mkstemp(tmpl.data());
    if (fd < 0) cannot_write(shown, errno);
    temp.emplace(Leftover::File, tmpl);
  }
  auto fail = [&](int err) {
    SignalsHeld held;
    ::unlink(tmpl.c_str());
    temp->release();
    cannot_write(shown, err);
  };
  try {
    produce_to(fd, shown, produce);
  } catch (...) {
    // Whatever stopped the output (a write, or the making of the text) leaves
    // no part of it behind.
    ::close(fd);
    SignalsHeld held;
    ::unlink(tmpl.c_str());
    temp->release();
    throw;
  }
  if (old != nullptr) {
    // The owner where this user may give it (root, or the group of a member),
    // then the mode, which a change of owner may have cut.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      if (::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      }
    }
    ::fchmod(fd, old->st_mode & 07777);
  } else {
    // mkstemp makes the file private; give it the mode a newly created file
    // gets under the user's umask, as any other program's output would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (::close(fd) != 0) fail(errno);
  if (no_clobber) {
    // link() refuses an existing name: no window in which another file is replaced.
    if (::link(tmpl.c_str(), path.c_str()) != 0) {
      const int err = errno;
      SignalsHeld held;
      ::unlink(tmpl.c_str());
      temp->release();
      if (err == EEXIST) throw Failure(1, shown + " exists; use --force to replace it");
      cannot_write(shown, err);
    }
    SignalsHeld held;
    ::unlink(tmpl.c_str());
    temp->release();
    return;
  }
  SignalsHeld held;
  if (::rename(tmpl.c_str(), path.c_str()) != 0) fail(errno);
  temp->release();
}

}  // namespace

void Writer::write(const std::string& path, std::string_view text, bool no_clobber) const {
  write_with(path, [text](const OutputSink& put) { put(text); }, no_clobber);
}

void Writer::write_with(const std::string& path, const std::function<void(const OutputSink&)>& produce,
                        bool no_clobber) const {
  if (path.empty() || path == "-") {
    if (stdout_closed) throw Failure(1, "cannot write standard output: it is closed");
    produce([](std::string_view text) {
      if (!write_all(1, text)) {
        throw Failure(1, std::string("cannot write standard output: ") + std::strerror(errno));
      }
    });
    return;
  }
  struct stat st {};
  const bool there = ::stat(path.c_str(), &st) == 0;
  // --force guards files; a device or a pipe is written, not replaced.
  struct stat lst {};
  if (no_clobber && ::lstat(path.c_str(), &lst) == 0 && (!there || S_ISREG(st.st_mode))) {
    throw Failure(1, path + " exists; use --force to replace it");
  }
  if (!there) {
    // Nothing there yet (or a link to nothing): a new file where the name leads.
    replace_file(path, follow_links(path), produce, no_clobber, nullptr);
    return;
  }
  // The file standard output or standard error already is (/dev/stdout, or
  // -o FILE with > FILE): that descriptor, as the shell opened it.
  for (int fd : {1, 2}) {
    struct stat o {};
    if (fd == 1 && stdout_closed) continue;
    if (::fstat(fd, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) {
      produce_to(fd, path, produce);
      return;
    }
  }
  if (S_ISDIR(st.st_mode)) throw Failure(1, "cannot write " + path + ": it is a directory");
  if (S_ISSOCK(st.st_mode)) throw Failure(1, "cannot write " + path + ": it is a socket");
  if (!S_ISREG(st.st_mode)) {
    // A device or a pipe: written, never replaced by a file.
    write_in_place(path, produce);
    return;
  }
  if (st.st_nlink > 1) {
    // A new file under this name would leave the other names with the old
    // contents: refuse rather than split the links.
    throw Failure(1, "will not write " + path + ": it has " + std::to_string(st.st_nlink) +
                         " hard links, which a new file would split; write to another name");
  }
  replace_file(path, follow_links(path), produce, false, &st);
}

void Writer::check_outputs(const std::vector<Output>& outputs) const {
  namespace fs = std::filesystem;
  // Each output as the file it writes: the device and inode of one that is
  // there, else the absolute name its links lead to.
  struct Where {
    bool stdout_ = false, there = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
  };
  std::vector<Where> seen;
  for (const Output& o : outputs) {
    if (o.path.empty()) {  // not given: standard output, as the command's own default
      seen.push_back({});
      continue;
    }
    Where w;
    if (o.path == "-") {
      w.stdout_ = true;
    } else {
      struct stat st {};
      if (::stat(o.path.c_str(), &st) == 0) {
        w.there = true;
        w.dev = st.st_dev;
        w.ino = st.st_ino;
        // What write_with would refuse, refused before anything is written.
        if (S_ISDIR(st.st_mode)) throw Failure(1, "cannot write " + o.path + ": it is a directory");
        if (S_ISSOCK(st.st_mode)) throw Failure(1, "cannot write " + o.path + ": it is a socket");
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
          throw Failure(1, "will not write " + o.path + ": it has " + std::to_string(st.st_nlink) +
                               " hard links, which a new file would split; write to another name");
        }
      } else {
        std::error_code ec;
        const fs::path to = fs::weakly_canonical(fs::absolute(follow_links(o.path), ec), ec);
        w.name = ec ? o.path : to.string();
      }
    }
    for (std::size_t k = 0; k < seen.size(); ++k) {
      const Where& v = seen[k];
      const bool same = (w.stdout_ && v.stdout_) ||
                        (w.there && v.there && w.dev == v.dev && w.ino == v.ino) ||
                        (!w.stdout_ && !w.there && !v.stdout_ && !v.there && w.name == v.name);
      if (!same) continue;
      const Output& first = outputs[k];
      const std::string where = w.stdout_ ? std::string("standard output") : o.path;
      throw Failure(2, first.option + " and " + o.option + " both write " + where +
                           ": one output would replace the other; give each its own");
    }
    seen.push_back(w);
  }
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

std::string printf_text(const char* format, double x) { return format_text(format, x); }

std::string format_text(const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  char b[256];
  const int n = std::vsnprintf(b, sizeof b, format, args);
  va_end(args);
  std::string s;
  if (n < 0) {
    va_end(again);
    return s;
  }
  if (static_cast<std::size_t>(n) < sizeof b) {
    s.assign(b, static_cast<std::size_t>(n));
  } else {
    s.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(s.data(), s.size(), format, again);
    s.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return s;
}

std::string or_dash(const char* format, int width, double x) {
  if (!std::isnan(x)) return printf_text(format, x);
  return std::string(static_cast<std::size_t>(width > 1 ? width - 1 : 0), ' ') + "-";
}

}  // namespace hicap::cli
