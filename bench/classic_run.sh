#!/bin/sh
# The classic run against the floor of the machine.
#
#   bench/classic_run.sh [hicap binary] [table] [reply]
#
# Defaults: build/hicap, ../shared/data/nuclides-best.txt, "48 20 208 82".
# Reports, for one run of the program in a fresh directory:
#   - instructions of the whole process (valgrind --tool=callgrind);
#   - minor page faults and peak resident memory (/usr/bin/time -v);
#   - CPU time (user + system) of RUNS runs, side by side with a floor program
#     built here: a static C program that only reads the table and writes three
#     files of the sizes the run wrote.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/hicap}
table=${2:-$here/../shared/data/nuclides-best.txt}
reply=${3:-48 20 208 82}
runs=${RUNS:-300}
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

for tool in valgrind callgrind_annotate cc /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || { echo "classic_run.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/floordir"
cp "$table" "$work/run/MQ7_Beta4.txt"
cp "$table" "$work/floordir/MQ7_Beta4.txt"

# One run first, for the sizes of the three files.
(cd "$work/run" && echo "$reply" | "$bin" >/dev/null)
size() { wc -c <"$work/run/$1" | tr -d ' '; }
s_cap=$(size sigma_cap.DAT)
s_t=$(size T.DAT)
s_cross=$(size CROSS_T.DAT)

cat >"$work/floor.c" <<'EOF'
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char out[1 << 16];

static void put(const char* name, long size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) exit(2);
  memset(out, ' ', sizeof out);
  while (size > 0) {
    long k = size < (long)sizeof out ? size : (long)sizeof out;
    if (write(fd, out, (size_t)k) != k) exit(3);
    size -= k;
  }
  close(fd);
}

int main(int argc, char** argv) {
  static char in[1 << 16];
  unsigned sum = 0;
  int fd = open("MQ7_Beta4.txt", O_RDONLY);
  if (fd < 0 || argc != 4) return 1;
  for (;;) {
    ssize_t k = read(fd, in, sizeof in);
    if (k <= 0) break;
    for (ssize_t i = 0; i < k; ++i) sum += (unsigned char)in[i];
  }
  close(fd);
  put("sigma_cap.DAT", atol(argv[1]));
  put("T.DAT", atol(argv[2]));
  put("CROSS_T.DAT", atol(argv[3]));
  return sum == 1u ? 4 : 0;
}
EOF
cc -O2 -static -o "$work/floor" "$work/floor.c"

# One run in dir with a reply: instructions of the whole process (callgrind,
# its profile in $work/cg.out), then minor page faults and peak resident memory.
measure() {  # dir reply; sets instr, faults, rss
  (cd "$1" && echo "$2" |
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" >/dev/null 2>"$work/vg.txt")
  instr=$(sed -n 's/.*Collected : *//p' "$work/vg.txt" | tr -d ',')
  [ -n "$instr" ] || instr=$(sed -n 's/.*I *refs: *//p' "$work/vg.txt" | tr -d ',')
  (cd "$1" && echo "$2" | /usr/bin/time -v "$bin" >/dev/null 2>"$work/time.txt")
  faults=$(sed -n 's/.*Minor (reclaiming a frame) page faults: *//p' "$work/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")
}
measure "$work/run" "$reply"
cp "$work/cg.out" "$work/main.cg.out"
(cd "$work/floordir" && /usr/bin/time -v "$work/floor" "$s_cap" "$s_t" "$s_cross" 2>"$work/ftime.txt")
ffaults=$(sed -n 's/.*Minor (reclaiming a frame) page faults: *//p' "$work/ftime.txt")

# CPU time of many runs, program and floor taking turns.
echo "$reply" >"$work/reply"
cpu() {  # dir command... ; prints user+system seconds of the children
  dir=$1
  shift
  (cd "$dir" && i=0 && while [ $i -lt "$runs" ]; do "$@" <"$work/reply" >/dev/null; i=$((i + 1)); done; times) |
    tail -1 | awk '{
      split($1, u, "m"); split($2, s, "m");
      sub("s", "", u[2]); sub("s", "", s[2]);
      printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}
t_prog=0
t_floor=0
for round in 1 2 3; do
  a=$(cpu "$work/run" "$bin")
  b=$(cpu "$work/floordir" "$work/floor" "$s_cap" "$s_t" "$s_cross")
  t_prog=$(echo "$t_prog $a" | awk '{ printf "%.3f", $1 + $2 }')
  t_floor=$(echo "$t_floor $b" | awk '{ printf "%.3f", $1 + $2 }')
done
n=$((3 * runs))

echo "table            $(wc -l <"$table" | tr -d ' ') lines, $(wc -c <"$table" | tr -d ' ') bytes; reply \"$reply\""
echo "instructions     $instr (target at most 6000000)"
echo "page faults      $faults minor (target at most 100); floor program $ffaults"
echo "peak resident    $rss kB"
echo "$t_prog $t_floor $n" | awk '{
  printf "CPU time         %.1f us a run, floor %.1f us (%d runs each): ratio %.2f (target at most 1.5)\n",
    $1 / $3 * 1e6, $2 / $3 * 1e6, $3, ($2 > 0 ? $1 / $2 : 0) }'
# Growth with the table: the same table followed by 290,000 records the run
# never needs (every nuclide of the reply is found before them), and a reply
# with a compound nucleus in neither table, whose searches read to the end.
mkdir "$work/big"
{ cat "$table"; awk 'BEGIN { for (i = 0; i < 290000; i++) printf "%d %d 1.0 0.0 0.0\n", 400 + i % 1000, 140 + int(i / 1000) }'; } \
  >"$work/big/MQ7_Beta4.txt"
growth() {  # dir reply
  measure "$1" "$2"
  echo "$instr instructions, $faults page faults, $rss kB"
}
missing="48 20 400 150"
echo "growth with the table (reply \"$reply\" found early; \"$missing\" with nuclides missing):"
echo "  $(wc -l <"$table" | tr -d ' ') records, found early:    $(growth "$work/run" "$reply")"
echo "  300,000 records, found early:  $(growth "$work/big" "$reply")"
echo "  $(wc -l <"$table" | tr -d ' ') records, missing:        $(growth "$work/run" "$missing")"
echo "  300,000 records, missing:      $(growth "$work/big" "$missing")"
echo "where the instructions go (inclusive, top entries):"
callgrind_annotate --inclusive=yes "$work/main.cg.out" 2>/dev/null |
  grep -E '^ *[0-9,]+ \(' | grep -vE 'PROGRAM TOTALS|below main|libc_start|_start\b' | head -14
