#!/usr/bin/env bash
# Builds the benchmark (Release, into build-bench/) and runs it, with Xvfb as its X server.
#   scripts/bench.sh           the full run, with a 256-page firmware upload (about 11 minutes)
#   scripts/bench.sh --quick   a 32-page firmware upload instead (about 5 minutes)
#   scripts/bench.sh --startup only the start-up figures (about 10 seconds)
#   scripts/bench.sh --station only the stations: korva-cli station, korva-station's window and
#                              its soak (about 2 minutes 30)
#   scripts/bench.sh --save    only the window's Save to file: its syncs and time (a second)
# Exit status: 0 every target met, 2 a target missed, 1 a measurement failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$root/build-bench
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
log=$dir/bench-build.log
cmake --build "$dir" --target korva_bench >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
# The start-up is measured on an X server of its own, the same on every machine.
source "$root/scripts/xvfb.sh"
start_xvfb 1920x1080
"$dir/bench/korva_bench" "$@"
