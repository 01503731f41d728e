#!/usr/bin/env bash
# A second haplotype of a genome: a SNP planted every SPACING bases on average (gaps drawn evenly
# from SPACING/2 to 3*SPACING/2, so no two SNPs share a read), the new base drawn from the other
# three; every sequence renamed NAME_minor, so that ART's read names tell the haplotype. Same
# genome, spacing and seed, same haplotype and sites (mawk's generator is named outright: another
# awk draws other numbers).
# Usage: bench/accuracy/plant_snps.sh GENOME.fa SPACING SEED HAPLOTYPE.fa SITES.tsv
#   SITES.tsv: sequence of the new haplotype, 1-based position, base there in GENOME, planted base
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: plant_snps.sh GENOME.fa SPACING SEED HAPLOTYPE.fa SITES.tsv" >&2; exit 2; }
genome=$1 spacing=$2 seed=$3 haplotype=$4 sites=$5
[[ $spacing =~ ^[0-9]+$ ]] && [ "$spacing" -ge 2 ] || { echo "plant_snps.sh: spacing $spacing is not a whole number of at least 2" >&2; exit 2; }
# One line a sequence in, as truth_reads.sh takes it; the haplotype goes out 70 bases a line.
zcat -f "$genome" | awk '/^>/ { printf "%s%s\t", (NR > 1 ? "\n" : ""), substr($1, 2); next } { sub(/\r$/, ""); printf "%s", toupper($0) } END { print "" }' |
    mawk -F'\t' -v spacing="$spacing" -v seed="$seed" -v sites="$sites" '
BEGIN { srand(seed); other["A"] = "CGT"; other["C"] = "AGT"; other["G"] = "ACT"; other["T"] = "ACG" }
{
  name = $1 "_minor"; s = $2; n = length(s)
  printf ">%s\n", name
  done = 0; pos = 0
  for (;;) {
    pos += int(spacing / 2 + rand() * (spacing + 1))
    if (pos > n) break
    ref = substr(s, pos, 1)
    if (!(ref in other)) continue
    alt = substr(other[ref], int(rand() * 3) + 1, 1)
    printf "%s%s", substr(s, done + 1, pos - done - 1), alt
    done = pos
    print name "\t" pos "\t" ref "\t" alt > sites
  }
  printf "%s\n", substr(s, done + 1)
}' | fold -w 70 > "$haplotype"
