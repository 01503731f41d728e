#!/usr/bin/env bash
# Where each ART read lies, from the SAM of error-free reads that `art_illumina -ef` writes: read
# name as in ART's FASTQ, strand, 1-based leftmost position on the genome, length (tab-separated,
# the table demo/truth_reads.sh reads). Far smaller than the error-free reads themselves.
# Usage: demo/art_positions.sh PREFIX_errFree.sam > positions.tsv
set -euo pipefail
# Flag bits: 16 reverse strand, 64 first mate (a single read has neither mate bit: no suffix).
awk -F'\t' '!/^@/ {
  mate = int($2 / 64) % 2 ? "/1" : (int($2 / 128) % 2 ? "/2" : "")
  strand = int($2 / 16) % 2 ? "-" : "+"
  if ($6 != length($10) "=") { print "art_positions.sh: unexpected error-free alignment: " $0 > "/dev/stderr"; exit 1 }
  print $1 mate "\t" strand "\t" $4 "\t" length($10)
}' "$1"
