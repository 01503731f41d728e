#!/usr/bin/env bash
# Where each ART read starts, from the .aln alignments that art_illumina writes beside its reads:
# read name as in ART's FASTQ, strand, 1-based position of the read's first (5') base, length,
# sequence name (tab-separated, the table demo/truth_reads.sh reads). A `-` read's position counts
# on the reverse complement of the sequence, as ART's own does: anchored there, a read whose
# insertion or deletion makes it span more or fewer genome bases keeps its true first base.
# Far smaller than the error-free reads themselves.
# Usage: demo/art_positions.sh PREFIX.aln... > positions.tsv
#        demo/art_positions.sh --check TRUTH.fa PREFIX.aln...
#   --check: TRUTH.fa (truth_reads.sh's output from these positions) must hold, read for read in
#   order, the genome bases ART aligned each read to, and so each error-free read exactly.
set -euo pipefail
check=""
if [ "${1:-}" = --check ]; then check=$2; shift 2; fi
[ $# -ge 1 ] || { echo "usage: art_positions.sh [--check TRUTH.fa] PREFIX.aln..." >&2; exit 2; }
# A record is a header ">SEQUENCE READ POS STRAND" (POS 0-based), the aligned genome bases and the
# aligned read, `-` for a gap. ART writes a first mate as "NAME/1-1" here, "NAME/1" in its FASTQ.
awk -F'\t' -v check="$check" '
function fail(msg) { print "art_positions.sh: " FILENAME ": " msg > "/dev/stderr"; failed = 1; exit 1 }
FNR == 1 { state = 0 }
/^[#@]/ && state == 0 { next }
state == 0 {
  if (substr($0, 1, 1) != ">" || NF != 4 || ($4 != "+" && $4 != "-") || $3 !~ /^[0-9]+$/) fail("not an ART alignment header: " $0)
  name = $2; sub(/\/1-1$/, "/1", name); sequence = substr($1, 2); strand = $4; pos = $3 + 1
  state = 1; next
}
state == 1 { genome = $0; gsub(/-/, "", genome); state = 2; next }
{
  read = $0; gsub(/-/, "", read); state = 0
  if (check == "") { print name "\t" strand "\t" pos "\t" length(read) "\t" sequence; next }
  if ((getline header < check) <= 0 || (getline truth < check) <= 0) fail("the truth ends before read " name)
  if (header != ">" name) fail("truth read " substr(header, 2) " where " name " was expected")
  # The genome bases run past the truth after a deletion and stop short of it after an insertion.
  span = length(genome) < length(truth) ? length(genome) : length(truth)
  if (substr(truth, 1, span) != substr(genome, 1, span)) fail("truth of " name " is not where ART aligned it")
  if (genome == read && truth != read) fail("error-free read " name " differs from its truth")
  checked++
}
END {
  if (failed) exit 1
  if (check != "") {
    if ((getline header < check) > 0) { print "art_positions.sh: " check " holds more reads than the alignments" > "/dev/stderr"; exit 1 }
    print "art_positions.sh: " checked " truth reads start where ART aligned them" > "/dev/stderr"
  }
}' "$@"
