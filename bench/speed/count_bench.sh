#!/usr/bin/env bash
# Counting benchmark: norvane-count against jellyfish and KMC on the same simulated bacterial
# reads, same k, same threads. Prints wall seconds, CPU seconds and peak memory of each;
# norvane-count runs at its default budget and at MEMORY_GB, the budget the others are given.
# Usage: bench/speed/count_bench.sh [BUILD_DIR] [WORK_DIR]
#   env: GENOME_MBP (5), COVERAGE (80), READ_LEN (150), ERROR_RATE (0.0075), K (25),
#        THREADS (8), MEMORY_GB (4), SEED (11),
#        GZIP_INPUT (0; 1 also times norvane-count and kmc on gzip-compressed copies of the reads)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/tools/simulated_set.sh
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-count-bench}
genome_mbp=${GENOME_MBP:-5}
coverage=${COVERAGE:-80}
read_len=${READ_LEN:-150}
error_rate=${ERROR_RATE:-0.0075}
k=${K:-25}
threads=${THREADS:-8}
memory_gb=${MEMORY_GB:-4}
seed=${SEED:-11}
gzip_input=${GZIP_INPUT:-0}

scripts/install-deps.sh jellyfish kmc dwgsim time
counter="$build/counter/norvane-count"
[ -x "$counter" ] || { echo "no $counter: build first (scripts/test.sh)"; exit 1; }

mkdir -p "$work"
cd "$work"
pairs=$((genome_mbp * 1000000 * coverage / (2 * read_len)))
SimulatedSet .
reads=("$work/reads_$tag.1.fq" "$work/reads_$tag.2.fq")
printf '%s\n' "${reads[@]}" > "reads_$tag.list"
cat "${reads[@]}" > /dev/null  # every tool starts from a warm page cache

measure() {  # name, command...: runs it under /usr/bin/time -v, one table row
    local name=$1; shift
    /usr/bin/time -v -o "time_$name.txt" "$@" > "out_$name.txt" 2>&1 || { echo "$name failed:"; tail -5 "out_$name.txt"; exit 1; }
    awk -v name="$name" -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }
        /User time/ { user = $2 } /System time/ { sys = $2 } /Maximum resident set size/ { rss = $2 }
        END { printf "| %-16s | %8.2f | %8.2f | %8.0f |\n", name, wall, user + sys, rss / 1024 }' "time_$name.txt" >> rows.txt
}

rm -f rows.txt
mkdir -p tmp_norvane tmp_kmc
measure "norvane-count" "$counter" -k "$k" -t "$threads" -o "$work/norvane.kmers" --tmp tmp_norvane "${reads[@]}"
measure "norvane-count ${memory_gb}G" "$counter" -k "$k" -t "$threads" --memory "$memory_gb" -o "$work/norvane_m.kmers" \
    --tmp tmp_norvane "${reads[@]}"
cmp -s "$work/norvane.kmers" "$work/norvane_m.kmers" || { echo "the budget changed the table"; exit 1; }
measure "jellyfish -C" jellyfish count -m "$k" -C -t "$threads" -s 200M -o "$work/jellyfish.jf" "${reads[@]}"
measure kmc kmc -k"$k" -t"$threads" -m"$memory_gb" -ci2 -cs1000000000 "@reads_$tag.list" "$work/kmc" tmp_kmc
if [ "$gzip_input" = 1 ]; then
    for end in 1 2; do [ -s "reads_$tag.$end.fq.gz" ] || gzip -1 -c "reads_$tag.$end.fq" > "reads_$tag.$end.fq.gz"; done
    gz=("${reads[0]}.gz" "${reads[1]}.gz")
    printf '%s\n' "${gz[@]}" > "reads_$tag.gz.list"
    cat "${gz[@]}" > /dev/null
    measure "norvane-count gz" "$counter" -k "$k" -t "$threads" --memory "$memory_gb" -o "$work/norvane_gz.kmers" --tmp tmp_norvane "${gz[@]}"
    measure "kmc gz" kmc -k"$k" -t"$threads" -m"$memory_gb" -ci2 -cs1000000000 "@reads_$tag.gz.list" "$work/kmc_gz" tmp_kmc
    cmp -s "$work/norvane.kmers" "$work/norvane_gz.kmers" || { echo "gzip input gave a different table"; exit 1; }
fi

echo
echo "$(wc -l < "${reads[0]}" | awk '{print $1 / 2}') reads of ${read_len} bp, k $k, $threads threads, memory budget $memory_gb GB"
echo "| counter          |   wall s |    CPU s |  peak MB |"
echo "|------------------|----------|----------|----------|"
cat rows.txt
echo
grep -E '^(suggested|counted)' out_norvane-count.txt
"$counter" --query "$work/norvane.kmers" < /dev/null | tail -1  # the healer's loader accepts the table
kept=$(grep -oE '[0-9]+ kept' out_norvane-count.txt | grep -oE '[0-9]+')
kmc_kept=$(grep -E 'unique counted k' out_kmc.txt | grep -oE '[0-9]+$' || true)
echo "distinct k-mers seen at least twice: norvane-count $kept, kmc ${kmc_kept:-?}"
