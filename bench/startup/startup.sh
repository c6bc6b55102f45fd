#!/usr/bin/env bash
# Start-up of a program to its painted window, and the memory it then holds (VmRSS), with a
# fresh settings folder and no sound server (the built-in synthesiser renders to nowhere).
# bench/startup/startup.sh build/editor/quavrbox demo/demo.mid
set -euo pipefail
program=$1
shift
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
log="$settings/log"
for run in 1 2 3; do
  QUAVERBOX_WINDIR="$settings" HOME="$settings" QVBX_STARTUP_TIME=1 QT_QPA_PLATFORM=offscreen \
    QVBX_SYNTH_AUDIO=none "$program" "$@" 2>"$log" &
  pid=$!
  sleep 3
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  painted=$(grep -o 'painted [0-9]* ms' "$log" | grep -o '[0-9]*' || echo '?')
  echo "run $run: window painted after $painted ms, resident memory $((rss / 1024)) MB"
done
