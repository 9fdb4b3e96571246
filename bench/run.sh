#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints every figure: the step,
# one frame of each handler against a bare frame, and whole-process CPU,
# start-up and memory, each on softpipe and llvmpipe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri \
  libgtest-dev libbenchmark-dev xvfb xauth libx11-dev libxtst-dev libpng-dev
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROLLANZA_TESTS=ON -DROLLANZA_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target step_bench frame_bench minimal_window process_bench rollanza >/dev/null
b=build-bench/bench

echo "== step (no window)"
$b/step_bench --benchmark_min_time=0.2

exec 3>/tmp/rollanza-bench-display.$$
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f /tmp/rollanza-bench-display.$$' EXIT
for _ in $(seq 100); do [ -s /tmp/rollanza-bench-display.$$ ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 /tmp/rollanza-bench-display.$$)
for r in softpipe llvmpipe; do
  echo "== frames on $r (ratio to the bare frame in the last column)"
  GALLIUM_DRIVER=$r $b/frame_bench --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR==1{next} {gsub(/"/,"",$1); t[NR]=$4; n[NR]=$1; if ($1=="BM_BareFrame") bare=$4}
             END{for (i=2;i<=NR;i++) printf "%-24s %10.1f us  %5.2f\n", n[i], t[i]/1000, t[i]/bare}'
done

echo "== whole process"
$b/process_bench build-bench/rollanza $b/minimal_window softpipe llvmpipe
