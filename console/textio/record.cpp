/*
 * Writes a record to the unit its number names, through write_record.
 */
#include "textio/record.hpp"

#include "textio/units.hpp"

namespace textio {

void Record::write(int unit) const { write_record(unit, buf_, len_); }

}  // namespace textio
