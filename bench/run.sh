#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints every figure: the step;
# one frame of each handler against a bare frame, in wall time and the whole
# process's CPU time; and, for the whole process, start-up and memory, CPU
# at rest, frames a second and CPU (the program's, the X server's and a
# compositor's) while a ball rolls; from the release to rest after a soft
# and a strong shot at three window sizes, the release's frame, the pixels
# sent and changed, the bytes written to the server over TCP and the CPU;
# updates a second and CPU during a drag at 125 and 1000 events a
# second (default mode, modes 1, 3 and 4), another client's round trips and
# the CPU during a drag at 4K (modes 3, 4 and 6), and the CPU of the
# program, Xwayland and the compositor while a ball rolls under mutter and
# weston; each on softpipe and llvmpipe. Then, in windows of 1000 by 800
# and 1920 by 1080 on the server's own socket, over TCP and over a slow
# link (10 ms each way, 1 MB a second, 512 KB held, as ssh -X over a slow
# network), shots, drags in the default mode and mode 1, and a whole
# frame: how long until the server shows the last change, the bytes, the
# CPU (link_bench; its comparison with another build is
# `link_bench <rollanza> --against <other rollanza>`). Last, on two monitors
# at 60 and 144 Hz on Xorg's dummy driver, the frames a second of a rolling
# ball on each, moved from one to the other and with the mode changed
# (monitors_bench, which takes --against too).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROLLANZA_TESTS=OFF -DROLLANZA_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target step_bench frame_bench minimal_window process_bench roll_bench link_bench monitors_bench rollanza >/dev/null
b=build-bench/bench

echo "== step (no window)"
$b/step_bench --benchmark_min_time=0.2

exec 3>/tmp/rollanza-bench-display.$$
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f /tmp/rollanza-bench-display.$$' EXIT
for _ in $(seq 100); do [ -s /tmp/rollanza-bench-display.$$ ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 /tmp/rollanza-bench-display.$$)

# llvmpipe as the program runs it (LP_NUM_THREADS=0, no rasterizer threads),
# and with Mesa's own default of a thread a core.
frames() {
  echo "== frames on $1: wall time and the whole process's CPU time (every thread) per frame, then each as a ratio to the bare frame's"
  shift
  env "$@" $b/frame_bench --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR==1{for (i=1;i<=NF;i++) if ($i=="\"proc_cpu\"") c=i; next}
             {gsub(/"/,"",$1); sub(/\/real_time$/,"",$1); n[NR]=$1; t[NR]=$3; p[NR]=$c*1e9
              if ($1=="BM_BareFrame") {bt=$3; bp=$c*1e9}}
             END{printf "%-24s %13s %14s %6s %6s\n", "", "wall", "process CPU", "wall", "CPU"
                 for (i=2;i<=NR;i++) printf "%-24s %10.1f us %11.1f us  %5.2f  %5.2f\n", n[i], t[i]/1000, p[i]/1000, t[i]/bt, p[i]/bp}'
}
frames softpipe GALLIUM_DRIVER=softpipe
frames "llvmpipe, no rasterizer threads" GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0
frames "llvmpipe, Mesa's default threads" -u LP_NUM_THREADS GALLIUM_DRIVER=llvmpipe

echo "== whole process"
$b/process_bench build-bench/rollanza $b/minimal_window softpipe llvmpipe
echo "== from the release to rest after a soft and a strong shot: the release's frame, pixels sent and changed, bytes over TCP, CPU"
$b/roll_bench build-bench/rollanza softpipe llvmpipe
echo "== across links: on the server's socket, over TCP, over 20 ms / 1 MB/s / 512 KB"
$b/link_bench build-bench/rollanza llvmpipe softpipe
echo "== whole process, llvmpipe with a rasterizer thread a core (LP_NUM_THREADS=$(nproc))"
LP_NUM_THREADS=$(nproc) $b/process_bench build-bench/rollanza $b/minimal_window llvmpipe
echo "== two monitors at 60 and 144 Hz (Xorg's dummy driver): frames a second after a move or a mode change"
$b/monitors_bench build-bench/rollanza llvmpipe softpipe
