#!/usr/bin/env bash
# Healing thread scaling: one simulated bacterial data set, counted once, healed with 1, 2, 4
# and 8 threads. Prints per thread count the healing seconds (from the report), reads per
# second, the scaling efficiency against one thread, wall seconds and peak memory.
# Usage: bench/speed/heal_scaling_bench.sh [BUILD_DIR] [WORK_DIR]
#   env: GENOME_MBP (5.4), PAIRS (800000), READ_LEN (150), ERROR_RATE (0.0075), K (25),
#        THREAD_COUNTS ("1 2 4 8"), GZIP_OUTPUT (0; 1 heals gzip copies, so outputs are compressed), SEED (11)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/tools/simulated_set.sh
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-heal-bench}
genome_mbp=${GENOME_MBP:-5.4}
pairs=${PAIRS:-800000}
read_len=${READ_LEN:-150}
error_rate=${ERROR_RATE:-0.0075}
k=${K:-25}
thread_counts=${THREAD_COUNTS:-"1 2 4 8"}
gzip_output=${GZIP_OUTPUT:-0}
seed=${SEED:-11}

scripts/install-deps.sh dwgsim time
counter="$build/counter/norvane-count"
healer="$build/healer/norvane"
for p in "$counter" "$healer"; do [ -x "$p" ] || { echo "no $p: build first (scripts/test.sh)"; exit 1; }; done

mkdir -p "$work"
cd "$work"
SimulatedSet .
reads=("$work/reads_$tag.1.fq" "$work/reads_$tag.2.fq")
if [ "$gzip_output" = 1 ]; then
    for end in 1 2; do [ -s "reads_$tag.$end.fq.gz" ] || gzip -1 -c "reads_$tag.$end.fq" > "reads_$tag.$end.fq.gz"; done
    reads=("${reads[0]}.gz" "${reads[1]}.gz")
fi
kmers="$work/reads_$tag.kmers"
if [ ! -s "$kmers" ]; then
    "$counter" -k "$k" -o "$kmers" "${reads[@]}" > count.txt
fi
min_reps=$(grep -oE 'suggested -m [0-9]+' count.txt | grep -oE '[0-9]+$')
cat "${reads[@]}" "$kmers" > /dev/null  # warm page cache

rm -f rows.txt
base_rate=""
for t in $thread_counts; do
    rm -rf "out_$t"
    /usr/bin/time -v -o "time_$t.txt" "$healer" -m "$min_reps" -t "$t" -o "out_$t" "$kmers" "${reads[@]}" > "heal_$t.txt" 2>&1 ||
        { echo "healing with $t threads failed:"; tail -5 "heal_$t.txt"; exit 1; }
    healing=$(grep -oE '^healed in [0-9.]+' "heal_$t.txt" | grep -oE '[0-9.]+$')
    read_count=$(grep -E '^[0-9]+ reads$' "heal_$t.txt" | grep -oE '^[0-9]+')
    rate=$(awk -v n="$read_count" -v s="$healing" 'BEGIN { printf "%.0f", n / s }')
    [ -n "$base_rate" ] || base_rate=$rate
    awk -v t="$t" -v s="$healing" -v r="$rate" -v b="$base_rate" -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, x, ":"); wall = (n == 3) ? x[1] * 3600 + x[2] * 60 + x[3] : x[1] * 60 + x[2] }
        /Maximum resident set size/ { rss = $2 }
        END { printf "| %7d | %9.2f | %9d | %9.0f%% | %7.2f | %8.0f |\n", t, s, r, 100 * r / (b * t), wall, rss / 1024 }' \
        "time_$t.txt" >> rows.txt
    rm -rf "out_$t"
done

echo
echo "$((pairs * 2)) reads of ${read_len} bp, k $k, -m $min_reps, $(nproc) cores, gzip output $gzip_output"
echo "| threads | healing s |   reads/s | efficiency |  wall s |  peak MB |"
echo "|---------|-----------|-----------|------------|---------|----------|"
cat rows.txt
