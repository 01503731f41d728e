#!/usr/bin/env bash
# Soak: for SECONDS, heal random inputs (random subsets of the demo reads with random errors,
# single or paired, FASTQ or FASTA, plain or gzip, random k and options) on a random thread
# count from 1 to 16 and compare every output and every counter of the statistics with one
# thread's run of the same input: the same records (compared sorted) and, as outputs keep the
# input's order at any thread count, in the same order (ANY_ORDER=1 lets the order differ).
# Reports the runs done and every mismatch (kept for a look); exits non-zero on any mismatch or
# failed run.
# Usage: bench/speed/soak_bench.sh [SECONDS]   (default 300)
#   env: BUILD (build), SEED (from the clock; printed, so that a mismatch can be replayed),
#        WORK (a fresh temporary directory), KEEP (3 mismatching cases kept), ANY_ORDER
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
seconds=${1:-300}
build=$(realpath "${BUILD:-build}")
healer=$build/healer/norvane
counter=$build/counter/norvane-count
for p in "$healer" "$counter"; do [ -x "$p" ] || { echo "no $p: build first (scripts/test.sh)"; exit 1; }; done
seed=${SEED:-$(date +%s)}
keep=${KEEP:-3}
any_order=${ANY_ORDER:-}
RANDOM=$seed
export LC_ALL=C

work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/norvane-soak.XXXXXX")}
mkdir -p "$work"
kept=()
cleanup() {
  local d
  for d in "$work"/run*; do
    [ -d "$d" ] || continue
    case " ${kept[*]} " in *" $d "*) ;; *) rm -rf "$d" ;; esac
  done
  [ ${#kept[@]} -gt 0 ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One line a pair: the eight lines of its two records, tab-separated.
paste <(zcat demo/lambda_1.fq.gz | paste - - - -) <(zcat demo/lambda_2.fq.gz | paste - - - -) > "$work/pairs.tsv"
total_pairs=$(wc -l < "$work/pairs.tsv")

pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }

# make_input DIR SEED PAIRS PAIRED FORMAT GZIP: the read files, their names on stdout.
make_input() {
  local dir=$1 s=$2 n=$3 paired=$4 format=$5 gz=$6 rate=$7 f names=()
  awk -F'\t' -v seed="$s" -v keep="$(awk -v n="$n" -v t="$total_pairs" 'BEGIN { print n / t }')" \
      -v rate="$rate" -v paired="$paired" -v fasta="$([ "$format" = fa ] && echo 1 || echo 0)" \
      -v out1="$dir/reads_1.$format" -v out2="$dir/reads_2.$format" '
    function other(b,   c) { do c = substr("ACGT", int(rand() * 4) + 1, 1); while (c == toupper(b)); return c }
    # Substitutions at rate, now and then an N, a lost or an extra base, or a lower-case stretch.
    function mutate(i,   s, q, p, j) {
      s = $(i + 1); q = $(i + 3)
      for (j = 1; j <= length(s); j++)
        if (rand() < rate) s = substr(s, 1, j - 1) other(substr(s, j, 1)) substr(s, j + 1)
      if (rand() < 0.05) { p = int(rand() * length(s)) + 1; s = substr(s, 1, p - 1) "N" substr(s, p + 1) }
      if (rand() < 0.02) { p = int(rand() * length(s)) + 1; s = substr(s, 1, p - 1) substr(s, p + 1); q = substr(q, 1, p - 1) substr(q, p + 1) }
      if (rand() < 0.02) { p = int(rand() * length(s)) + 1; s = substr(s, 1, p - 1) other("N") substr(s, p); q = substr(q, 1, p - 1) "F" substr(q, p) }
      if (rand() < 0.01) { p = int(rand() * (length(s) - 20)) + 1; s = substr(s, 1, p - 1) tolower(substr(s, p, 20)) substr(s, p + 20) }
      $(i + 1) = s; $(i + 3) = q
    }
    function emit(file, i) {
      if (fasta) print ">" substr($i, 2) "\n" $(i + 1) > file
      else print $i "\n" $(i + 1) "\n" $(i + 2) "\n" $(i + 3) > file
    }
    BEGIN { srand(seed) }
    rand() < keep { mutate(1); mutate(5); emit(out1, 1); if (paired) emit(out2, 5) }
  ' "$work/pairs.tsv"
  for f in "$dir/reads_1.$format" "$dir/reads_2.$format"; do
    [ -f "$f" ] || continue
    if [ "$gz" = 1 ]; then gzip "$f"; f=$f.gz; fi
    names+=("$f")
  done
  echo "${names[@]}"
}

# One line a record, sorted: FASTQ by its four lines, FASTA and quality files by their headers.
sorted_records() {
  case $1 in
    *.fq | *.fq.gz) zcat -f "$1" | paste - - - - | sort ;;
    *) zcat -f "$1" | awk '/^>/ { if (r != "") print r; r = $0; next } { r = r "\t" $0 } END { if (r != "") print r }' | sort ;;
  esac
}
# The statistics' counters: every line but the command line and the clocks.
counters() { tail -n +2 "$1" | grep -v 'second'; }

