// A whole run from an in-memory table and reply: it must end normally or with one
// of the program's diagnostics, and never touch memory it does not own.
//
// Input layout: the bytes up to the first 0xFF are the typed reply (the default
// reply "48 20 208 82" when there is none); the rest are table records, placed in
// front of 10,000 padding records (so the load succeeds and the searches read the
// fuzzed records) or, when the first byte is odd, after them (searched only).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/run.hpp"

namespace {

std::string g_padding;
char g_dir[] = "/tmp/hicap-fuzz-XXXXXX";

void remove_work_dir() {
  for (const char* f : {"sigma_cap.DAT", "T.DAT", "CROSS_T.DAT", "MQ7_Beta4.txt"}) ::unlink(f);
  ::rmdir(g_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(g_dir) == nullptr || ::chdir(g_dir) != 0) std::abort();
  std::atexit(remove_work_dir);
  for (int i = 0; i < 10000; ++i) g_padding += "1 0 8.071318 0.000 0.000\n";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\xff');
  const std::string reply = cut == std::string::npos ? "48 20 208 82\n" : in.substr(0, cut);
  const std::string records = cut == std::string::npos ? in : in.substr(cut + 1);
  const bool after = size > 0 && (data[0] & 1) != 0;
  const std::string table = after ? g_padding + records : records + g_padding;

  std::string console;
  driver::RunOptions options;
  options.table = table;
  options.reply = reply;
  options.console = &console;
  options.record_budget = 200000;  // about 2,000 energy steps
  switch (driver::run(options)) {
    case driver::kBudgetSpent: case 0: case 9: case 24: case 29: case 30: case 38: case 39: case 41: case 42: case 43: case 59: case 64:
      break;
    default:
      std::abort();
  }
  return 0;
}
