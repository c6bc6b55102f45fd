#!/usr/bin/env bash
# Start-up of a program to its painted window, and the memory it then holds (VmRSS), with a
# fresh settings folder and no sound server (the built-in synthesiser renders to nowhere; set
# QVBX_SYNTH_AUDIO to another value, "" for the automatic choice, to try a driver). RUNS runs.
#   bench/startup/startup.sh build/editor/quavrbox demo/demo.mid
#   bench/startup/startup.sh build/player/qvbxplay tests/player/fixtures/demo.abm
set -euo pipefail
program=$1
shift
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
log="$settings/log"
audio=${QVBX_SYNTH_AUDIO-none}
for run in $(seq 1 "${RUNS:-5}"); do
  QUAVERBOX_WINDIR="$settings" HOME="$settings" XDG_RUNTIME_DIR="$settings" QVBX_STARTUP_TIME=1 \
    QT_QPA_PLATFORM=offscreen QVBX_SYNTH_AUDIO="$audio" "$program" "$@" 2>"$log" &
  pid=$!
  sleep 3
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  painted=$(grep -o 'painted [0-9]* ms' "$log" | grep -o '[0-9]*' || echo '?')
  echo "run $run: window painted after $painted ms, resident memory $((rss / 1024)) MB"
done
