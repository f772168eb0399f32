// Opening the files of the working directory the program names by plain names.
#pragma once

#include <sys/types.h>

#include <string>

namespace textio {

// The name a diagnostic shows for a file of the working directory: its full path.
std::string full_name(const char* name);

struct OpenedFile {
  int fd = -1;
  bool regular = false;
  bool identity = false;  // dev and ino are known (not a character device)
  dev_t dev = 0;
  ino_t ino = 0;

  bool same_file(const OpenedFile& o) const { return identity && o.identity && dev == o.dev && ino == o.ino; }
};

// Opens (or creates empty) a file by its plain name for the unit: read and write
// access, read only when writing is refused; a failure ends the run with its
// diagnostic on the unit. The table must be rewindable: a FIFO or socket is 39.
// A result file must hold records: a directory, FIFO or socket is 30. A
// character device (/dev/null, a terminal) keeps nothing two writers could mix:
// it has no identity to compare.
OpenedFile open_file(int unit, const char* name, bool table);

// Takes the run's exclusive lock (flock) on a result file; while another run
// holds it, says so on standard error (once a run: told is set) and waits. A
// file system without such locks is used without.
void lock_result(int fd, const std::string& name, bool& told, bool stderr_absent);

}  // namespace textio
