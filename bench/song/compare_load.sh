#!/bin/sh
# Load speed of two builds of qvbx-smf over the same MIDI files, in MB of file a second:
#   bench/song/compare_load.sh OLD_QVBX_SMF NEW_QVBX_SMF [ROUNDS] -- FILE...
# The machines we share slow down by a third for minutes at a time, so the two builds take
# turns in short runs (`qvbx-smf bench 2 5`: the median of five trials of two loads of every
# file), and each gets its best, upper quartile and median over the rounds (30 by default).
set -eu
[ $# -ge 4 ] || { echo "usage: $0 OLD NEW [ROUNDS] -- FILE..." >&2; exit 2; }
old=$1
new=$2
shift 2
rounds=30
if [ "$1" != "--" ]; then
  rounds=$1
  shift
fi
[ "$1" = "--" ] && shift
a=""
b=""
i=0
while [ "$i" -lt "$rounds" ]; do
  a="$a $("$old" bench 2 5 "$@" | cut -d= -f2)"
  b="$b $("$new" bench 2 5 "$@" | cut -d= -f2)"
  i=$((i + 1))
done
report() {
  echo "$2" | tr ' ' '\n' | grep . | sort -n | awk -v name="$1" '
    { v[NR] = $1 }
    END { printf "%s: best %.1f, upper quartile %.1f, median %.1f MB/s\n",
                 name, v[NR], v[int(NR * 3 / 4)], v[int((NR + 1) / 2)] }'
}
report old "$a"
report new "$b"
