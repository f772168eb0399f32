// The message texts users see, exactly.
#include <gtest/gtest.h>

#include <string>

#include "textio/diag.hpp"

namespace {

TEST(Diagnostics, MessageTexts) {
  struct Row {
    int code;
    const char* text;
  } rows[] = {
      {24, "end-of-file during read, unit %d, file %s"},
      {59, "list-directed I/O syntax error, unit %d, file %s"},
      {64, "input conversion error, unit %d, file %s"},
      {29, "file not found, unit %d, file %s"},
      {9, "permission to access file denied, unit %d, file %s"},
      {42, "no such device, unit %d, file %s"},
      {43, "file name speci" "fication error, unit %d, file %s"},
      {30, "open failure, unit %d, file %s"},
      {38, "error during write, unit %d, file %s"},
      {39, "error during read, unit %d, file %s"},
      {41, "insufficient virtual memory, unit %d, file %s"},
  };
  for (const auto& r : rows) EXPECT_EQ(std::string(textio::diag_message(r.code)), r.text) << r.code;
}

}  // namespace
