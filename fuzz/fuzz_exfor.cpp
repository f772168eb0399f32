// Any bytes after an EXFOR ENTRY record, read as a file of measured data: every
// text either gives data sets whose points a comparison can use, or ends with
// an InputError; nothing else is thrown and no memory is touched that the
// reader does not own.
//
// Input layout: the first byte chooses the options (bit 0: pointer "1"; bit 1:
// pointer "2"; bit 2: the value column MISC1; bit 3: subentry X0001002); the
// rest follows an ENTRY record, so that the bytes are read as EXFOR records.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <hicap/error.hpp>
#include <hicap/measured.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hicap::MeasuredOptions o;
  if (size > 0) {
    if (data[0] & 1) o.pointer = "1";
    if (data[0] & 2) o.pointer = "2";
    if (data[0] & 4) o.value = "MISC1";
    if (data[0] & 8) o.subentry = "X0001002";
    ++data;
    --size;
  }
  const std::string text = "ENTRY            X0001\n" + std::string(reinterpret_cast<const char*>(data), size);
  try {
    for (const hicap::MeasuredSet& s : hicap::parse_measured_all(text, "fuzz.x4", o)) {
      if (s.points.empty() || s.exfor_subentry.empty()) std::abort();
      if (!(s.reaction.A1 >= s.reaction.Z1 && s.reaction.Z1 > 0 && s.reaction.A2 >= s.reaction.Z2 &&
            s.reaction.Z2 > 0)) {
        std::abort();
      }
      for (const hicap::MeasuredPoint& p : s.points) {
        if (!(p.energy > 0.0) || !std::isfinite(p.energy) || !(p.sigma > 0.0) || !std::isfinite(p.sigma)) {
          std::abort();
        }
        if (!(p.energy_error >= 0.0)) std::abort();
        // the error a chi2 uses: none, or the larger of the two sides
        if (!std::isnan(p.error)) {
          if (!(p.error > 0.0)) std::abort();
          const double m = std::isnan(p.error_minus) ? 0.0 : p.error_minus;
          const double q = std::isnan(p.error_plus) ? 0.0 : p.error_plus;
          if (p.error != (m > q ? m : q)) std::abort();
        }
        if (p.upper_limit && !std::isnan(p.error)) std::abort();
      }
    }
  } catch (const hicap::InputError&) {
  }
  return 0;
}
