#!/usr/bin/env bash
# Builds Norvane (Release, warnings as errors) and runs the whole test suite.
# Usage: scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
# The reports test runs MultiQC over a healed run; the workflow test runs Snakemake; seqkit is
# what bench/speed/split_bench.sh compares the workflow's splitter with; the SLURM test starts a
# one-node SLURM of its own (slurm-wlm, munge); tabix brings bgzip and htsfile, which make BGZF
# inputs and read the gzip outputs through htslib in the tests; libdeflate-dev is the third
# codec of bench/gzip_writer_bench --codecs.
scripts/install-deps.sh python3 multiqc snakemake seqkit slurm-wlm munge tabix libdeflate-dev
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DNORVANE_WERROR=ON "$@" >/dev/null
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
