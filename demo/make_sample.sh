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

# HiSeq 2500 profile, 2x150, fragments of 400 +- 30; -ef also writes the reads without errors.
art_illumina -ss HS25 -i lambda.fa -p -l 150 -f "$coverage" -m 400 -s 30 -rs "$seed" -ef -na \
  -o "$scratch/lambda" >"$scratch/art.log"

gzip -9n -c "$scratch/lambda1.fq" >lambda_1.fq.gz
gzip -9n -c "$scratch/lambda2.fq" >lambda_2.fq.gz

# Where each read lies: name as in the FASTQ, strand, 1-based leftmost position on the genome, length.
# Flag bits: 16 reverse strand, 64 first mate. Far smaller than the error-free reads themselves.
awk -F'\t' '!/^@/ {
  mate = int($2 / 64) % 2 ? 1 : 2
  strand = int($2 / 16) % 2 ? "-" : "+"
  if ($6 != length($10) "=") { print "unexpected error-free alignment: " $0 > "/dev/stderr"; exit 1 }
  print $1 "/" mate "\t" strand "\t" $4 "\t" length($10)
}' "$scratch/lambda_errFree.sam" | gzip -9n >lambda_truth.tsv.gz

# The truth rebuilt from the positions must be ART's own error-free reads, read for read.
./truth_reads.sh lambda.fa lambda_truth.tsv.gz >"$scratch/rebuilt.fa"
# SAM holds the reference strand; a reverse-strand read is its reverse complement.
awk -F'\t' 'BEGIN { comp["A"]="T"; comp["C"]="G"; comp["G"]="C"; comp["T"]="A"; comp["N"]="N" }
!/^@/ {
  seq = $10
  if (int($2 / 16) % 2) {
    out = ""
    for (i = length(seq); i >= 1; i--) out = out comp[substr(seq, i, 1)]
    seq = out
  }
  print ">" $1 "/" (int($2 / 64) % 2 ? 1 : 2); print seq
}' "$scratch/lambda_errFree.sam" >"$scratch/art_truth.fa"
cmp "$scratch/rebuilt.fa" "$scratch/art_truth.fa"

pairs=$(zcat lambda_1.fq.gz | awk 'END { print NR / 4 }')
echo "demo sample: $pairs read pairs of 2x150 at ${coverage}x, seed $seed"
ls -l lambda.fa lambda_1.fq.gz lambda_2.fq.gz lambda_truth.tsv.gz
