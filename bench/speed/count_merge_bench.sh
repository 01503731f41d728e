#!/usr/bin/env bash
# Counting in chunks and merging against counting whole: one simulated bacterial data set (the
# one heal_scaling_bench.sh makes) counted in one run, then split into CHUNKS parts (the pairs
# in lockstep), each part counted with --min-count 1 and the part tables merged. Prints wall
# seconds and peak memory of every step, and checks that the merged files (table, histogram,
# pairs table) are byte for byte those of the whole count.
# Usage: bench/speed/count_merge_bench.sh [BUILD_DIR] [WORK_DIR]
#   env: GENOME_MBP (5.4), PAIRS (800000), READ_LEN (150), ERROR_RATE (0.0075), SEED (11),
#        K (25), THREADS (4), CHUNKS (4), PAIRS_GAP (empty: no pairs tables),
#        READS_DIR (WORK_DIR; where the simulated reads are looked for, and made when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/tools/simulated_set.sh
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-merge-bench}
genome_mbp=${GENOME_MBP:-5.4}
pairs=${PAIRS:-800000}
read_len=${READ_LEN:-150}
error_rate=${ERROR_RATE:-0.0075}
seed=${SEED:-11}
k=${K:-25}
threads=${THREADS:-4}
chunks=${CHUNKS:-4}
pairs_gap=${PAIRS_GAP:-}
reads_dir=${READS_DIR:-$work}

scripts/install-deps.sh dwgsim time
counter="$build/counter/norvane-count"
[ -x "$counter" ] || { echo "no $counter: build first (scripts/test.sh)"; exit 1; }

mkdir -p "$work" "$reads_dir"
SimulatedSet "$reads_dir"
reads=("$reads_dir/reads_$tag.1.fq" "$reads_dir/reads_$tag.2.fq")
cd "$work"
rm -f ./*.kmers ./*.hist ./*.pairs ./*.time ./rows.txt

# Chunk c of each mate file: records c*n/chunks+1 .. (c+1)*n/chunks, so the mates stay in step.
records=$(($(wc -l < "${reads[0]}") / 4))
for ((c = 0; c < chunks; c++)); do
    for end in 1 2; do
        awk -v lo=$((records * c / chunks)) -v hi=$((records * (c + 1) / chunks)) \
            'NR > lo * 4 && NR <= hi * 4' "${reads[end - 1]}" > "chunk$c.$end.fq"
    done
done

pairs_args=()
[ -z "$pairs_gap" ] || pairs_args=(--pairs-gap "$pairs_gap")
cat "${reads[@]}" chunk*.fq > /dev/null  # warm page cache
# Runs a step under /usr/bin/time, adding its row: name, wall seconds, peak MB.
step() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$name.time" "$@" > "$name.log" 2>&1 || { echo "$name failed:"; tail -5 "$name.log"; exit 1; }
    read -r wall rss < "$name.time"
    echo "$name $wall $((rss / 1024))" >> rows.txt
}
step whole "$counter" -k "$k" -t "$threads" "${pairs_args[@]}" -o whole.kmers "${reads[@]}"
inputs=()
for ((c = 0; c < chunks; c++)); do
    step "chunk$c" "$counter" -k "$k" -t "$threads" --min-count 1 "${pairs_args[@]}" -o "chunk$c.kmers" "chunk$c.1.fq" "chunk$c.2.fq"
    inputs+=("chunk$c.kmers")
done
step merge "$counter" merge -t "$threads" -o merged.kmers "${inputs[@]}"

same=yes
for ext in kmers hist ${pairs_gap:+pairs}; do cmp -s "whole.$ext" "merged.$ext" || same="NO ($ext differs)"; done

echo
echo "$((pairs * 2)) reads of ${read_len} bp, k $k, -t $threads, $chunks chunks, pairs gap ${pairs_gap:-none}, $(nproc) cores"
echo "merged table of $(($(stat -c %s merged.kmers) / 16)) k-mers ($(($(stat -c %s merged.kmers) >> 20)) MB) from chunk tables of $(du -cm chunk*.kmers ${pairs_gap:+chunk*.pairs} | tail -1 | cut -f1) MB; identical to the whole count: $same"
awk -v chunks="$chunks" '
    { wall[$1] = $2; rss[$1] = $3 }
    /^chunk/ { sum += $2; if ($2 > slowest) slowest = $2; if ($3 > most) most = $3 }
    END {
        printf "| %-44s | %7s | %8s |\n", "step", "wall s", "peak MB"
        printf "|%s|%s|%s|\n", "----------------------------------------------", "---------", "----------"
        printf "| %-44s | %7.2f | %8d |\n", "count whole", wall["whole"], rss["whole"]
        for (c = 0; c < chunks; c++) printf "| %-44s | %7.2f | %8d |\n", "count chunk " c + 1 " (--min-count 1)", wall["chunk" c], rss["chunk" c]
        printf "| %-44s | %7.2f | %8d |\n", "merge", wall["merge"], rss["merge"]
        printf "| %-44s | %7.2f | %8d |\n", "chunks one after another + merge", sum + wall["merge"], (most > rss["merge"] ? most : rss["merge"])
        printf "| %-44s | %7.2f | %8d |\n", "chunks on " chunks " machines at once + merge", slowest + wall["merge"], (most > rss["merge"] ? most : rss["merge"])
    }' rows.txt
