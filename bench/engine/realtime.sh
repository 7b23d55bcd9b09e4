#!/usr/bin/env bash
# Real-time playback into a PulseAudio null sink: the runner against openmpt123 playing the
# same module for the same time (whole-process CPU of each, and the sound server's CPU
# while each plays), the runner's peak RSS with all 30 modules loaded, and press-to-sound
# latency. Installs its own tools if missing (they are for this benchmark only).
# Usage: bench/engine/realtime.sh [BUILD_DIR]   (default build/native, must be configured)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/native}
seconds=30

scripts/bootstrap bench
cmake --build "$build" --target lunvark-runner write_bench_playlist latency_probe >/dev/null

work=$(mktemp -d /tmp/lunvark-realtime-XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/pulse
export PULSE_SERVER=unix:$work/pulse-socket
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=no \
  --load="module-null-sink sink_name=bench rate=44100" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse-socket" \
  >"$work/pulse.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

"$build/bench/engine/write_bench_playlist" "$work/root"
module=$work/root/$(sed -n 's/.*{"\(music\/[a-z]*\.it\)".*/\1/p' playback/track_table.cpp | head -1)

# CPU time in ns of every live thread of a process (finer than the clock-tick counters).
ticks() { cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%d\n", ns}'; }
hz=1000000000

# Runs "$@" for $seconds in $1's folder; prints "player_ticks server_ticks peak_rss_kb".
measure() {
  local dir=$1; shift
  local s0 p
  s0=$(ticks "$server_pid")
  (cd "$dir" && exec "$@" </dev/null >/dev/null 2>&1) &
  p=$!
  sleep "$seconds"
  local pt st rss
  pt=$(ticks "$p")
  rss=$(awk '/VmHWM/{print $2}' "/proc/$p/status")
  st=$(( $(ticks "$server_pid") - s0 ))
  kill -TERM "$p"; wait "$p" 2>/dev/null || true
  echo "$pt $st $rss"
}

read -r r_cpu r_srv r_rss < <(measure "$work/root" "$PWD/$build/tools/runner/lunvark-runner")
read -r o_cpu o_srv o_rss < <(measure "$work/root" openmpt123 --batch --quiet --samplerate 44100 \
  --driver pulseaudio "$module")

awk -v s="$seconds" -v hz="$hz" -v rc="$r_cpu" -v rs="$r_srv" -v rr="$r_rss" \
    -v oc="$o_cpu" -v os="$o_srv" -v orr="$o_rss" 'BEGIN {
  printf "real-time %d s into a null sink, CPU in %% of one core:\n", s
  printf "  runner      %.2f %%   sound server meanwhile %.2f %%   peak RSS %.1f MB (30 modules loaded)\n", 100*rc/hz/s, 100*rs/hz/s, rr/1024
  printf "  openmpt123  %.2f %%   sound server meanwhile %.2f %%   peak RSS %.1f MB (one module)\n", 100*oc/hz/s, 100*os/hz/s, orr/1024
  printf "  ratio runner/openmpt123: process %.2f, sound server %.2f\n", (oc ? rc/oc : 0), (os ? rs/os : 0)
}'

"$build/bench/engine/latency_probe"
