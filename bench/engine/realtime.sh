#!/usr/bin/env bash
# Real-time playback into a PulseAudio null sink: the runner against openmpt123 playing the
# same module for the same time, in alternating rounds (whole-process CPU of each, and the
# sound server's CPU while each plays; median and spread), the runner's peak RSS with all 30
# modules loaded, the engine's threads and the server playing and paused, press-to-sound
# latency, and exec to first audio against openmpt123 and xmp. Installs its own tools if
# missing (they are for this benchmark only).
# Usage: bench/engine/realtime.sh [BUILD_DIR] [ROUNDS]   (default build/native, 3 rounds)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/native}
rounds=${2:-3}
seconds=20

scripts/bootstrap bench
cmake --build "$build" --target lunvark-runner write_bench_playlist latency_probe quiet_probe first_audio >/dev/null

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

: >"$work/rounds"
for round in $(seq "$rounds"); do
  read -r r_cpu r_srv r_rss < <(measure "$work/root" "$PWD/$build/tools/runner/lunvark-runner")
  read -r o_cpu o_srv o_rss < <(measure "$work/root" openmpt123 --batch --quiet \
    --samplerate 44100 --driver pulseaudio "$module")
  echo "$r_cpu $r_srv $r_rss $o_cpu $o_srv $o_rss" >>"$work/rounds"
done

# Median and spread (min-max) of each column, in % of a core or MB.
awk -v s="$seconds" -v hz="$hz" -v n="$rounds" '
  function med(c,   i, j, t, v) { for (i = 1; i <= n; i++) v[i] = col[c, i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    lo = v[1]; hi = v[n]; return v[int((n + 1) / 2)] }
  { for (c = 1; c <= NF; c++) col[c, NR] = $c }
  END {
    k = 100 / hz / s
    printf "real-time %d s into a null sink, %d rounds runner / openmpt123 alternating, CPU in %% of one core (median, min-max):\n", s, n
    m = med(1); printf "  runner      %.2f %% (%.2f-%.2f)", m*k, lo*k, hi*k; rc = m
    m = med(2); printf "   sound server meanwhile %.2f %% (%.2f-%.2f)", m*k, lo*k, hi*k; rs = m
    m = med(3); printf "   peak RSS %.1f MB (30 modules loaded)\n", m/1024
    m = med(4); printf "  openmpt123  %.2f %% (%.2f-%.2f)", m*k, lo*k, hi*k; oc = m
    m = med(5); printf "   sound server meanwhile %.2f %% (%.2f-%.2f)", m*k, lo*k, hi*k; os = m
    m = med(6); printf "   peak RSS %.1f MB (one module)\n", m/1024
    printf "  ratio runner/openmpt123 (medians): process %.2f, sound server %.2f\n", (oc ? rc/oc : 0), (os ? rs/os : 0)
  }' "$work/rounds"

"$build/bench/engine/quiet_probe" "$module" "$server_pid" 30
PULSE_SOURCE=bench.monitor "$build/bench/engine/latency_probe"
PULSE_SOURCE=bench.monitor "$build/bench/engine/first_audio" 5 "$work/root" \
  -- lunvark-runner "$PWD/$build/tools/runner/lunvark-runner" \
  -- openmpt123 openmpt123 --batch --quiet --samplerate 44100 --driver pulseaudio "$module" \
  -- xmp xmp -q -d pulseaudio "$module"
