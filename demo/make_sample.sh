#!/usr/bin/env bash
# Makes the bundled demo sample: the lambda phage genome and simulated Illumina paired reads of it,
# with where each read truly lies. Run once; its outputs are committed, so the demo itself needs no
# simulator. Same packages and seed give the same files (gzip -n leaves out names and times).
# Usage: demo/make_sample.sh
set -euo pipefail
cd "$(dirname "$0")"
../scripts/install-deps.sh bowtie2-examples art-nextgen-simulation-tools

genome_source=/usr/share/doc/bowtie2/examples/reference/lambda_virus.fa.gz
seed=12
coverage=200
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A short name for the one sequence: ART builds every read name from it.
zcat "$genome_source" | sed '1s/.*/>lambda NC_001416.1 Enterobacteria phage lambda, complete genome/' >lambda.fa

# HiSeq 2500 profile, 2x150, fragments of 400 +- 30; the .aln alignments (ART's default) say
# where each read starts.
art_illumina -ss HS25 -i lambda.fa -p -l 150 -f "$coverage" -m 400 -s 30 -rs "$seed" \
  -o "$scratch/lambda" >"$scratch/art.log"

gzip -9n -c "$scratch/lambda1.fq" >lambda_1.fq.gz
gzip -9n -c "$scratch/lambda2.fq" >lambda_2.fq.gz

# Where each read starts: name as in the FASTQ, strand, 1-based position of its 5' base on its
# strand, length, sequence.
./art_positions.sh "$scratch/lambda1.aln" "$scratch/lambda2.aln" | gzip -9n >lambda_truth.tsv.gz

# The truth rebuilt from the positions must hold, read for read, the genome bases ART aligned each
# read to, and so every read without errors exactly.
./truth_reads.sh lambda.fa lambda_truth.tsv.gz >"$scratch/rebuilt.fa"
./art_positions.sh --check "$scratch/rebuilt.fa" "$scratch/lambda1.aln" "$scratch/lambda2.aln"

pairs=$(zcat lambda_1.fq.gz | awk 'END { print NR / 4 }')
echo "demo sample: $pairs read pairs of 2x150 at ${coverage}x, seed $seed"
ls -l lambda.fa lambda_1.fq.gz lambda_2.fq.gz lambda_truth.tsv.gz
