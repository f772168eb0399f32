#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <new>
#include <stdexcept>
#include <string>

#include <hicap/error.hpp>

#include "text/lines.hpp"

namespace hicap::detail {

std::string read_input_stream(std::istream& in, const std::string& path, const std::string& what) {
  // Read in blocks and check every one: a read that stops part-way (an I/O
  // error, memory running out for the text) must not leave the front of the
  // file to be taken for the whole of it.
  std::string text;
  char block[1 << 16];
  try {
    while (true) {
      in.read(block, sizeof block);
      const std::streamsize n = in.gcount();
      if (n > 0) text.append(block, static_cast<std::size_t>(n));
      if (in.bad()) break;
      if (in.eof()) return text;
      if (in.fail()) break;
    }
  } catch (const std::bad_alloc&) {
    throw InputError(path, 0, 0,
                     "cannot read the " + what + ": out of memory after " + std::to_string(text.size()) + " bytes");
  } catch (const std::length_error&) {
    throw InputError(path, 0, 0, "cannot read the " + what + ": too large to hold in memory");
  }
  throw InputError(path, 0, 0,
                   "cannot read the " + what + ": the read failed after " + std::to_string(text.size()) + " bytes");
}

std::string read_input_file(const std::string& path, const std::string& what) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw InputError(path, 0, 0, "is a directory, not a " + what);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, 0, 0, "cannot open the " + what + ": " + std::strerror(errno));
  return read_input_stream(in, path, what);
}

}  // namespace hicap::detail
