#!/usr/bin/env bash
# What gzip inputs and outputs cost a healing run against plain files, for this build and, when
# given, a baseline build side by side: the simulated 0.2 % set of the speed figures (1.6 M
# reads of 150 bp, 800,000 pairs), healed plain and gzip in and out, builds and modes
# alternating, REPEATS times each. Per build and mode it prints the median wall and CPU
# (user + system) seconds, the ratios of gzip to plain, the gzip output bytes and the number of
# gzip threads of the run. Each run is pinned to CORES: one core for the one-thread figure (a
# one-core job, where every background thread shares that core), several for the threaded one.
# The healed reads of the gzip run must equal the plain run's after decompression.
# Usage: bench/speed/gzip_cost_bench.sh BUILD_DIR [BASE_BUILD_DIR] [WORK_DIR]
#   env: THREADS (1), CORES (14), REPEATS (3), GENOME_MBP (5.4), PAIRS (800000), K (25), SEED (11)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/tools/simulated_set.sh
builds=("$(realpath "$1")")
[ -n "${2:-}" ] && builds=("$(realpath "$2")" "${builds[0]}")
work=${3:-/tmp/norvane-gzip-cost}
threads=${THREADS:-1}
cores=${CORES:-14}
repeats=${REPEATS:-3}
genome_mbp=${GENOME_MBP:-5.4}
pairs=${PAIRS:-800000}
read_len=150
error_rate=0.002
k=${K:-25}
seed=${SEED:-11}

scripts/install-deps.sh dwgsim time
for b in "${builds[@]}"; do
    [ -x "$b/healer/norvane" ] || { echo "no $b/healer/norvane: build first"; exit 1; }
done
mkdir -p "$work"
cd "$work"
SimulatedSet .
plain=("$work/reads_$tag.1.fq" "$work/reads_$tag.2.fq")
# Inputs as users mostly get them: gzip's default level, one member.
for f in "${plain[@]}"; do [ -s "$f.gz" ] || gzip -c "$f" > "$f.gz"; done
gz=("${plain[0]}.gz" "${plain[1]}.gz")
kmers="$work/reads_$tag.kmers"
[ -s "$kmers" ] || "${builds[-1]}/counter/norvane-count" -k "$k" -t 4 -o "$kmers" "${plain[@]}" > count.txt
min_reps=$(grep -oE 'suggested -m [0-9]+' count.txt | grep -oE '[0-9]+$')
cat "${plain[@]}" "${gz[@]}" "$kmers" > /dev/null  # warm page cache

# Run BUILD MODE REPEAT: one timed healing; appends "build mode wall cpu bytes gzip_threads".
Run() {
    local build=$1 mode=$2 out="$work/out_$2"
    local inputs=("${plain[@]}")
    [ "$mode" = gzip ] && inputs=("${gz[@]}")
    rm -rf "$out"
    taskset -c "$cores" /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$build/healer/norvane" -m "$min_reps" \
        -t "$threads" -o "$out" "$kmers" "${inputs[@]}" > "$work/heal.txt" 2>&1 &
    local pid=$! gzip_threads=0
    sleep 4
    # The healer is the time command's child.
    local healer
    healer=$(pgrep -P "$(pgrep -P $pid)" norvane || pgrep -P $pid norvane || true)
    [ -n "$healer" ] && gzip_threads=$(cat /proc/"$healer"/task/*/comm 2>/dev/null | grep -c gzip || true)
    wait $pid || { echo "healing failed:"; tail -3 "$work/heal.txt"; exit 1; }
    local bytes
    bytes=$(cat "$out"/*_healed*.fq* | wc -c)
    read -r wall user sys < "$work/time.txt"
    echo "$build $mode $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $bytes $gzip_threads" >> "$work/runs.txt"
}

: > "$work/runs.txt"
for r in $(seq "$repeats"); do
    for b in "${builds[@]}"; do
        for mode in plain gzip; do Run "$b" "$mode"; done
        # Same healed reads either way.
        for f in "$work"/out_plain/*_healed*.fq; do
            cmp -s <(gzip -dc "$work/out_gzip/$(basename "$f").gz") "$f" ||
                { echo "$b: gzip and plain healed reads differ ($(basename "$f"))"; exit 1; }
        done
    done
done
rm -rf "$work/out_plain" "$work/out_gzip"

echo
echo "healing $((2 * pairs)) reads, -t $threads pinned to cores $cores, medians of $repeats runs; inputs gzip -6"
printf '%-40s %6s %8s %8s %8s %8s %12s %6s\n' build mode wall_s cpu_s wall_x cpu_x out_bytes gz_thr
for b in "${builds[@]}"; do
    awk -v b="$b" '
        function median(list,   n, a, i, j, t) {
            n = split(list, a, " ")
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return a[int((n + 1) / 2)]
        }
        $1 == b { wall[$2] = wall[$2] " " $3; cpu[$2] = cpu[$2] " " $4; bytes[$2] = $5; thr[$2] = $6 }
        END {
            pw = median(wall["plain"]); pc = median(cpu["plain"])
            for (m = 0; m < 2; m++) {
                mode = m ? "gzip" : "plain"
                w = median(wall[mode]); c = median(cpu[mode])
                printf "%-40s %6s %8.2f %8.2f %8.3f %8.3f %12d %6d\n", b, mode, w, c, w / pw, c / pc, bytes[mode], thr[mode]
            }
        }' "$work/runs.txt"
done
