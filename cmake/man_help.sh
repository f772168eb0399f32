#!/bin/sh
# The help of hicap (called as hicap) or of one of its commands (called as
# hicap-COMMAND) as help2man reads it: "Example: hicap ..." split from its
# word, and each example line of the description a paragraph of its own (help2man
# would run them together).
command=${0##*/}
command=${command#hicap}
command=${command#-}
"$<TARGET_FILE:hicap>" $command "$@" |
  sed -e 's/^\(Examples\{0,1\}:\) \(hicap .*\)/\1\n  \2/' |
  sed -e '/^Usage:/,$b' -e '/^Examples\{0,1\}:$/{x;p;x;G}' -e '/^  hicap /G'
