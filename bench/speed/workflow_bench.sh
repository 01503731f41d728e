#!/usr/bin/env bash
# The workflow's chunks mode on the simulated 1.6 M-read set of heal_scaling_bench.sh (gzip
# copies, as reads usually come), split into as many chunks as local jobs run at once: wall
# seconds of the whole run, and of each step the slowest job's seconds and the largest job's
# peak memory (from snakemake's benchmark files), beside one count and one heal of the whole
# on as many threads. Checks that the merged table and healed reads equal the single run's.
# Usage: bench/speed/workflow_bench.sh [BUILD_DIR] [WORK_DIR]
#   env: JOBS ("1 2 4"), THREADS (1: threads a job), NORVANE, NORVANE_COUNT (the programs;
#        default from BUILD_DIR), and heal_scaling_bench.sh's GENOME_MBP, PAIRS, ... for the set
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "${1:-build}")
work=$(realpath -m "${2:-/tmp/norvane-workflow-bench}")
jobs_list=${JOBS:-"1 2 4"}
threads=${THREADS:-1}
norvane=$(realpath "${NORVANE:-$build/healer/norvane}")
counter=$(realpath "${NORVANE_COUNT:-$build/counter/norvane-count}")
scripts/install-deps.sh dwgsim time snakemake

# The reads: heal_scaling_bench.sh simulates them (and heals nothing with no thread counts).
# (it ends complaining of no rows to show, which does not matter here)
THREAD_COUNTS=" " bench/speed/heal_scaling_bench.sh "$build" "$work" > /dev/null 2>&1 || true
tag="g${GENOME_MBP:-5.4}_p${PAIRS:-800000}_l${READ_LEN:-150}_e${ERROR_RATE:-0.0075}_s${SEED:-11}"
[ -s "$work/reads_$tag.2.fq" ] || { echo "no simulated reads in $work (bench/speed/heal_scaling_bench.sh)"; exit 1; }
for end in 1 2; do
    [ -s "$work/r_$end.fq.gz" ] || gzip -1 -c "$work/reads_$tag.$end.fq" > "$work/r_$end.fq.gz"
done
printf 'sample\tR1\tR2\nsim\t%s\t%s\n' "$work/r_1.fq.gz" "$work/r_2.fq.gz" > "$work/samples.tsv"

wall() { /usr/bin/time -f %e -o "$1" "${@:2}"; }
# Slowest job's seconds and largest peak MB of one step: from snakemake's benchmark files
# (sampled twice a second) for the splitter, from /usr/bin/time around each program run by the
# stand-ins below for the programs.
step() {
    awk 'FNR == 2 { if ($1 > s) s = $1; if ($3 > m) m = $3 } END { printf "%.1f s, %.0f MB", s, m }' "$@"
}
timed() {  # KIND: the runs of one kind from the stand-ins' record
    awk -v kind="$1" '$1 == kind { if ($2 > s) s = $2; if ($3 > m) m = $3 } END { printf "%.1f s, %.0f MB", s, m / 1024 }' "$timings"
}
timings="$work/timings.txt"
for prog in norvane norvane-count; do
    real=$norvane
    [ "$prog" = norvane ] || real=$counter
    cat > "$work/timed-$prog" <<STANDIN
#!/usr/bin/env bash
case "\$1" in merge) kind=merge ;; merge-stats) kind=merge-stats ;; *) kind=$prog ;; esac
exec /usr/bin/time -a -o "$timings" -f "\$kind %e %M" "$real" "\$@"
STANDIN
    chmod +x "$work/timed-$prog"
done

rows=()
for j in $jobs_list; do
    run="$work/flow_$j"
    rm -rf "$run"
    mkdir -p "$run"
    cores=$((j * threads))
    : > "$timings"
    wall "$run/wall" snakemake -s "$root/workflow/Snakefile" --directory "$run" --cores "$cores" --config \
        mode=chunks chunks="$j" samples="$work/samples.tsv" results="$run/results" scratch="$run/work" \
        norvane="$work/timed-norvane" norvane_count="$work/timed-norvane-count" \
        threads="{split: 2, count: $threads, merge: $cores, heal: $threads}" > "$run/log" 2>&1 ||
        { tail -30 "$run/log"; exit 1; }
    b="$run/work/benchmarks"
    rows+=("| $j | $cores | $(cat "$run/wall") | $(step "$b"/split/*) | $(timed norvane-count) | $(timed merge) | $(timed norvane) | $(step "$b"/gather/*/*), $(timed merge-stats) |")

    # One count and one heal of the whole on as many threads.
    single="$work/single_$j"
    rm -rf "$single"
    mkdir -p "$single"
    wall "$single/count.wall" /usr/bin/time -f %M -o "$single/count.rss" "$counter" -k 25 -t "$cores" \
        -o "$single/sim.kmers" "$work/r_1.fq.gz" "$work/r_2.fq.gz" > "$single/count.log"
    wall "$single/heal.wall" /usr/bin/time -f %M -o "$single/heal.rss" "$norvane" -m auto -t "$cores" \
        -o "$single/out" "$single/sim.kmers" "$work/r_1.fq.gz" "$work/r_2.fq.gz" > "$single/heal.log"
    for e in kmers hist; do cmp "$single/sim.$e" "$run/work/counts/sim.$e" || { echo "merged .$e differs"; exit 1; }; done
    for f in "$single"/out/*.fq.gz; do
        cmp <(gzip -dc "$f") <(gzip -dc "$run/results/sim/$(basename "$f")") || { echo "$(basename "$f") differs"; exit 1; }
    done
    rows+=("| one run | $cores | $(awk '{ s += $1 } END { print s }' "$single"/count.wall "$single"/heal.wall) | | $(cat "$single/count.wall") s, $(( $(cat "$single/count.rss") / 1024 )) MB | | $(cat "$single/heal.wall") s, $(( $(cat "$single/heal.rss") / 1024 )) MB | |")
done

echo
echo "$((${PAIRS:-800000} * 2)) reads (gzip), k 25, $threads thread(s) a job, $(nproc) cores on the machine"
echo "| jobs | cores | wall s | split | count (a chunk) | merge | heal (a chunk) | gather (a read file), merge-stats |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
