// Any text as a list or a range of energies, as the command line reads them:
// it reads or it is refused with an InputError naming the option, and what
// reads is finite, at most a million and one values, a range rising by its step.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <hicap/error.hpp>

#include "common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<double> v;
  try {
    v = hicap::cli::parse_values(text, "--ecm");
  } catch (const hicap::InputError& e) {
    if (e.source() != "--ecm" || e.reason().empty()) std::abort();
    return 0;
  }
  if (v.empty() || v.size() > 1000001) std::abort();
  for (double x : v) {
    if (!std::isfinite(x)) std::abort();
  }
  if (text.find(':') != std::string::npos) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (!(v[i] >= v[i - 1])) std::abort();
    }
  }
  return 0;
}
