#!/bin/sh
# The paths users run, each as a whole fresh process.
#
#   bench/paths.sh [hicap binary] [python module directory]
#
# Defaults: build/hicap and build/python. For each path it reports the
# instructions of the whole process (valgrind --tool=callgrind; left out for
# the two large scans, whose minutes under valgrind tell nothing new), the
# minor page faults and peak resident memory (/usr/bin/time), and CPU time
# (user + system; for calc, Python and the classic run the mean of RUNS runs,
# default 50):
#   calc      hicap calc 48Ca+208Pb --format csv -o FILE
#   scan      the 29 projectiles of bench/scan_bench.cpp (He to Zn, the most
#             abundant isotope of each) on every nuclide of the built-in table
#             with Z >= 1 (273,151 reactions), --at-estar 30,35,40
#             --allow-missing -o FILE
#   curves    the first 20,000 of those reactions on targets 82 <= Z <= 98,
#             with --curves DIR (those whose compound nucleus the table lacks
#             are not computed: status 1)
#   er1       hicap er 48Ca+244Pu --estar 40 --format csv -o FILE (six
#             channels with bands)
#   er401     the same at --estar 20:60:0.1 (401 energies; CPU the mean of 5)
#   optimise  hicap er 48Ca+244Pu --backing Ti:2um --target PuO2:0.5mg/cm2
#             --optimise (one run; no instructions)
#   python    python3 -c 'import hicap; hicap.calc("48Ca+208Pb")'
#   classic   hicap with the reply "48 20 208 82" and the built-in table
#             written by hicap table write (bench/classic_run.sh compares it
#             with its floor program)
# Aims: calc at most 8 M instructions and 150 page faults; scan under 200 MB
# at 100,000 reactions or more per CPU-second; curves under 60 MB; classic at
# most 6 M instructions and 100 page faults.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/hicap}
pydir=${2:-$here/build/python}
runs=${RUNS:-50}
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

for tool in valgrind /usr/bin/time awk; do
  command -v "$tool" >/dev/null 2>&1 || { echo "paths.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Instructions of one run of a command (callgrind, the whole process).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/vg.txt" </dev/null || true
  sed -n 's/.*Collected : *//p' "$work/vg.txt" | tr -d ','
}
# "user+system seconds, peak resident kB, minor page faults, exit status" of
# one run (time's last line: it writes a line before it when the command
# exits with a status other than 0).
usage() {
  /usr/bin/time -f '%U %S %M %R %x' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" </dev/null || true
  tail -1 "$work/time.txt" | awk '{ printf "%.3f %d %d %d", $1 + $2, $3, $4, $5 }'
}
# Mean CPU milliseconds (user + system) of `runs` runs of a command, standard
# input from the file $input: the shell's own account of its children.
input=/dev/null
mean_cpu() {
  (i=0 && while [ $i -lt "$runs" ]; do "$@" <"$input" >/dev/null 2>&1 || true; i=$((i + 1)); done; times) |
    tail -1 | awk -v n="$runs" '{
      split($1, u, "m"); split($2, s, "m");
      sub("s", "", u[2]); sub("s", "", s[2]);
      printf "%.2f", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) / n * 1000 }'
}
row() {  # name instructions cpu-ms rss-kB faults aim
  printf '%-8s %14s %12s %10s %8s   %s\n' "$1" "$2" "$3" "$4" "$5" "$6"
}

"$bin" table write -o MQ7_Beta4.txt
printf '%-8s %14s %12s %10s %8s   %s\n' path instructions "CPU ms" "peak kB" faults aim

# calc
set -- "$bin" calc 48Ca+208Pb --format csv -o calc.csv
read -r _ rss faults status <<EOF
$(usage "$@")
EOF
[ "$status" = 0 ] || echo "calc exited with status $status: $(head -1 "$work/err.txt")"
row calc "$(instructions "$@")" "$(mean_cpu "$@")" "$rss" "$faults" "<= 8 M instructions, <= 150 faults"

# residues: one energy, 401 energies, and the optimum through a backing and
# target (the last without callgrind: its seconds under valgrind tell nothing new)
for n in 1 401; do
  if [ "$n" = 1 ]; then grid=40; else grid=20:60:0.1; fi
  set -- "$bin" er 48Ca+244Pu --estar "$grid" --format csv -o er.csv
  read -r _ rss faults status <<EOF
