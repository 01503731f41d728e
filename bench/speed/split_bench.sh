#!/usr/bin/env bash
# The workflow's splitter (workflow/scripts/split_reads.py) against seqkit split2 on the simulated
# 1.6 M-read set of heal_scaling_bench.sh, plain and gzip (level 1 copies), into CHUNKS chunks:
# wall seconds, CPU share and peak memory. seqkit -s needs the record count first (counted here
# with wc -l or seqkit stats, and timed with it); seqkit -p shares records out round robin,
# which breaks input order, and is shown for its speed only.
# Usage: bench/speed/split_bench.sh [BUILD_DIR] [WORK_DIR]   env: CHUNKS (4), and the set's GENOME_MBP, PAIRS, ...
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "${1:-build}")
work=$(realpath -m "${2:-/tmp/norvane-workflow-bench}")
chunks=${CHUNKS:-4}
scripts/install-deps.sh dwgsim time seqkit
# heal_scaling_bench.sh simulates the reads (and heals nothing with no thread counts, ending on
# a complaint that does not matter here).
THREAD_COUNTS=" " bench/speed/heal_scaling_bench.sh "$build" "$work" > /dev/null 2>&1 || true
tag="g${GENOME_MBP:-5.4}_p${PAIRS:-800000}_l${READ_LEN:-150}_e${ERROR_RATE:-0.0075}_s${SEED:-11}"
[ -s "$work/reads_$tag.2.fq" ] || { echo "no simulated reads in $work (bench/speed/heal_scaling_bench.sh)"; exit 1; }
cd "$work"
for end in 1 2; do
    ln -sf "reads_$tag.$end.fq" "p_$end.fq"
    [ -s "r_$end.fq.gz" ] || gzip -1 -c "reads_$tag.$end.fq" > "r_$end.fq.gz"
done
cat p_1.fq p_2.fq r_1.fq.gz r_2.fq.gz > /dev/null  # page cache
splitter="$root/workflow/scripts/split_reads.py"
export chunks
row() {  # LABEL COMMAND
    rm -rf split_out
    /usr/bin/time -f "%e %P %M" -o split.time bash -c "$2" > /dev/null 2>&1
    read -r s cpu kb < split.time
    printf '| %s | %s | %s | %d |\n' "$1" "$s" "$cpu" $((kb / 1024))
}
echo "$((${PAIRS:-800000} * 2)) reads into $chunks chunks, $(nproc) cores"
echo "| splitter | wall s | CPU | peak MB |"
echo "|---|---|---|---|"
for kind in plain gzip; do
    if [ $kind = plain ]; then a=p_1.fq b=p_2.fq; count="\$(( \$(wc -l < $a) / 4 ))"
    else a=r_1.fq.gz b=r_2.fq.gz; count="\$(seqkit stats -T -j 4 $a | tail -1 | cut -f4)"; fi
    row "split_reads.py, $kind" "python3 $splitter --parts $chunks --out-dir split_out $a $b"
    [ $kind = plain ] || row "split_reads.py --gzip-level 0, $kind" "python3 $splitter --parts $chunks --gzip-level 0 --out-dir split_out $a $b"
    row "seqkit split2 -s (count first), $kind" "n=$count; seqkit split2 -j 4 -1 $a -2 $b -s \$(( (n + chunks - 1) / chunks )) -O split_out"
    row "seqkit split2 -p (round robin), $kind" "seqkit split2 -j 4 -1 $a -2 $b -p $chunks -O split_out"
done
rm -rf split_out split.time
