// The standard streams as the program found them.
#pragma once

namespace textio {

struct StandardStreams {
  bool absent[3] = {false, false, false};  // descriptor 0, 1, 2 closed at start

  bool closed(int fd) const { return fd >= 0 && fd <= 2 && absent[fd]; }
};

// Makes sure descriptors 0, 1 and 2 are taken before any file is opened, so that
// no file can become the console by accident: a closed one is occupied by
// /dev/null and its stream counts as absent. Console output to an absent
// standard output fails (38), an absent standard input is at its end, and a
// diagnostic is not shown when standard error is absent. Called once at start.
StandardStreams adopt_standard_streams();

}  // namespace textio
