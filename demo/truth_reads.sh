#!/usr/bin/env bash
# Writes the error-free sequence of every read as FASTA, from the genome and the table of where
# each read starts (demo/art_positions.sh's: name, strand, 1-based position of the read's first
# base on its strand, length, sequence name; gzip or plain). A `-` read is taken from the reverse
# complement of its sequence. The genome may hold several sequences.
# Usage: demo/truth_reads.sh GENOME.fa POSITIONS.tsv.gz > truth.fa
set -euo pipefail
genome=$1
positions=$2
# The genome comes in one line a sequence ("name<TAB>bases"): appending line by line to one awk
# string is quadratic.
zcat -f "$positions" | awk -F'\t' -v genome="$genome" '
BEGIN {
  comp["A"] = "T"; comp["C"] = "G"; comp["G"] = "C"; comp["T"] = "A"; comp["N"] = "N"
  while ((got = getline line < "/dev/fd/3") > 0) {
    tab = index(line, "\t")
    seq[substr(line, 1, tab - 1)] = toupper(substr(line, tab + 1))
    sequences++
  }
  if (got < 0 || sequences == 0) { print "truth_reads.sh: no sequence in " genome > "/dev/stderr"; exit 1 }
}
{
  if (NF != 5) { print "truth_reads.sh: line " NR " is not name, strand, position, length, sequence" > "/dev/stderr"; exit 1 }
  if (!($5 in seq)) { print "truth_reads.sh: read " $1 " lies on " $5 ", which " genome " lacks" > "/dev/stderr"; exit 1 }
  s = seq[$5]; len = $4 + 0; pos = $3 + 0
  # On the reverse complement, position p is the forward base length(s) - p + 1, read backwards.
  start = $2 == "-" ? length(s) - pos - len + 2 : pos
  read = start >= 1 ? substr(s, start, len) : ""
  if (len < 1 || length(read) != len) { print "truth_reads.sh: read " $1 " runs off " $5 > "/dev/stderr"; exit 1 }
  if ($2 == "-") {
    out = ""
    for (i = len; i >= 1; i--) out = out comp[substr(read, i, 1)]
    read = out
  }
  print ">" $1; print read
}' 3< <(zcat -f "$genome" | awk '/^>/ { printf "%s%s\t", (NR > 1 ? "\n" : ""), substr($1, 2); next } { sub(/\r$/, ""); printf "%s", $0 } END { print "" }')
