#!/usr/bin/env bash
# The benchmark truth of ART reads: each read's true sequence starts at its 5' end, on the strand
# it was read from, whatever insertions or deletions it carries, on any sequence of the genome.
# A truth anchored at a reverse-strand read's leftmost genome base (its 3' end) is shifted by one
# base after an indel; this fixture has one of each and fails on such a truth.
# Usage: bench/accuracy/truth_anchoring_test.sh (from anywhere; run by ctest)
set -euo pipefail
demo="$(cd "$(dirname "$0")/../../demo" && pwd)"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat > "$dir/genome.fa" <<'FA'
>chr one
GGATCACAGTCTACACTGCTCAC
TCCAACCCCGGCCCCTG
>plas
AGTCCGAGGAGAGGGTGCTTCAGA
FA
# ART's layout: positions 0-based, on the reverse complement for `-`; a first mate is "/1-1".
printf '##ART_Illumina\tread_length\t12\n@SQ\tchr\t40\n##Header End\n' > "$dir/r1.aln"
cat >> "$dir/r1.aln" <<'ALN'
>chr	chr-1/1-1	3	+
TCACAGTCTACA
TCACAGTCTACA
>chr	chr-2/1-1	5	-
GCCGGGGTTGGAG
GCCG-GGTTGGAG
>chr	chr-3/1-1	20	-
AGCAGT-GTAGA
AGCAGTTGTAGA
ALN
printf '##ART_Illumina\tread_length\t12\n##Header End\n' > "$dir/r2.aln"
cat >> "$dir/r2.aln" <<'ALN'
>plas	plas-1/2	7	+
GGAGAGGGTGCT
GGCGAGGGTGCT
>plas	plas-2/2	0	-
TCTGAAGCACCC
TCTGAAGCACCC
ALN

"$demo/art_positions.sh" "$dir/r1.aln" "$dir/r2.aln" > "$dir/positions.tsv"
"$demo/truth_reads.sh" "$dir/genome.fa" "$dir/positions.tsv" > "$dir/truth.fa"
# name, position table line, truth: an exact read, a deletion and an insertion on the reverse
# strand (3'-anchored they would read CCGGGGTTGGAG and GAGCAGTGTAGA), a substitution and an
# exact reverse read on a second sequence.
cases=(
    "chr-1/1 chr-1/1	+	4	12	chr TCACAGTCTACA"
    "chr-2/1 chr-2/1	-	6	12	chr GCCGGGGTTGGA"
    "chr-3/1 chr-3/1	-	21	12	chr AGCAGTGTAGAC"
    "plas-1/2 plas-1/2	+	8	12	plas GGAGAGGGTGCT"
    "plas-2/2 plas-2/2	-	1	12	plas TCTGAAGCACCC"
)
for c in "${cases[@]}"; do
    name=${c%% *}; rest=${c#* }; line=${rest% *}; want=${rest##* }
    got_line=$(grep -F "$name	" "$dir/positions.tsv" || true)
    [ "$got_line" = "$line" ] || fail "position of $name: '$got_line', expected '$line'"
    got=$(grep -A1 -x ">$name" "$dir/truth.fa" | tail -1)
    [ "$got" = "$want" ] || fail "truth of $name: $got, expected $want"
done
[ "$(wc -l < "$dir/positions.tsv")" -eq ${#cases[@]} ] || fail "positions: $(wc -l < "$dir/positions.tsv") lines"
"$demo/art_positions.sh" --check "$dir/truth.fa" "$dir/r1.aln" "$dir/r2.aln" 2> "$dir/check.txt" || fail "check of the right truth: $(cat "$dir/check.txt")"

# The check refuses a truth shifted to the 3' end, and the truth refuses a read off its sequence.
sed 's/^GCCGGGGTTGGA$/CCGGGGTTGGAG/' "$dir/truth.fa" > "$dir/shifted.fa"
if "$demo/art_positions.sh" --check "$dir/shifted.fa" "$dir/r1.aln" "$dir/r2.aln" 2> "$dir/check.txt"; then fail "a shifted truth passed the check"; fi
grep -q 'truth of chr-2/1 is not where ART aligned it' "$dir/check.txt" || fail "shifted truth: $(cat "$dir/check.txt")"
printf 'x/1\t-\t30\t12\tchr\n' > "$dir/off.tsv"
if "$demo/truth_reads.sh" "$dir/genome.fa" "$dir/off.tsv" > /dev/null 2> "$dir/off.txt"; then fail "a read off its sequence passed"; fi
grep -q 'runs off chr' "$dir/off.txt" || fail "read off its sequence: $(cat "$dir/off.txt")"
echo "truth anchoring: passed"
