// Units: the data file, the three result files and the console, known by number.
// Every operation succeeds or ends the run through fatal().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textio {

constexpr int kDataUnit = 1;
constexpr int kCaptureUnit = 3;
constexpr int kTransmissionUnit = 9;
constexpr int kCrossUnit = 10;
constexpr int kConsoleOut = -1;
constexpr int kConsoleIn = -4;

// Makes sure descriptors 0, 1 and 2 are taken before any file is opened, so that
// no file can become the console by accident: a closed one is occupied by
// /dev/null and its stream counts as absent. Console output to an absent
// standard output fails (38), an absent standard input is at its end, and a
// diagnostic is not shown when standard error is absent. Called once at start.
void adopt_standard_streams();

// True when descriptor fd (0, 1 or 2) was closed when the program started.
bool stream_absent(int fd);

// Opens (or creates empty) a file of the working directory by its plain name.
// Read and write access, read only when writing is refused. The table (unit 1)
// must be rewindable: a FIFO or socket is 39. A result file must hold records:
// a directory, FIFO or socket is 30, and so is a result file that is the same
// file as the table or as another result file (a character device such as
// /dev/null keeps nothing, and is neither compared nor locked). A result file is locked
// (flock, exclusive) until the run ends; while another run holds it, the run
// says so once on standard error and waits. The file's old content is cut
// just before the first record goes out, so a file is never a mix of two runs.
void open_unit(int unit, const char* name);

// One free-form statement of n values (n <= 8) into targets; nulls, a slash or a
// short statement leave the remaining targets as they were.
void read_values(int unit, double* targets, int n);

// count read_values(unit, targets, n) in a row, each followed by
// each(ctx, targets). each must not call on units.
void read_each(int unit, double* targets, int n, long count, void (*each)(void*, const double*), void* ctx);

// read_values(unit, targets, n) count times in a row, faster: the statements
// that set every target are recognised and remembered without converting their
// values until they are asked for. The same records, diagnostics and targets.
void skip_values(int unit, double* targets, int n, long count);

// True when the first count statements of the unit, read from its start with n
// targets, all set every target without a diagnostic and begin with two whole
// numbers from 0 to 65534: then the last of them with a given pair of first
// values is what storing them one by one leaves for that pair.
bool keyed_prefix(int unit, int n, long count);

// After keyed_prefix(unit, n, count): the values of the last of those statements
// whose first two values are key, into targets; false, targets unchanged, when
// none is (or the prefix is not keyed). Moves nothing: the next read is as before.
bool last_values(int unit, double* targets, int n, const double* key, long count);

// A search: reads statements as read_values does, each after an at_end test that
// finds unread data, until one whose first k values equal key[0..k) exactly.
// Returns true with that statement's values in targets, or false at the end of
// the file. Reads the same records, and meets the same diagnostics, as the loop
// "while not at_end: read_values; compare" would.
bool find_values(int unit, double* targets, int n, const double* key, int k);

// True when no unread character is left in the file. Reads nothing.
bool at_end(int unit);

// The next read starts at the first record.
void rewind_unit(int unit);

// Writes one record (the line end is added: CR LF in files, LF on the console).
void write_record(int unit, const char* text, size_t len);

// The same for a record rendered in place: returns room for its len characters
// (len <= 128) in the unit's buffer, the line end already after them and the
// record counted as written. The caller fills the len characters before any
// other call on units.
char* append_record(int unit, size_t len);

// The same for count records of len characters each, one after the other:
// returns the room of the first; record i starts i * (len + 2) characters after
// it (len + 1 on the console). nullptr, with nothing written, when they do not
// all fit in the unit's buffer as it is or the record budget would run out among
// them: the caller then appends them one by one, which hands the buffer to the
// operating system at the same points.
char* append_records(int unit, size_t len, size_t count);

// Hands buffered records to the operating system.
void flush_unit(int unit);

// Flushes and closes every unit at the end of a run.
void close_all();

// The same on the way out of a fatal diagnostic: failures are not reported again.
void close_all_quietly();

// The unit of the latest operation (unit 1 before any): the one a shortage of
// memory is reported on.
int unit_in_use();

// The name shown in diagnostics: the full path of a file, "CONIN$"/"CONOUT$".
const char* unit_name(int unit);

// In-process drivers (tests, fuzzer): content of a unit taken from memory rather
// than from the file or standard input. A file unit given this way is not opened
// on disk by open_unit (its name is still formed for diagnostics).
void set_memory_input(int unit, std::string_view content);
// Console output goes to *sink instead of standard output (nullptr: standard output).
void set_console_sink(std::string* sink);
// Calls stop() (which must not return) once more than budget records have been
// written in all; a negative budget is no limit. For the fuzzer, whose inputs can
// ask for scans of billions of steps.
void set_record_budget(long budget, void (*stop)());
// Forgets every unit and closes their files, without flushing.
void reset_units();

}  // namespace textio
