#!/usr/bin/env bash
# Builds the bench preset and measures, in one run: the whole program against
# the floor on station files of 100,000 and 2007 blocks, side by side, with
# ratios first and peak memory; then the numeric conversion and statement
# microbenchmarks; then the window between the first and the last step of
# putting a FILE's three outputs in place.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bench/time_program.py build-bench --blocks 100000 2007 --runs 5
build-bench/tsf_bench --benchmark_min_time=0.5
# The window in which a kill can leave a FILE's outputs out of step, in a
# folder on the same disk as the builds.
build-bench/tsf_group_window "$PWD/build-bench" 300
# A network batch on a disk folder beside the working folder: one tsf
# process and xargs -P2 against the floors of a durable batch.
bench/batch_bench.py build-bench --files 2000 --runs 5
