#!/usr/bin/env bash
# Runs one libFuzzer harness of fuzz/ (or all of them, one after another) for SECONDS each.
# Usage: scripts/fuzz.sh NAME|all SECONDS
#   NAME: reader, count_file, pairs_file, healer_command_line, counter_command_line
# Installs clang and its runtime (via scripts/install-deps.sh), builds build-fuzz with clang
# (-DNORVANE_FUZZ=ON: ASan+UBSan+libFuzzer) and fuzzes a scratch copy of fuzz/corpus/NAME, so
# that new inputs never land in the committed corpus. Exits non-zero on any finding (crash,
# leak, hang, UBSan report, failed check); the input that caused it is kept in
# build-fuzz/work/NAME/artifacts/. FUZZ_JOBS=N (default 1) fuzzes in N processes at once
# (libFuzzer's -fork); FUZZ_WORK=DIR puts the scratch corpora and artifacts elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh NAME|all SECONDS" >&2
  exit 2
fi
names=(reader count_file pairs_file healer_command_line counter_command_line)
if [ "$1" = all ]; then
  selected=("${names[@]}")
else
  [[ " ${names[*]} " == *" $1 "* ]] || { echo "scripts/fuzz.sh: no harness '$1' (one of: ${names[*]})" >&2; exit 2; }
  selected=("$1")
fi
seconds=$2
jobs=${FUZZ_JOBS:-1}

scripts/install-deps.sh clang-14 libclang-rt-14-dev
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DNORVANE_FUZZ=ON >/dev/null
targets=()
for n in "${selected[@]}"; do targets+=("${n}_fuzz"); done
cmake --build "$build" --parallel --target "${targets[@]}"

work=${FUZZ_WORK:-$build/work}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for n in "${selected[@]}"; do
  case $n in
    reader) max_len=16384 ;;
    count_file | pairs_file) max_len=4096 ;;
    *) max_len=512 ;;
  esac
  dir=$work/$n
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$n"/* "$dir/corpus/"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
  echo "fuzz: $n for $seconds s (${jobs} process(es)), corpus copy in $dir/corpus"
  status=0
  # -close_fd_mask=3: the harnesses' own output (usage texts, loader lines) is not wanted;
  # libFuzzer and the sanitizers still report on a descriptor of their own.
  "$build/fuzz/${n}_fuzz" "${parallel[@]}" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
    -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  grep -E '^#[0-9]+' "$dir/log" | tail -n 1 || true
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$dir/log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$dir/artifacts")" ]; then
    echo "fuzz: $n FOUND A DEFECT (exit $status); log $dir/log, input in $dir/artifacts/:"
    ls "$dir/artifacts"
    grep -E 'ERROR|SUMMARY|norvane fuzz:|runtime error' "$dir/log" | head -n 20 || true
    failed+=("$n")
  else
    echo "fuzz: $n clean"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#selected[@]} harness(es) ran clean"
