#!/usr/bin/env bash
# Builds Norvane (Release) and heals the bundled lambda phage sample: counts its k-mers, takes the
# suggested threshold, heals the reads and prints the report, then (where the accuracy evaluator
# is built) the errors before and after against the reads' known truth.
# Everything it writes goes to BUILD_DIR/demo; demo/ is only read.
# Usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${1:-build}
out=$build/demo
sample=demo
reads=("$sample/lambda_1.fq.gz" "$sample/lambda_2.fq.gz")
threads=$(nproc)

say() { echo "demo: $*"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

targets=(norvane norvane-count)
evaluator=""
# The evaluator is a benchmark program, built only where it exists in this tree.
if [ -f bench/accuracy/accuracy_eval_bench.cpp ]; then
  targets+=(accuracy_eval_bench)
  evaluator=$build/bench/accuracy_eval_bench
fi
say "building ${targets[*]} (Release) in $build/"
cmake -S . -B "$build" -G Ninja -DNORVANE_WERROR=ON >/dev/null
cmake --build "$build" --parallel --target "${targets[@]}" >"$build/demo-build.log" 2>&1 ||
  { cat "$build/demo-build.log"; say "the build failed"; exit 1; }
if [ -n "$evaluator" ] && [ ! -x "$evaluator" ]; then evaluator=""; fi

rm -rf "$out"
mkdir -p "$out"
pairs=$(zcat "${reads[0]}" | awk 'END { print NR / 4 }')
say "sample: $pairs read pairs of 2x150 simulated from the lambda phage genome (48.5 kbp); see demo/README.md"

echo
say "1. counting 25-mers: norvane-count -k 25 -t $threads -o $out/lambda_25.kmers ${reads[*]}"
start=$(now)
"$build/counter/norvane-count" -k 25 -t "$threads" -o "$out/lambda_25.kmers" "${reads[@]}" | tee "$out/count.log"
say "counted in $(since "$start") s"
min_reps=$(sed -n 's/^suggested -m \([0-9][0-9]*\).*/\1/p' "$out/count.log")
if [ -z "$min_reps" ]; then
  say "norvane-count printed no 'suggested -m N' line"
  exit 1
fi

echo
html=$out/lambda_1_healed${min_reps}_report.html
say "2. healing with the suggested threshold: norvane -m $min_reps -t $threads -o $out --html $html --json $out/lambda_1_healed${min_reps}.json $out/lambda_25.kmers ${reads[*]}"
start=$(now)
status=0
"$build/healer/norvane" -m "$min_reps" -t "$threads" -o "$out" --html "$html" --json "$out/lambda_1_healed${min_reps}.json" \
  "$out/lambda_25.kmers" "${reads[@]}" 2>&1 |
  tee "$out/heal.log" || status=$?
if [ "$status" -ne 0 ]; then
  if grep -q "not built yet" "$out/heal.log"; then
    say "this build of norvane checks its command line and sets the run up, but cannot heal yet:"
    say "its k-mer tables and healing workers are missing, so there are no healed reads and no report."
    say "the count above ($out/lambda_25.kmers, suggested -m $min_reps) is complete."
  else
    say "norvane failed (exit status $status)"
  fi
  exit 1
fi
say "healed in $(since "$start") s"

tag=healed$min_reps
healed=("$out/lambda_1_$tag.fq.gz" "$out/lambda_2_$tag.fq.gz")
for f in "${healed[@]}"; do
  [ -f "$f" ] || { say "expected healed reads $f are missing"; exit 1; }
done
stats=$out/lambda_1_${tag}_stats.txt
echo
if [ ! -f "$stats" ]; then
  say "3. norvane wrote no statistics file $stats"
  exit 1
elif grep -q "reads healed" "$out/heal.log"; then
  say "3. the report above is also in $stats"
else
  say "3. the report ($stats):"
  cat "$stats"
fi

echo
if [ -z "$evaluator" ]; then
  say "4. skipped: the accuracy evaluator (bench/accuracy_eval_bench) is not part of this tree, so the"
  say "   healed reads are not scored against their truth"
else
  say "4. edit distance of every read to its error-free truth, before and after healing:"
  "$sample/truth_reads.sh" "$sample/lambda.fa" "$sample/lambda_truth.tsv.gz" >"$out/lambda_truth.fa"
  "$evaluator" --label norvane --truth "$out/lambda_truth.fa" --reads "${reads[@]}" --corrected "${healed[@]}" |
    grep -v '^row'
fi
echo
say "done: healed reads ${healed[*]}"
say "      report for people $html (open it in a browser), for machines $out/lambda_1_healed${min_reps}.json"
