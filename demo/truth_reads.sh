#!/usr/bin/env bash
# Writes the error-free sequence of every demo read as FASTA, from the genome and the table of
# where each read lies (name, strand, 1-based leftmost position, length; gzip or plain).
# Usage: demo/truth_reads.sh GENOME.fa POSITIONS.tsv.gz > truth.fa
set -euo pipefail
genome=$1
positions=$2
zcat -f "$positions" | awk -F'\t' -v genome="$genome" '
BEGIN {
  comp["A"] = "T"; comp["C"] = "G"; comp["G"] = "C"; comp["T"] = "A"; comp["N"] = "N"
  while ((getline line < genome) > 0) if (line !~ /^>/) seq = seq toupper(line)
  if (seq == "") { print "truth_reads.sh: no sequence in " genome > "/dev/stderr"; exit 1 }
}
{
  len = $4 + 0
  read = substr(seq, $3, len)
  if (len < 1 || length(read) != len) { print "truth_reads.sh: read " $1 " runs off the genome" > "/dev/stderr"; exit 1 }
  if ($2 == "-") {
    out = ""
    for (i = len; i >= 1; i--) out = out comp[substr(read, i, 1)]
    read = out
  }
  print ">" $1; print read
}'