$(usage "$@")
EOF
  [ "$status" = 0 ] || echo "er exited with status $status: $(head -1 "$work/err.txt")"
  runs_saved=$runs
  [ "$n" = 1 ] || runs=5
  row "er$n" "$(instructions "$@")" "$(mean_cpu "$@")" "$rss" "$faults" \
    "$([ "$n" = 1 ] && echo "well under 1 ms of CPU" || echo "<= 100 M instructions")"
  runs=$runs_saved
done
read -r cpu rss faults status <<EOF
$(usage "$bin" er 48Ca+244Pu --backing Ti:2um --target PuO2:0.5mg/cm2 --optimise --format csv -o opt.csv)
EOF
[ "$status" = 0 ] || echo "er --optimise exited with status $status: $(head -1 "$work/err.txt")"
row optimise - "$(echo "$cpu" | awk '{ printf "%.0f", $1 * 1000 }')" "$rss" "$faults" "six channels through Ti:2um and PuO2:0.5mg/cm2"

# the summary scan of every target
awk 'BEGIN {
  split("4 2 7 3 9 4 11 5 12 6 14 7 16 8 19 9 20 10 23 11 24 12 27 13 28 14 31 15 " \
        "32 16 35 17 40 18 39 19 40 20 45 21 48 22 51 23 52 24 55 25 56 26 59 27 " \
        "58 28 63 29 64 30", p, " ") }
  $2 >= 1 && !seen[$1 " " $2]++ { t[++n] = $1 " " $2 }
  END { for (i = 1; i <= 58; i += 2) for (k = 1; k <= n; k++) print p[i], p[i + 1], t[k] }' \
  MQ7_Beta4.txt >all.txt
awk '$4 >= 82 && $4 <= 98' all.txt | head -20000 >heavy.txt
n_all=$(wc -l <all.txt | tr -d ' ')
n_heavy=$(wc -l <heavy.txt | tr -d ' ')
read -r cpu rss faults status <<EOF
$(usage "$bin" scan -f all.txt --at-estar 30,35,40 --allow-missing -o scan.csv)
EOF
# Status 1 is expected: for light targets some points lie below the ground
# state (no centre-of-mass energy above 0; their cells empty, a line each on
# standard error).
echo "scan: exit status $status, $(wc -l <"$work/err.txt" | tr -d ' ') lines on standard error, $(($(wc -l <scan.csv) - 1)) rows"
row scan - "$(echo "$cpu" | awk '{ printf "%.0f", $1 * 1000 }')" "$rss" "$faults" \
  "< 200 MB, >= 100,000 reactions per CPU-second"
echo "$n_all $cpu" | awk '{ printf "         %d reactions: %.0f reactions per CPU-second\n", $1, $1 / $2 }'

# the same reactions' excitation functions
read -r cpu rss faults status <<EOF
$(usage "$bin" scan -f heavy.txt --at-estar 30,35,40 --curves curves -o curves.csv)
EOF
echo "curves: exit status $status, $(($(wc -l <curves.csv) - 1)) rows, $(ls curves | wc -l | tr -d ' ') curve files"
row curves - "$(echo "$cpu" | awk '{ printf "%.0f", $1 * 1000 }')" "$rss" "$faults" "< 60 MB"
echo "$n_heavy $cpu" | awk '{ printf "         %d reactions with curves: %.0f reactions per CPU-second\n", $1, $1 / $2 }'

# Python
if [ -d "$pydir/hicap" ]; then
  # valgrind follows no exec: the interpreter is started directly.
  export PYTHONPATH="$pydir"
  set -- /usr/bin/python3 -c 'import hicap; hicap.calc("48Ca+208Pb")'
  read -r _ rss faults status <<EOF
$(usage "$@")
EOF
  [ "$status" = 0 ] || echo "python exited with status $status: $(tail -1 "$work/err.txt")"
  row python "$(instructions "$@")" "$(mean_cpu "$@")" "$rss" "$faults" "(the interpreter and numpy included)"
  unset PYTHONPATH
else
  echo "python   skipped: no module at $pydir"
fi

# the classic run
echo "48 20 208 82" >reply
input=reply
instr=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" <reply >/dev/null 2>"$work/vg.txt" || true
  sed -n 's/.*Collected : *//p' "$work/vg.txt" | tr -d ',')
/usr/bin/time -f '%U %S %M %R' -o "$work/time.txt" "$bin" <reply >/dev/null 2>&1 || true
read -r _ rss faults <<EOF
$(tail -1 "$work/time.txt" | awk '{ printf "%.3f %d %d", $1 + $2, $3, $4 }')
EOF
row classic "$instr" "$(mean_cpu "$bin")" "$rss" "$faults" "<= 6 M instructions, <= 100 faults"
