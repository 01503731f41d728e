#!/usr/bin/env bash
# Counting memory: one simulated bacterial set counted at the default budget and at a small
# one (SMALL_GB), wall and CPU seconds and peak memory of each (medians of RUNS runs), then healed
# from the default table: the healer's peak and the peak of count and heal together. With
# BASELINE (another build directory, such as one of main) both counters are timed in
# alternating runs, so a noisy machine weighs on both alike. Every table written must be byte
# for byte the first one, whatever the budget or the build.
# Usage: bench/speed/count_memory_bench.sh [BUILD_DIR] [WORK_DIR]
#   env: GENOME_MBP (5.4), PAIRS (800000), READ_LEN (150), ERROR_RATE (0.0075), SEED (11),
#        K (25), THREADS (8), SMALL_GB (0.1), RUNS (3), MIN_REPS (8), BASELINE (none),
#        READS_DIR (WORK_DIR; where the simulated reads are looked for, and made when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/tools/simulated_set.sh
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-memory-bench}
genome_mbp=${GENOME_MBP:-5.4}
pairs=${PAIRS:-800000}
read_len=${READ_LEN:-150}
error_rate=${ERROR_RATE:-0.0075}
seed=${SEED:-11}
k=${K:-25}
threads=${THREADS:-8}
small_gb=${SMALL_GB:-0.1}
runs=${RUNS:-3}
min_reps=${MIN_REPS:-8}
baseline=${BASELINE:+$(realpath "$BASELINE")}
reads_dir=${READS_DIR:-$work}

scripts/install-deps.sh dwgsim time
builds=("$build")
[ -z "$baseline" ] || builds+=("$baseline")
for b in "${builds[@]}"; do
    [ -x "$b/counter/norvane-count" ] || { echo "no $b/counter/norvane-count: build first (scripts/test.sh)"; exit 1; }
done
healer="$build/healer/norvane"
[ -x "$healer" ] || { echo "no $healer: build first (scripts/test.sh)"; exit 1; }

mkdir -p "$work" "$reads_dir"
SimulatedSet "$reads_dir"
reads=("$reads_dir/reads_$tag.1.fq" "$reads_dir/reads_$tag.2.fq")
cd "$work"
rm -rf samples.txt tmp ./*.kmers ./*.hist heal_out
mkdir -p tmp
cat "${reads[@]}" > /dev/null  # warm page cache

# One timed run: label, then the command; adds "label wall_s peak_MB cpu_s" to samples.txt.
timed() {
    local label=$1
    shift
    /usr/bin/time -f "%e %M %U %S" -o run.time "$@" > run.log 2>&1 || { echo "$label failed:"; tail -5 run.log; exit 1; }
    read -r wall rss user sys < run.time
    echo "$label $wall $((rss / 1024)) $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" >> samples.txt
}

first_table=""
for ((r = 1; r <= runs; r++)); do
    for ((i = 0; i < ${#builds[@]}; i++)); do
        name=$([ "$i" = 0 ] && echo build || echo baseline)
        counter="${builds[i]}/counter/norvane-count"
        for budget in default "$small_gb"; do
            args=()
            [ "$budget" = default ] || args=(--memory "$budget")
            out="$name-$budget.kmers"
            timed "count/$name/$budget" "$counter" -k "$k" -t "$threads" "${args[@]}" --tmp tmp -o "$out" "${reads[@]}"
            grep -oE ' in [0-9.]+ GB ' run.log | grep -oE '[0-9.]+' > "$name-$budget.gb"
            if [ -z "$first_table" ]; then
                first_table=$out
            elif ! cmp -s "$first_table" "$out"; then
                echo "$out differs from $first_table"
                exit 1
            fi
        done
    done
    rm -rf heal_out
    timed heal "$healer" -m "$min_reps" -t "$threads" -o heal_out "build-default.kmers" "${reads[@]}"
done
rm -rf heal_out tmp

median() {  # label, column (2 wall, 3 peak, 4 CPU)
    awk -v l="$1" -v c="$2" '$1 == l { print $c }' samples.txt | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo
echo "$((pairs * 2)) reads of ${read_len} bp, k $k, $threads threads, medians of $runs runs, $(nproc) cores"
echo "| counter  | budget       |   wall s |    CPU s |  peak MB |"
echo "|----------|--------------|----------|----------|----------|"
heal_peak=$(median heal 3)
for ((i = 0; i < ${#builds[@]}; i++)); do
    name=$([ "$i" = 0 ] && echo build || echo baseline)
    for budget in default "$small_gb"; do
        shown="$budget GB"
        [ "$budget" != default ] || shown="default $(cat "$name-default.gb")"
        printf '| %-8s | %-12s | %8.2f | %8.2f | %8d |\n' "$name" "$shown" "$(median "count/$name/$budget" 2)" \
            "$(median "count/$name/$budget" 4)" "$(median "count/$name/$budget" 3)"
    done
done
printf '| healer   | -m %-9s | %8.2f | %8.2f | %8d |\n' "$min_reps" "$(median heal 2)" "$(median heal 4)" "$heal_peak"
echo
for ((i = 0; i < ${#builds[@]}; i++)); do
    name=$([ "$i" = 0 ] && echo build || echo baseline)
    count_peak=$(median "count/$name/default" 3)
    echo "count + heal peak ($name, default budget): $((count_peak > heal_peak ? count_peak : heal_peak)) MB"
done
echo "every table the same: yes"
