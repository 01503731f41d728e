#!/usr/bin/env bash
# The workflow against single runs, on a cut of the demo reads (gzip, as they come):
#   chunks mode, 4 chunks, with the pairs table and the tag -m auto gives: the merged table
#   (.kmers, .hist, .pairs) equals one count of the same reads byte for byte, the healed reads
#   equal one run's in order (after decompression), and the merged statistics equal one run's
#   but for the command line and the times; a single-end sample beside it likewise, and a
#   sample of fewer pairs than chunks;
#   samples mode with a fixed tag: each sample's outputs equal one run's with that tag.
# Usage: workflow/workflow_test.sh NORVANE NORVANE_COUNT (run by ctest; exit 77 skips)
set -euo pipefail
norvane=$(realpath "$1")
counter=$(realpath "$2")
here="$(cd "$(dirname "$0")" && pwd)"
demo="$here/../demo"
source "$here/test_lib.sh"
need_workflow_tools
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

pairs=8000  # lambda at about 50x
cut_demo $pairs
gzip -dc "$demo/lambda_2.fq.gz" | tail -n $((pairs * 2)) > "$dir/solo.fq"
# Three pairs in four chunks: one chunk stays empty.
gzip -dc "$demo/lambda_1.fq.gz" | sed -n '1,12p' > "$dir/tiny_1.fq"
gzip -dc "$demo/lambda_2.fq.gz" | sed -n '1,12p' > "$dir/tiny_2.fq"
printf 'sample\tR1\tR2\nlam\t%s\t%s\nsolo\t%s\t\ntiny\t%s\t%s\n' "$dir/lambda_1.fq.gz" "$dir/lambda_2.fq.gz" \
    "$dir/solo.fq" "$dir/tiny_1.fq" "$dir/tiny_2.fq" > "$dir/samples.tsv"

flow() {  # RUN_DIR CONFIG... (snakemake options in the array extra)
    local run=$1
    shift
    snakemake -s "$here/Snakefile" --directory "$run" --cores 4 "${extra[@]}" --config samples="$dir/samples.tsv" \
        results="$run/results" scratch="$run/work" norvane="$norvane" norvane_count="$counter" "$@" \
        > "$run.log" 2>&1 || { tail -40 "$run.log"; fail "snakemake failed in $run (config $*)"; }
}

single lam -- "$dir/lambda_1.fq.gz" "$dir/lambda_2.fq.gz"
single solo -- "$dir/solo.fq"
single tiny -- "$dir/tiny_1.fq" "$dir/tiny_2.fq"
single lam -g fixed -- "$dir/lambda_1.fq.gz" "$dir/lambda_2.fq.gz"
single solo -g fixed -- "$dir/solo.fq"
single tiny -g fixed -- "$dir/tiny_1.fq" "$dir/tiny_2.fq"
threshold=$(grep -oE '^-m auto: [0-9]+' "$dir/single/lam.heal.log" | grep -oE '[0-9]+$')

# Chunks mode.
extra=()
flow "$dir/chunks" mode=chunks chunks=4 pairs_gap=20
for name in lam solo tiny; do
    for e in kmers hist pairs; do
        cmp -s "$dir/single/$name.$e" "$dir/chunks/work/counts/$name.$e" || fail "merged .$e of $name differs from one count's"
    done
    same_outputs "$dir/single/$name" "$dir/chunks/results/$name"
done
[ -s "$dir/chunks/results/lam/lambda_1_healed${threshold}.fq.gz" ] || fail "no lambda_1_healed${threshold}.fq.gz"
[ "$(gzip -dc "$dir/chunks/results/lam/lambda_2_healed${threshold}.fq.gz" | wc -l)" -eq $((pairs * 4)) ] ||
    fail "the healed R2 does not hold every read"
grep -q "^norvane merge-stats " "$dir/chunks/results/lam/lambda_1_healed${threshold}_stats.txt" || fail "statistics not merged"
for part in 001 002 003 004; do
    grep -q . "$dir/chunks/work/logs/heal/lam_$part.log" || fail "chunk $part was not healed on its own"
done
[ ! -e "$dir/chunks/work/chunks/lam" ] || fail "the chunks were kept"
[ ! -s "$dir/chunks/work/logs/heal/tiny_004.log" ] || fail "the empty chunk of tiny was healed"

# Samples mode, fixed tag.
flow "$dir/samples" mode=samples pairs_gap=20 tag=fixed
for name in lam solo tiny; do
    same_outputs "$dir/single/${name}fixed" "$dir/samples/results/$name"
done
[ -s "$dir/samples/results/lam/lambda_1_fixed_stats.txt" ] || fail "no lambda_1_fixed_stats.txt"

# The SLURM profile, through stand-ins for sbatch, sacct and scancel that run each job script
# here and then: every job is submitted with its rule's threads and memory, with the same results.
fake="$dir/slurm"
mkdir -p "$fake/bin"
cat > "$fake/bin/sbatch" <<'STANDIN'
#!/usr/bin/env bash
jobs=$(dirname "$(dirname "$0")")
id=$(( $(ls "$jobs" | grep -c '\.args$') + 1000 ))
echo "$*" > "$jobs/$id.args"
if bash "${@: -1}" > "$jobs/$id.out" 2>&1; then echo COMPLETED > "$jobs/$id"; else echo FAILED > "$jobs/$id"; fi
echo "$id"
STANDIN
cat > "$fake/bin/sacct" <<'STANDIN'
#!/usr/bin/env bash
cat "$(dirname "$(dirname "$0")")/$2"
STANDIN
printf '#!/bin/sh\n' > "$fake/bin/scancel"
chmod +x "$fake/bin/sbatch" "$fake/bin/sacct" "$fake/bin/scancel"
extra=(--profile "$here/profiles/slurm")
# CI=true: snakemake polls job states every second rather than every ten.
head -n 2 "$dir/samples.tsv" > "$dir/lam.tsv"
CI=true PATH="$fake/bin:$PATH" flow "$dir/cluster" mode=samples pairs_gap=20 samples="$dir/lam.tsv" \
    threads="{count: 3, heal: 2}" count_memory_gb=0.5
same_outputs "$dir/single/lam" "$dir/cluster/results/lam"
submitted=$(cat "$fake"/*.args)
[ "$(grep -c '^--parsable' <<< "$submitted")" -eq 2 ] || fail "not one sbatch job a count and a heal: $submitted"
grep -q -- '--cpus-per-task=3 --mem=768 ' <<< "$submitted" || fail "no count job with its threads and memory: $submitted"
kmers=$(( ($(stat -c %s "$dir/single/lam.kmers") - 4) / 16 ))
kmer_pairs=$(( ($(stat -c %s "$dir/single/lam.pairs") - 4) / 12 ))
heal_mb=$(( (10 * kmers + 16 * kmer_pairs + 1048575) / 1048576 + 64 + 16 * 2 ))
grep -q -- "--cpus-per-task=2 --mem=$heal_mb " <<< "$submitted" || fail "the heal job of lam did not ask for $heal_mb MB: $submitted"
echo "PASS workflow"