deadline=$((SECONDS + seconds))
runs=0 mismatches=0 failures=0
declare -A by_threads=()
echo "soak: ${seconds} s, seed $seed, work $work"
while [ $runs -eq 0 ] || [ $SECONDS -lt $deadline ]; do
  runs=$((runs + 1))
  dir=$work/run$runs
  mkdir -p "$dir"
  s=$RANDOM
  n=$((200 + RANDOM % 4800))
  paired=$(pick 0 1 1)
  format=$(pick fq fq fa)
  gz=$(pick 0 1)
  rate=$(pick 0 0.002 0.01 0.03)
  k=$(pick 19 25 25 31)
  threads=$((1 + RANDOM % 16))
  options=()
  [ $((RANDOM % 3)) -eq 0 ] && options+=(-p "$(pick 30 60 90)" --save-problems)
  [ $((RANDOM % 5)) -eq 0 ] && options+=(-x)
  [ $((RANDOM % 6)) -eq 0 ] && options+=(--homopolymer)
  [ $((RANDOM % 6)) -eq 0 ] && options+=(--rewrite-variants)
  gap=()
  [ $((RANDOM % 4)) -eq 0 ] && gap=(--pairs-gap "$(pick 0 10 50)")
  # shellcheck disable=SC2207
  reads=($(make_input "$dir" "$s" "$n" "$paired" "$format" "$gz" "$rate"))
  what="run $runs: seed $s, $n pairs, paired $paired, $format, gzip $gz, errors $rate, k $k ${gap[*]}, -t $threads ${options[*]}"
  if ! "$counter" -k "$k" -t 2 "${gap[@]}" -o "$dir/t.kmers" "${reads[@]}" > "$dir/count.out" 2>&1; then
    echo "FAIL $what: counting failed: $(tail -1 "$dir/count.out")"; failures=$((failures + 1)); continue
  fi
  m=$(sed -n 's/^suggested -m \([0-9]*\).*/\1/p' "$dir/count.out")
  status=0
  for run in "ref 1" "test $threads"; do
    set -- $run
    "$healer" -m "$m" -t "$2" -g soak -o "$dir/$1" "${options[@]}" "$dir/t.kmers" "${reads[@]}" > "$dir/$1.out" 2> "$dir/$1.err" ||
      { status=$?; echo "FAIL $what: the -t $2 run failed ($status): $(head -1 "$dir/$1.err")"; break; }
  done
  if [ $status -ne 0 ]; then
    failures=$((failures + 1))
    [ ${#kept[@]} -lt "$keep" ] && kept+=("$dir") && echo "  kept in $dir"
    continue
  fi
  by_threads[$threads]=$((${by_threads[$threads]:-0} + 1))
  mismatch=""
  for f in "$dir/ref"/*; do
    name=${f##*/}
    g=$dir/test/$name
    if [ ! -f "$g" ]; then mismatch="$name missing from the -t $threads run"; break; fi
    case $name in
      *_stats.txt) cmp -s <(counters "$f") <(counters "$g") || { mismatch="counters of $name differ"; break; } ;;
      *) cmp -s <(zcat -f "$f") <(zcat -f "$g") && continue
         if ! cmp -s <(sorted_records "$f") <(sorted_records "$g"); then mismatch="records of $name differ"; break; fi
         [ -n "$any_order" ] || { mismatch="$name holds the same records in another order"; break; } ;;
    esac
  done
  [ -n "$mismatch" ] || [ "$(ls "$dir/ref" | wc -l)" -eq "$(ls "$dir/test" | wc -l)" ] ||
    mismatch="the -t $threads run wrote other files"
  if [ -n "$mismatch" ]; then
    mismatches=$((mismatches + 1))
    echo "MISMATCH $what: $mismatch"
    [ ${#kept[@]} -lt "$keep" ] && kept+=("$dir") && echo "  kept in $dir"
  else
    rm -rf "$dir"
  fi
done

summary=""
for t in $(printf '%s\n' "${!by_threads[@]}" | sort -n); do summary+=" -t$t:${by_threads[$t]}"; done
echo "soak: $runs runs in $SECONDS s (seed $seed), $mismatches mismatching, $failures failed; runs by threads:$summary"
[ $mismatches -eq 0 ] && [ $failures -eq 0 ]
