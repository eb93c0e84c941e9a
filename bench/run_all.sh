#!/usr/bin/env bash
# Builds the bench preset and measures, in one run: the whole program against
# the floor on station files of 100,000 and 2007 blocks, side by side, with
# ratios first and peak memory, once with the folder in memory (/dev/shm),
# where the conversion's own cost shows, and once on a disk (/var/tmp, or
# $TSF_BENCH_DISK); then the instruction profile of each case (callgrind,
# the same on a busy machine); then the numeric conversion and statement
# microbenchmarks; then the window between the first and the last step of
# putting a FILE's three outputs in place.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
runs=${TSF_BENCH_RUNS:-15}
if [ -d /dev/shm ]; then
  echo "== in memory"
  bench/time_program.py build-bench --blocks 100000 2007 --runs "$runs" --in /dev/shm
fi
echo "== on a disk"
bench/time_program.py build-bench --blocks 100000 2007 --runs "$runs" \
  --in "${TSF_BENCH_DISK:-/var/tmp}"
echo "== instruction profile"
bench/profile.py build-bench --blocks 20000
echo "== microbenchmarks"
build-bench/tsf_bench --benchmark_min_time=0.5
# The window in which a kill can leave a FILE's outputs out of step, in a
# folder on the same disk as the builds.
build-bench/tsf_group_window "$PWD/build-bench" 300
# A network batch on a disk folder beside the working folder: one tsf
# process and xargs -P2 against the floors of a durable batch.
bench/batch_bench.py build-bench --files 2000 --runs 5
