// The EXFOR exchange format (.x4) as a source of measured cross sections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <hicap/measured.hpp>

namespace hicap::detail {

// Whether a text is an EXFOR exchange file: its first record that is not blank
// (after a byte-order mark) is an ENTRY or SUBENT record.
bool is_exfor(std::string_view text);

// The cross sections of the subentries of an EXFOR file, one set per subentry
// read. Throws InputError naming the source, the record (line) and the column
// of the field at fault, and the subentries refused when none is read.
std::vector<MeasuredSet> read_exfor(std::string_view text, const std::string& source,
                                    const MeasuredOptions& options);

}  // namespace hicap::detail
