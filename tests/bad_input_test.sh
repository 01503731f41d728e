#!/usr/bin/env bash
# Both programs end to end on damaged and awkward input, one table of cases. Each case runs in a
# fresh directory where an earlier output of known content lies under every final name the
# command writes, so that a refused or interrupted run can be shown to have changed nothing.
# Prints one line per case (PASS, FAIL with the reason, or SKIP) and exits non-zero when any fails.
# Usage: tests/bad_input_test.sh NORVANE NORVANE_COUNT DEMO_DIR   (run by ctest)
# BAD_INPUT_KEEP=1 keeps the cases' directories and logs; BAD_INPUT_ONLY=REGEX runs only the
# cases whose names match.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 NORVANE NORVANE_COUNT DEMO_DIR" >&2
  exit 2
fi

# As root, in a mount namespace of its own: the small and read-only file systems mounted below
# vanish with the suite however it ends.
if [ "$(id -u)" -eq 0 ] && [ -z "${NORVANE_SUITE_NAMESPACE:-}" ] &&
   unshare --mount --propagation private true 2>/dev/null; then
  NORVANE_SUITE_NAMESPACE=1 exec unshare --mount --propagation private bash "$(realpath "$0")" "$@"
fi

NORVANE=$(realpath "$1")
COUNTER=$(realpath "$2")
DEMO=$(realpath "$3")
PAIRS=2000
# Only a run that hangs meets this; every case takes seconds even in a sanitizer build.
TIMEOUT=${BAD_INPUT_TIMEOUT:-60}
export LC_ALL=C

WORK=$(mktemp -d "${TMPDIR:-/tmp}/norvane-bad-input.XXXXXX")
cleanup() {
  [ -d "$WORK" ] || return
  awk -v w="$WORK" 'index($2, w) == 1 { print $2 }' /proc/self/mounts | sort -r |
    while read -r m; do umount -l "$m" 2>/dev/null; done
  if [ -n "${BAD_INPUT_KEEP:-}" ]; then echo "bad-input suite: cases and logs kept in $WORK" >&2; return; fi
  chmod -R u+w "$WORK" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

die() { echo "bad-input suite: $*" >&2; exit 1; }

# ---- fixture: the demo cut small, counted once, healed once as the clean reference ----------

FIX=$WORK/fixture
mkdir -p "$FIX" "$WORK/rows" "$WORK/logs"
for m in 1 2; do
  zcat "$DEMO/lambda_$m.fq.gz" | head -n $((4 * PAIRS)) > "$FIX/r_$m.fq"
  # The whole demo three times over: a run long enough to be interrupted.
  for _ in 1 2 3; do zcat "$DEMO/lambda_$m.fq.gz"; done > "$FIX/big_$m.fq"
done
[ "$(wc -l < "$FIX/r_2.fq")" -eq $((4 * PAIRS)) ] || die "cannot read the demo reads in $DEMO"
"$COUNTER" -k 25 -t 2 -o "$FIX/t.kmers" "$FIX/r_1.fq" "$FIX/r_2.fq" > "$FIX/count.out" 2>&1 ||
  die "counting the fixture failed: $(tail -1 "$FIX/count.out")"
"$COUNTER" -k 25 -t 2 --pairs-gap 10 -o "$FIX/p.kmers" "$FIX/r_1.fq" "$FIX/r_2.fq" > /dev/null 2>&1 ||
  die "counting the fixture's pairs table failed"
FIXM=$(sed -n 's/^suggested -m \([0-9]*\).*/\1/p' "$FIX/count.out")
[ -n "$FIXM" ] || die "the counter suggested no -m"
"$NORVANE" -m "$FIXM" -g h -o "$FIX/ref" "$FIX/t.kmers" "$FIX/r_1.fq" "$FIX/r_2.fq" > "$FIX/heal.out" 2>&1 ||
  die "healing the fixture failed: $(tail -1 "$FIX/heal.out")"
for m in 1 2; do paste - - - - < "$FIX/ref/r_${m}_h.fq" | sort > "$FIX/ref_$m.sorted"; done
# High-entropy bytes that are the same on every run: the compressed demo.
RANDOM_BYTES=$FIX/random.bin
tail -c +1001 "$DEMO/lambda_1.fq.gz" | head -c 64000 > "$RANDOM_BYTES"

# ---- set-up helpers: run in the case's directory --------------------------------------------

# make_reads FILE MATE [N]: the first N records of a mate, FASTQ or FASTA and gzip by FILE's name.
make_reads() {
  local file=$1 mate=$2 n=${3:-$PAIRS}
  head -n $((4 * n)) "$FIX/r_$mate.fq" |
    case $file in *.fa | *.fa.gz) awk 'NR % 4 == 1 { print ">" substr($0, 2) } NR % 4 == 2' ;; *) cat ;; esac |
    case $file in *.gz) gzip -c ;; *) cat ;; esac > "$file"
}
pair() { make_reads "in_1.$1" 1 "${2:-$PAIRS}" && make_reads "in_2.$1" 2 "${3:-$PAIRS}"; }
single() { make_reads "in.$1" 1 "${2:-$PAIRS}"; }
# in.fq: the pairs with mates in turn.
interleave() { paste -d'\n' <(paste - - - - < "$FIX/r_1.fq") <(paste - - - - < "$FIX/r_2.fq") | tr '\t' '\n' > in.fq; }
drop_record() { awk -v a=$((4 * $2 - 3)) 'NR < a || NR >= a + 4' "$1" > "$1.x" && mv "$1.x" "$1"; }
big_pair() { ln -s "$FIX/big_1.fq" in_1.fq && ln -s "$FIX/big_2.fq" in_2.fq; }

crlf() { sed -i 's/$/\r/' "$@"; }
# IUPAC codes over eleven bases of every third read.
iupac() { local f; for f; do awk 'NR % 12 == 2 { $0 = substr($0, 1, 30) "RYKMSWBDHVN" substr($0, 42) } 1' "$f" > "$f.x" && mv "$f.x" "$f"; done; }
# A space (below '!') in the quality line of record REC.
bad_quality() { awk -v l=$((4 * $2)) 'NR == l { $0 = substr($0, 1, 5) " " substr($0, 7) } 1' "$1" > "$1.x" && mv "$1.x" "$1"; }
# Cut a file just past its middle, inside a record.
cut_mid() { local size; size=$(stat -c %s "$1"); head -c $((size / 2 + 7)) "$1" > "$1.x" && mv "$1.x" "$1"; }
garbage() { printf 'these bytes are no gzip member\n' >> "$1"; }
# The plain FILE as FILE.gz in two gzip members, the first holding 600 records.
two_members() { { head -n 2400 "$1" | gzip -c; tail -n +2401 "$1" | gzip -c; } > "$1.gz" && rm "$1"; }
# Every fifth record of each FASTQ file turned back to front (bases and qualities): reads of no
# genome, none of whose k-mers the table holds, as in a contaminated sample.
contaminate() {
  local f
  for f; do
    awk 'function back(s,  i, t) { t = ""; for (i = length(s); i > 0; i--) t = t substr(s, i, 1); return t }
         int((NR - 1) / 4) % 5 == 0 && (NR % 4 == 2 || NR % 4 == 0) { $0 = back($0) } 1' "$f" > "$f.x" && mv "$f.x" "$f"
  done
}
# plant_links PATTERN...: a link to the planter's file victim at each name a PATTERN (printf,
# %d for a process id) gives for the next 2000 process ids, where a run whose temporaries and
# probes were named by its process id would write.
plant_links() {
  echo precious > victim
  perl -e 'my $first = shift; for my $p ($first .. $first + 2000) { symlink("'"$PWD"'/victim", sprintf($_, $p)) for @ARGV }' \
    "$(sh -c 'echo $$')" "$@"
}
# The plain FILE as FILE.gz in BGZF blocks, as bgzip writes them.
bgzip_file() { command -v bgzip > /dev/null || skip "no bgzip (Debian's tabix)"; bgzip "$1"; }
# A gzip FILE whose last member's CRC-32 no longer matches its data.
bad_crc() { local size; size=$(stat -c %s "$1"); printf '\0\0\0\0' | dd of="$1" bs=1 seek=$((size - 8)) conv=notrunc status=none; }
# Swap records I and I+1 of a FASTQ file.
swap_records() { awk -v a=$((4 * $2 - 3)) 'NR >= a && NR < a + 4 { held[NR - a] = $0; next } { print } NR == a + 7 { for (i = 0; i < 4; i++) print held[i] }' "$1" > "$1.x" && mv "$1.x" "$1"; }

# Count files: a damaged copy of the fixture's table as TABLE.
table_k() { printf "$(printf '\\x%02x' "$1")\\0\\0\\0" > bad.kmers && tail -c +5 "$FIX/t.kmers" >> bad.kmers && TABLE=bad.kmers; }
table_empty() { : > bad.kmers && TABLE=bad.kmers; }
table_cut() { cp "$FIX/t.kmers" bad.kmers && cut_mid bad.kmers && TABLE=bad.kmers; }
table_random() { { printf '\x19\0\0\0'; head -c 16000 "$RANDOM_BYTES"; } > bad.kmers && TABLE=bad.kmers; }
# Pairs files: the fixture's pairs table beside its count table, damaged.
pairs_table() { cp "$FIX/p.kmers" t.kmers && cp "$FIX/p.pairs" t.pairs && TABLE=t.kmers; }
pairs_empty() { pairs_table && : > t.pairs; }
pairs_cut() { pairs_table && cut_mid t.pairs; }
pairs_random() { pairs_table && { head -c 4 "$FIX/p.pairs"; head -c 12000 "$RANDOM_BYTES"; } > t.pairs; }

# A directory no run may write in: read-only for root through a bind mount, made so after the
# earlier outputs are planted in it.
readonly_dir() {
  mkdir -p "$1"
  if [ "$(id -u)" -ne 0 ]; then BEFORE="chmod a-w '$1'"; return; fi
  mount --bind "$1" "$1" 2>/dev/null || skip "root, and no read-only bind mount can be made here"
  BEFORE="mount -o remount,bind,ro '$1' '$1'"
}
# A full disk: a 200 kB file system, or where none can be mounted a 200 kB file size limit.
small_disk() {
  mkdir -p "$1"
  if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=200k norvane-small "$1" 2>/dev/null; then return; fi
  ULIMIT_F=200
}

# ---- the programs as the cases call them ----------------------------------------------------

has_option() { local o=$1 a; shift; for a; do [ "$a" = "$o" ] && return 0; done; return 1; }
argv_heal() { argv=("$NORVANE" -m "$M" -g "$TAG" -o "$OUT" "$TABLE" "$@"); }
argv_count() {
  local threads=(-t 2)
  has_option -t "$@" && threads=()
  argv=("$COUNTER" -k "$K" "${threads[@]}" -o "$OUT/c.kmers" "$@")
}
argv_query() { argv=("$COUNTER" --query "$TABLE" "$@"); }
argv_merge() { argv=("$COUNTER" merge -o "$OUT/c.kmers" "$@"); }

# Runs argv under the time limit (and the file size limit, SIGXFSZ ignored so that a write past
# it fails with EFBIG), its output to the case's logs; standard output as REDIRECT (shell
# redirection text, such as '>> in.fq' or '>&-') says when the case sets it.
run_argv() {
  local redirect=${REDIRECT:-'> "$LOG.out"'}
  if [ -n "$ULIMIT_F" ]; then
    eval '(trap "" XFSZ; ulimit -f "$ULIMIT_F"; exec timeout -k 5 "$TIMEOUT" "${argv[@]}") '"$redirect"' 2> "$LOG.err"'
  else
    eval 'timeout -k 5 "$TIMEOUT" "${argv[@]}" '"$redirect"' 2> "$LOG.err"'
  fi
}

# Whether the run is well into writing: a temporary file, or an earlier output it replaced, of
# 64 kB or more.
writing() {
  local f
  for f in "$OUT"/*.norvane-*.tmp "${OUTPUTS[@]}"; do
    [ -f "$f" ] && ! cmp -s "$f" <(planted_text "$f") && [ "$(stat -c %s "$f")" -ge 65536 ] && return 0
  done
  return 1
}

# heal_signal SIG ARGS: a long run, signalled half way through writing.
run_heal_signal() {
  local sig=$1 pid n=0
  shift
  argv_heal "$@"
  # A background job of a script starts with SIGINT ignored; the run must meet it as a user's would.
  env --default-signal=INT,TERM "${argv[@]}" > "$LOG.out" 2> "$LOG.err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ! writing && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid"
}

# heal_after_kill ARGS: a long run killed (SIGKILL, as a scheduler ends a job that overruns)
# half way through writing, then the same run again, which must tidy what the first left.
run_heal_after_kill() {
  local pid n=0
  argv_heal "$@"
  "${argv[@]}" > "$LOG.out" 2> "$LOG.err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ! writing && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
  kill -s KILL "$pid" 2>/dev/null
  wait "$pid"
  [ -n "$(temporary_left)" ] || return 99
  timeout -k 5 "$TIMEOUT" "${argv[@]}" > "$LOG.out" 2> "$LOG.err"
}

# count_signal SIG: a count of a stream that stalls half way, signalled while it waits.
run_count_signal() {
  local sig=$1 pid
  mkfifo stream
  argv_count stream
  env --default-signal=INT,TERM "${argv[@]}" > "$LOG.out" 2> "$LOG.err" &
  pid=$!
  exec 3<> stream
  timeout 30 cat "$FIX/r_1.fq" "$FIX/r_2.fq" >&3
  sleep 0.3
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid"
  local status=$?
  exec 3>&-
  rm -f stream
  return $status
}

# heal_twice ARGS: two runs (-m M and M+1, so their outputs differ) into one directory at once,
# after one of each alone to know what either writes.
run_heal_twice() {
  local m=$M a b pa pb sa sb o
  OUT=$LOG.refA argv_heal "$@" && timeout -k 5 "$TIMEOUT" "${argv[@]}" > /dev/null 2>&1 || return 99
  M=$((m + 1)) OUT=$LOG.refB argv_heal "$@" && timeout -k 5 "$TIMEOUT" "${argv[@]}" > /dev/null 2>&1 || return 99
  argv_heal "$@"
  a=("${argv[@]}")
  M=$((m + 1)) argv_heal "$@"
  b=("${argv[@]}")
  timeout -k 5 "$TIMEOUT" "${a[@]}" > "$LOG.out" 2> "$LOG.errA" &
  pa=$!
  timeout -k 5 "$TIMEOUT" "${b[@]}" > "$LOG.outB" 2> "$LOG.errB" &
  pb=$!
  # While they run, a final name holds the earlier output or one run's whole output, nothing else.
  while kill -0 $pa 2> /dev/null || kill -0 $pb 2> /dev/null; do
    # One read of the name per look: a rename between two reads must not pass for a mixed file.
    for o in "${OUTPUTS[@]:0:${#READS[@]}}"; do
      cat "$o" > "$LOG.look" 2> /dev/null || continue
      ! cmp -s "$LOG.look" <(planted_text "$o") && ! cmp -s "$LOG.look" "$LOG.refA/${o##*/}" &&
        ! cmp -s "$LOG.look" "$LOG.refB/${o##*/}" && [ ! -s "$LOG.partial" ] && echo "$o" > "$LOG.partial"
    done
    sleep 0.01
  done
  wait $pa; sa=$?
  wait $pb; sb=$?
  cat "$LOG.errA" "$LOG.errB" > "$LOG.err"
  [ $sa -ne 0 ] && return $sa
  return $sb
}

# ---- what a command writes ------------------------------------------------------------------

is_gzip() { [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 1f8b ]; }
planted_text() { printf 'earlier output %s' "$1"; }

# Sets READS (the read files among the arguments) and OUTPUTS (every final name the run writes).
name_outputs() {
  local kind=$1 a name base ext stem
  shift
  READS=()
  OUTPUTS=()
  case $kind in
    count* | merge) OUTPUTS=("$OUT/c.kmers" "$OUT/c.hist"); return ;;
    query) return ;;
  esac
  for a; do
    name=${a##*/}
    [[ $name == in* && -f $a && $name != *.kmers && $name != *.pairs ]] || continue
    has_option "$a" "${READS[@]}" || READS+=("$a")
  done
  for a in "${READS[@]}"; do
    name=${a##*/}
    base=${name%.gz}
    ext=.${base##*.}
    base=${base%.*}
    is_gzip "$a" && ext+=.gz
    OUTPUTS+=("$OUT/${base}_$TAG$ext")
  done
  # The reports, then the statistics file, last.
  local args=("$@") json="" i
  for ((i = 0; i + 1 < ${#args[@]}; i++)); do [ "${args[$i]}" = --json ] && json=${args[$((i + 1))]}; done
  [ -z "$json" ] || OUTPUTS+=("$json" "${json%.json}_counters_mqc.json" "${json%.json}_fates_mqc.json")
  if [ ${#READS[@]} -gt 0 ]; then
    stem=${READS[0]##*/}
    stem=${stem%.gz}
    OUTPUTS+=("$OUT/${stem%.*}_${TAG}_stats.txt")
  fi
}

# Every file below the case's directory with its checksum (a link with its target).
snapshot() {
  {
    find . -type l -printf '%P\tlink %l\n'
    find . -type f -printf '%P\0' | xargs -0 -r md5sum -- | awk '{ h = $1; sub(/^[0-9a-f]+  /, ""); print $0 "\t" h }'
  } | sort
}

# The first difference between two snapshots outside the files named in SPARED; earlier outputs
# (OUTPUTS) are called so.
first_change() {
  awk -F'\t' -v spared="$(printf '%s\n' "${SPARED[@]}")" -v outputs="$(printf '%s\n' "${OUTPUTS[@]}")" '
    BEGIN { n = split(spared, s, "\n"); for (i = 1; i <= n; i++) skip[s[i]] = 1
            n = split(outputs, o, "\n"); for (i = 1; i <= n; i++) out[o[i]] = 1 }
    function what(f) { return (f in out ? "earlier output " : "") f }
    FNR == NR { before[$1] = $2; next }
    { seen[$1] = 1 }
    !done && !($1 in skip) && !($1 in before) { print "new file " $1 " left behind"; done = 1 }
    !done && !($1 in skip) && ($1 in before) && before[$1] != $2 { print what($1) " changed"; done = 1 }
    END { if (!done) for (f in before) if (!(f in seen) && !(f in skip)) { print what(f) " removed"; break } }
  ' "$1" "$2"
}

# ---- checks of a finished run ---------------------------------------------------------------

# Records in a read file (FASTQ or FASTA by name, plain or gzip), or "bad: why".
records() {
  local f=$1
  case $f in
    *.fa | *.fa.gz)
      zcat -f "$f" | tr -d '\r' | awk '
        /^>/ { if (n && !s) { print "bad: record " n " has no bases"; bad = 1; exit } n++; s = 0; next }
        { if (!n) { print "bad: text before the first header"; bad = 1; exit } s = 1 }
        END { if (!bad) { if (n && !s) print "bad: the last record has no bases"; else print n + 0 } }' ;;
    *)
      zcat -f "$f" | tr -d '\r' | awk '
        NR % 4 == 1 && !/^@/ { print "bad: line " NR " is no record header"; bad = 1; exit }
        NR % 4 == 2 { len = length($0) }
        NR % 4 == 3 && !/^\+/ { print "bad: line " NR " is no + line"; bad = 1; exit }
        NR % 4 == 0 && length($0) != len { print "bad: record " NR / 4 " has qualities of another length"; bad = 1; exit }
        END { if (!bad) { if (NR % 4) print "bad: it ends inside a record"; else print NR / 4 } }' ;;
  esac
}

# Read names, without their /1 or /2.
read_names() {
  case $1 in
    *.fa | *.fa.gz) zcat -f "$1" | tr -d '\r' | awk '/^>/ { n = substr($1, 2); sub(/\/[12]$/, "", n); print n }' ;;
    *) zcat -f "$1" | tr -d '\r' | awk 'NR % 4 == 1 { n = substr($1, 2); sub(/\/[12]$/, "", n); print n }' ;;
  esac
}

sorted_records() { zcat -f "$1" | tr -d '\r' | paste - - - - | sort; }

# One line on standard error: exactly one, the program's error (no warning).
one_error_line() {
  local lines
  lines=$(grep -c '' "$LOG.err")
  if [ "$lines" -ne 1 ]; then
    echo "$lines lines on standard error: $(head -3 "$LOG.err" | tr '\n' '|' | cut -c1-300)"
    return
  fi
  local line
  line=$(cat "$LOG.err")
  case $line in
    "$PREFIX: warning: "*) echo "a warning and no error: $line" ;;
    "$PREFIX: "*) ;;
    *) echo "stderr line without the '$PREFIX:' prefix: $line" ;;
  esac
}

temporary_left() { find . -type f -name '*.norvane-*.tmp' -print | head -1 | sed 's|^\./||'; }

check_failure() {
  local want2=$1 re t
  shift
  if [ "$STATUS" -eq 124 ] || [ "$STATUS" -eq 137 ]; then echo "did not end within $TIMEOUT s"; return; fi
  [ "$STATUS" -ne 0 ] || { echo "exit status 0, expected a refusal"; return; }
  [ "$want2" = 0 ] || [ "$STATUS" -eq 2 ] || { echo "exit status $STATUS, not 2 (a command-line error)"; return; }
  t=$(one_error_line); [ -z "$t" ] || { echo "$t"; return; }
  for re; do [[ $(cat "$LOG.err") =~ $re ]] || { echo "the message does not match /$re/: $(cat "$LOG.err")"; return; }; done
  t=$(temporary_left); [ -z "$t" ] || { echo "temporary file $t left behind"; return; }
  SPARED=()
  first_change "$LOG.before" "$LOG.after"
}

check_signal() {
  local t lines
  [ "$STATUS" -ne 0 ] || { echo "the run ended (status 0) before the signal could stop it"; return; }
  if [ "$STATUS" -eq 124 ] || [ "$STATUS" -eq 137 ]; then echo "did not end after the signal"; return; fi
  lines=$(grep -c '' "$LOG.err")
  if [ "$lines" -gt 1 ]; then echo "$lines lines on standard error: $(head -3 "$LOG.err" | tr '\n' '|' | cut -c1-300)"; return; fi
  if [ "$lines" -eq 1 ]; then t=$(one_error_line); [ -z "$t" ] || { echo "$t"; return; }; fi
  t=$(temporary_left); [ -z "$t" ] || { echo "temporary file $t left behind (status $STATUS)"; return; }
  SPARED=()
  t=$(first_change "$LOG.before" "$LOG.after")
  [ -z "$t" ] || echo "$t (status $STATUS)"
}

# The fates of a run's reads (sound, healed, problem, abandoned, skipped) from its statistics
# file, and its reads, as "FATES READS".
fates_and_reads() {
  awk '
    { n = $1; $1 = ""; label = substr($0, 2) }
    label == "reads" { reads = n }
    label ~ /^reads (OK at the first look|that looked faulty but were OK|healed|changed but still with a problem|with errors not changed|shorter than k, not healed|with no k-mer in the table)$/ { fates += n }
    label ~ /^reads (abandoned for|skipped as) / { fates += n }
    END { print fates + 0, reads + 0 }' "$1"
}

# ok[:N][:same][:either][:asinput][:fates][:warn]: exit 0, every output whole (and of N records,
# the clean reads' healed records in their order, either concurrent run's bytes, the input
# records as they came, fates of the statistics file and of MultiQC that add up to the reads),
# mates in step, nothing else changed; warnings only with warn.
check_success() {
  local kind=$1 flags=$2 n="" same=0 either=0 asinput=0 fates=0 warn=0 f t o
  for f in ${flags//:/ }; do
    case $f in same) same=1 ;; either) either=1 ;; asinput) asinput=1 ;; fates) fates=1 ;; warn) warn=1 ;; *) n=$f ;; esac
  done
  if [ "$STATUS" -ne 0 ]; then
    [ "$STATUS" -eq 124 ] && { echo "did not end within $TIMEOUT s"; return; }
    echo "exit status $STATUS: $(head -1 "$LOG.err")"; return
  fi
  if [ $warn = 1 ]; then
    t=$(grep -v "^$PREFIX: warning: " "$LOG.err" | head -1)
  else
    t=$(head -1 "$LOG.err")
  fi
  [ -z "$t" ] || { echo "unexpected on standard error: $t"; return; }
  t=$(temporary_left); [ -z "$t" ] || { echo "temporary file $t left behind"; return; }
  for o in "${OUTPUTS[@]}"; do
    [ -f "$o" ] || { echo "output $o missing"; return; }
    ! cmp -s "$o" <(planted_text "$o") || { echo "output $o still holds the earlier output"; return; }
  done
  SPARED=("${OUTPUTS[@]}")
  t=$(first_change "$LOG.before" "$LOG.after"); [ -z "$t" ] || { echo "$t"; return; }

  if [[ $kind == count* || $kind == merge ]]; then
    local size k
    size=$(stat -c %s "$OUT/c.kmers")
    { [ "$size" -gt 4 ] && [ $(((size - 4) % 16)) -eq 0 ]; } || { echo "$OUT/c.kmers is cut short ($size bytes)"; return; }
    k=$(od -An -tu4 -N4 "$OUT/c.kmers" | tr -d ' ')
    [ "$k" = "$K" ] || { echo "$OUT/c.kmers says k=$k"; return; }
    [ -s "$OUT/c.hist" ] || { echo "$OUT/c.hist is empty"; return; }
    [ -n "$REDIRECT" ] || grep -q '^suggested -m [0-9]' "$LOG.out" || { echo "no 'suggested -m N' line"; return; }
    [ $same = 0 ] || cmp -s "$OUT/c.kmers" "$FIX/t.kmers" || { echo "the table differs from the clean reads' table"; return; }
    return
  fi

  local healed=("${OUTPUTS[@]:0:${#READS[@]}}") i
  for o in "${healed[@]}"; do
    if [[ $o == *.gz ]]; then
      gzip -t "$o" 2> /dev/null || { echo "$o fails gzip -t"; return; }
      if command -v htsfile > /dev/null; then htsfile -c "$o" > /dev/null 2>&1 || { echo "htslib cannot read $o"; return; }; fi
    fi
    t=$(records "$o")
    [[ $t != bad* ]] || { echo "$o: ${t#bad: }"; return; }
    [ -z "$n" ] || [ "$t" -eq "$n" ] || { echo "$o holds $t records, not $n"; return; }
  done
  [ -s "${OUTPUTS[-1]}" ] || { echo "the statistics file ${OUTPUTS[-1]} is empty"; return; }
  if [ ${#READS[@]} -eq 2 ] && ! has_option --unpaired "${ARGS[@]}"; then
    local c1 c2
    c1=$(records "${healed[0]}"); c2=$(records "${healed[1]}")
    [ "$c1" -eq "$c2" ] || { echo "mates out of step: ${healed[0]} holds $c1 records, ${healed[1]} $c2"; return; }
    paste <(read_names "${READS[0]}") <(read_names "${READS[1]}") | sort -u > "$LOG.inpairs"
    t=$(paste <(read_names "${healed[0]}") <(read_names "${healed[1]}") |
        awk -F'\t' 'FNR == NR { p[$0]; next } !($0 in p) { print "mates out of step: record " FNR " pairs " $1 " with " $2; exit }' "$LOG.inpairs" -)
    [ -z "$t" ] || { echo "$t"; return; }
  fi
  if has_option --interleaved "${ARGS[@]}"; then
    read_names "${READS[0]}" | paste - - | sort -u > "$LOG.inpairs"
    t=$(read_names "${healed[0]}" | paste - - |
        awk -F'\t' 'FNR == NR { p[$0]; next } !($0 in p) { print "mates out of step: records " 2 * FNR - 1 " and " 2 * FNR " are " $1 " and " $2; exit }' "$LOG.inpairs" -)
    [ -z "$t" ] || { echo "$t"; return; }
  fi
  if [ $same = 1 ]; then
    for i in 0 1; do
      zcat -f "${healed[$i]}" | tr -d '\r' | cmp -s - "$FIX/ref/r_$((i + 1))_h.fq" && continue
      if sorted_records "${healed[$i]}" | cmp -s - "$FIX/ref_$((i + 1)).sorted"; then
        echo "${healed[$i]} holds the clean reads' records in another order"
      else
        echo "${healed[$i]} holds other records than the clean reads' run"
      fi
      return
    done
  fi
  if [ $asinput = 1 ]; then
    for i in "${!healed[@]}"; do
      cmp -s <(zcat -f "${healed[$i]}") <(zcat -f "${READS[$i]}") || { echo "${healed[$i]} is not ${READS[$i]} as it came"; return; }
    done
  fi
  if [ $fates = 1 ]; then
    local fr mqc
    fr=$(fates_and_reads "${OUTPUTS[-1]}")
    [ "${fr% *}" = "${fr#* }" ] || { echo "the statistics file's fates add up to ${fr% *} for ${fr#* } reads"; return; }
    mqc=$(ls "$OUT"/*_fates_mqc.json 2> /dev/null | head -1)
    if [ -n "$mqc" ]; then
      t=$(grep -oE '"(sound|healed|problem|abandoned|skipped)": *[0-9]+' "$mqc" | awk -F: '{ s += $2 } END { print s + 0 }')
      [ "$t" = "${fr#* }" ] || { echo "$mqc's fates add up to $t for ${fr#* } reads"; return; }
    fi
  fi
  if [ $either = 1 ]; then
    [ ! -s "$LOG.partial" ] || { echo "$(cat "$LOG.partial") held an incomplete output while the runs wrote"; return; }
    for o in "${healed[@]}"; do
      cmp -s "$o" "$LOG.refA/${o##*/}" || cmp -s "$o" "$LOG.refB/${o##*/}" ||
        { echo "$o is neither run's output: the runs mixed"; return; }
    done
  fi
}

# ---- one case -------------------------------------------------------------------------------

# From a set-up, whose own output goes to its log: the verdict goes to the case's fd 5.
skip() { echo "SKIP $NAME: $*" >&5; exit 0; }

# row NAME SET-UP COMMAND EXPECTATION [PATTERN...]: the set-up and command are shell text run in
# the case's directory; the patterns (extended regular expressions) must all match a refusal's line.
row() {
  local name=$1 setup=$2 command=$3 expect=$4
  shift 4
  [[ $name =~ ${BAD_INPUT_ONLY:-.} ]] || return 0
  TOTAL=$((TOTAL + 1))
  local line
  line=$(
    NAME=$name
    LOG=$WORK/logs/$name
    mkdir -p "$WORK/rows/$name" && cd "$WORK/rows/$name" || exit 1
    OUT=out TAG=h M=$FIXM K=25 TABLE=$FIX/t.kmers BEFORE="" ULIMIT_F="" REDIRECT=""
    mkdir -p out
    exec 5>&1
    eval "$setup" > "$LOG.setup" 2>&1 || { echo "FAIL $name: set-up failed: $(tail -1 "$LOG.setup")"; exit 0; }
    words=()
    eval "words=($command)"
    kind=${words[0]}
    ARGS=("${words[@]:1}")
    case $kind in count* | query | merge) PREFIX=norvane-count ;; *) PREFIX=norvane ;; esac
    case $kind in heal_signal | count_signal) name_outputs "$kind" "${ARGS[@]:1}" ;; *) name_outputs "$kind" "${ARGS[@]}" ;; esac
    plants=("${OUTPUTS[@]}")
    [[ ($kind == count* || $kind == merge) && $expect != ok* ]] && plants+=("$OUT/c.pairs")
    for o in "${plants[@]}"; do [ -d "$(dirname "$o")" ] && planted_text "$o" > "$o"; done
    eval "$BEFORE" || { echo "FAIL $name: set-up failed: $BEFORE"; exit 0; }
    snapshot > "$LOG.before"
    case $kind in
      heal | count | query | merge) "argv_$kind" "${ARGS[@]}"; run_argv ;;
      heal_signal | count_signal | heal_twice | heal_after_kill) "run_$kind" "${ARGS[@]}" ;;
      *) echo "FAIL $name: unknown command $kind"; exit 0 ;;
    esac
    STATUS=$?
    [ $STATUS -ne 99 ] || { echo "FAIL $name: a reference run failed"; exit 0; }
    snapshot > "$LOG.after"
    case $expect in
      fail) reason=$(check_failure 0 "$@") ;;
      fail2) reason=$(check_failure 2 "$@") ;;
      signal) reason=$(check_signal) ;;
      ok*) reason=$(check_success "$kind" "${expect#ok}") ;;
      *) reason="unknown expectation $expect" ;;
    esac
    if [ -z "$reason" ]; then echo "PASS $name"; else echo "FAIL $name: $reason"; fi
  )
  [ -n "$line" ] || line="FAIL $name: the case stopped without a verdict"
  echo "$line"
  case $line in PASS*) PASSED=$((PASSED + 1)) ;; SKIP*) SKIPPED=$((SKIPPED + 1)) ;; *) FAILED=$((FAILED + 1)) ;; esac
}

TOTAL=0 PASSED=0 FAILED=0 SKIPPED=0

# ---- the cases ------------------------------------------------------------------------------
# Read names used below: record 7 of mate 1 is lambda-64588, records 11 and 12 are lambda-64580
# and lambda-64578.

#   name                          set-up                                   command                                     expectation  message patterns
row heal-paired-gzip              'pair fq.gz'                             'heal -t 4 in_1.fq.gz in_2.fq.gz'           ok:2000:same
row heal-single-fasta             'single fa'                              'heal in.fa'                                ok:2000
row count-paired                  'pair fq'                                'count -t 4 in_1.fq in_2.fq'                ok:same
row heal-empty-file               ': > in.fq'                              'heal in.fq'                                fail         'in\.fq'
row count-empty-file              ': > in.fq'                              'count in.fq'                               fail         'in\.fq'
row heal-empty-mate-file          'pair fq; : > in_2.fq'                   'heal in_1.fq in_2.fq'                      fail         'in_2\.fq'
row heal-header-only-file         "printf '@r1\n' > in.fq"                 'heal in.fq'                                fail         'in\.fq'
row count-header-only-file        "printf '@r1\n' > in.fq"                 'count in.fq'                               fail         'in\.fq'
row heal-fastq-cut-mid-record     'single fq; cut_mid in.fq'               'heal in.fq'                                fail         'in\.fq'
row count-fastq-cut-mid-record    'single fq; cut_mid in.fq'               'count in.fq'                               fail         'in\.fq'
row heal-gzip-of-cut-fastq        'single fq; cut_mid in.fq; gzip in.fq'   'heal in.fq.gz'                             fail         'in\.fq\.gz'
row count-gzip-of-cut-fastq       'single fq; cut_mid in.fq; gzip in.fq'   'count in.fq.gz'                            fail         'in\.fq\.gz'
row heal-gzip-stream-cut          'single fq.gz; cut_mid in.fq.gz'         'heal in.fq.gz'                             fail         'in\.fq\.gz'
row count-gzip-stream-cut         'single fq.gz; cut_mid in.fq.gz'         'count in.fq.gz'                            fail         'in\.fq\.gz'
row heal-gzip-trailing-garbage    'pair fq.gz; garbage in_2.fq.gz'         'heal -t 4 in_1.fq.gz in_2.fq.gz'           fail         'in_2\.fq\.gz'
row count-gzip-trailing-garbage   'pair fq.gz; garbage in_2.fq.gz'         'count in_1.fq.gz in_2.fq.gz'               fail         'in_2\.fq\.gz'
row heal-gzip-two-members         'pair fq; two_members in_1.fq; two_members in_2.fq' 'heal -t 4 in_1.fq.gz in_2.fq.gz' ok:2000:same
row count-gzip-two-members        'pair fq; two_members in_1.fq; two_members in_2.fq' 'count in_1.fq.gz in_2.fq.gz'  ok:same
row heal-bgzip                    'pair fq; bgzip_file in_1.fq; bgzip_file in_2.fq' 'heal -t 4 in_1.fq.gz in_2.fq.gz'     ok:2000:same
row count-bgzip                   'pair fq; bgzip_file in_1.fq; bgzip_file in_2.fq' 'count in_1.fq.gz in_2.fq.gz'          ok:same
row heal-gzip-bad-crc             'pair fq.gz; bad_crc in_2.fq.gz'         'heal -t 4 in_1.fq.gz in_2.fq.gz'           fail         'in_2\.fq\.gz'
row count-gzip-bad-crc            'pair fq.gz; bad_crc in_2.fq.gz'         'count in_1.fq.gz in_2.fq.gz'               fail         'in_2\.fq\.gz'
row heal-gzip-magic-then-garbage  "printf '\\037\\213 no gzip header\\n' > in.fq.gz" 'heal in.fq.gz'                  fail         'in\.fq\.gz'
row count-gzip-magic-then-garbage "printf '\\037\\213 no gzip header\\n' > in.fq.gz" 'count in.fq.gz'                 fail         'in\.fq\.gz'
row heal-crlf                     'pair fq; crlf in_1.fq in_2.fq'          'heal -t 4 in_1.fq in_2.fq'                 ok:2000:same
row count-crlf                    'pair fq; crlf in_1.fq in_2.fq'          'count in_1.fq in_2.fq'                     ok:same
row heal-iupac-codes              'pair fq; iupac in_1.fq in_2.fq'         'heal -t 4 in_1.fq in_2.fq'                 ok:2000
row count-iupac-codes             'pair fq; iupac in_1.fq in_2.fq'         'count in_1.fq in_2.fq'                     ok
row heal-quality-below-bang       'pair fq; bad_quality in_1.fq 7'         'heal -t 4 in_1.fq in_2.fq'                 fail         'in_1\.fq' '(record 7([^0-9]|$)|lambda-64588)'
row count-quality-below-bang      'pair fq; bad_quality in_1.fq 7'         'count in_1.fq in_2.fq'                     fail         'in_1\.fq' '(record 7([^0-9]|$)|lambda-64588)'
row heal-table-k-0                'pair fq; table_k 0'                     'heal in_1.fq in_2.fq'                      fail         'bad\.kmers'
row query-table-k-0               'table_k 0'                              'query ACGTACGTACGTACGTACGTACGTA'           fail         'bad\.kmers'
row heal-table-k-33               'pair fq; table_k 33'                    'heal in_1.fq in_2.fq'                      fail         'bad\.kmers'
row query-table-k-33              'table_k 33'                             'query ACGTACGTACGTACGTACGTACGTA'           fail         'bad\.kmers'
row heal-table-empty              'pair fq; table_empty'                   'heal in_1.fq in_2.fq'                      fail         'bad\.kmers'
row query-table-empty             'table_empty'                            'query ACGTACGTACGTACGTACGTACGTA'           fail         'bad\.kmers'
row heal-table-cut-mid-record     'pair fq; table_cut'                     'heal -t 4 in_1.fq in_2.fq'                 fail         'bad\.kmers'
row query-table-cut-mid-record    'table_cut'                              'query ACGTACGTACGTACGTACGTACGTA'           fail         'bad\.kmers'
row heal-table-random             'pair fq; table_random'                  'heal in_1.fq in_2.fq'                      fail         'bad\.kmers'
row query-table-random            'table_random'                           'query ACGTACGTACGTACGTACGTACGTA'           fail         'bad\.kmers'
row heal-pairs-file-empty         'pair fq; pairs_empty'                   'heal in_1.fq in_2.fq'                      fail         't\.pairs'
row heal-pairs-file-cut           'pair fq; pairs_cut'                     'heal -t 4 in_1.fq in_2.fq'                 fail         't\.pairs'
row heal-pairs-file-random        'pair fq; pairs_random'                  'heal in_1.fq in_2.fq'                      fail         't\.pairs'
row heal-mates-unequal            'pair fq 900 1000'                       'heal -t 4 in_1.fq in_2.fq'                 fail         'in_1\.fq' '900' '1,?000'
row heal-mates-out-of-order       'pair fq; swap_records in_2.fq 11'       'heal -t 4 in_1.fq in_2.fq'                 fail         'lambda-64580' 'lambda-64578'
row heal-mates-out-of-order-unchecked 'pair fq; swap_records in_2.fq 11'   'heal --no-name-check in_1.fq in_2.fq'      ok:2000
row heal-interleaved              'interleave'                             'heal -t 4 --interleaved in.fq'             ok:4000
row heal-interleaved-odd-records  'interleave; drop_record in.fq 4000'     'heal --interleaved in.fq'                  fail         'in\.fq'
row heal-interleaved-out-of-step  'interleave; drop_record in.fq 11'       'heal -t 4 --interleaved in.fq'             fail         'in\.fq'
row heal-same-file-twice          'pair fq'                                'heal in_1.fq in_1.fq'                      fail         'in_1\.fq'
row heal-same-file-through-link   'pair fq; ln -sf in_1.fq in_2.fq'        'heal in_1.fq in_2.fq'                      fail         'in_[12]\.fq'
row count-same-file-twice         'pair fq'                                'count in_1.fq ./in_1.fq'                   fail         'in_1\.fq'
row count-same-file-through-link  'pair fq; ln -sf in_1.fq in_2.fq'        'count in_1.fq in_2.fq'                     fail         'in_[12]\.fq'
row heal-tag-with-slash           'pair fq; TAG=a/b'                       'heal in_1.fq in_2.fq'                      fail2        'a/b'
row heal-output-dir-missing       'pair fq; OUT=new/deeper'                'heal -t 4 in_1.fq in_2.fq'                 ok:2000:same
row heal-output-dir-read-only     'pair fq; OUT=locked; readonly_dir locked' 'heal in_1.fq in_2.fq'                    fail         'locked'
row count-output-dir-read-only    'pair fq; OUT=locked; readonly_dir locked' 'count in_1.fq in_2.fq'                   fail         'locked'
row heal-output-dir-plain-file    'pair fq; OUT=plain; echo x > plain'     'heal in_1.fq in_2.fq'                      fail         'plain'
row count-output-dir-plain-file   'pair fq; OUT=plain; echo x > plain'     'count in_1.fq in_2.fq'                     fail         'plain'
row count-output-dir-missing      'pair fq; OUT=new/deeper'                'count in_1.fq in_2.fq'                     fail         'new/deeper'
row heal-threads-0                'pair fq'                                'heal -t 0 in_1.fq in_2.fq'                 fail2        'thread|-t' '[^0-9]0([^0-9]|$)'
row heal-threads-257              'pair fq'                                'heal -t 257 in_1.fq in_2.fq'               fail2        'thread|-t' '257'
row heal-threads-100000           'pair fq'                                'heal -t 100000 in_1.fq in_2.fq'            fail2        'thread|-t' '100000'
row count-threads-0               'pair fq'                                'count -t 0 in_1.fq in_2.fq'                fail2        'thread|-t' '[^0-9]0([^0-9]|$)'
row count-threads-257             'pair fq'                                'count -t 257 in_1.fq in_2.fq'              fail2        'thread|-t' '257'
row count-threads-100000          'pair fq'                                'count -t 100000 in_1.fq in_2.fq'           fail2        'thread|-t' '100000'
row count-k-0                     'pair fq; K=0'                           'count in_1.fq in_2.fq'                     fail2        '-k|length' '[^0-9]0([^0-9]|$)'
row count-k-33                    'pair fq; K=33'                          'count in_1.fq in_2.fq'                     fail2        '-k|length' '33'
row heal-min-depth-0              'pair fq; M=0'                           'heal in_1.fq in_2.fq'                      fail2        'at least 1'
row heal-full-disk                'pair fq; OUT=small; small_disk small'   'heal -t 4 in_1.fq in_2.fq'                 fail         'small'
row count-full-disk               'pair fq; OUT=small; small_disk small'   'count in_1.fq in_2.fq'                     fail         'small'
row heal-sigint                   'big_pair'                               'heal_signal INT -t 4 in_1.fq in_2.fq'      signal
row heal-sigterm                  'big_pair'                               'heal_signal TERM -t 2 in_1.fq in_2.fq'     signal
row count-sigint                  ':'                                      'count_signal INT'                          signal
row count-sigterm                 ':'                                      'count_signal TERM'                         signal
row heal-two-runs-one-dir         'pair fq.gz'                             'heal_twice in_1.fq.gz in_2.fq.gz'          ok:2000:either
# Standard output is one of the run's own files, or closed.
row heal-stdout-appended-to-input 'single fq; REDIRECT=">> in.fq"'         'heal --stdout in.fq'                       fail         'standard output' 'in\.fq'
row heal-stdout-appended-to-mate  'pair fq; REDIRECT=">> in_2.fq"'         'heal --stdout in_1.fq in_2.fq'             fail         'standard output' 'in_2\.fq'
row heal-stdout-over-input        'single fq; REDIRECT="1<> in.fq"'        'heal --stdout in.fq'                       fail         'standard output' 'in\.fq'
row heal-stdout-is-stats-file     'pair fq; REDIRECT=">> out/in_1_h_stats.txt"' 'heal --stdout in_1.fq in_2.fq'        fail         'standard output' 'in_1_h_stats\.txt'
row heal-stdout-is-json-report    'pair fq; echo earlier > rep.json; REDIRECT=">> rep.json"' 'heal --stdout --json rep.json in_1.fq in_2.fq' fail 'standard output' 'rep\.json'
row heal-console-into-table       'pair fq; cp "$FIX/t.kmers" t.kmers; TABLE=t.kmers; REDIRECT=">> t.kmers"' 'heal in_1.fq in_2.fq' fail 'standard output' 't\.kmers'
row heal-console-into-output      'pair fq; REDIRECT=">> out/in_1_h.fq"'   'heal in_1.fq in_2.fq'                      fail         'standard output' 'in_1_h\.fq'
row count-console-into-input      'pair fq; REDIRECT=">> in_1.fq"'         'count in_1.fq in_2.fq'                     fail         'standard output' 'in_1\.fq'
row count-console-into-table      'pair fq; REDIRECT=">> out/c.kmers"'     'count in_1.fq in_2.fq'                     fail         'standard output' 'c\.kmers'
row heal-stdout-closed            'pair fq; REDIRECT=">&-"'                'heal --stdout in_1.fq in_2.fq'             fail         'standard output is closed'
row heal-console-closed           'pair fq; REDIRECT=">&-"'                'heal -t 4 in_1.fq in_2.fq'                 ok:2000:same
row count-console-closed          'pair fq; REDIRECT=">&-"'                'count in_1.fq in_2.fq'                     ok:same
row merge-console-closed          'cp "$FIX/t.kmers" a.kmers; cp "$FIX/t.kmers" b.kmers; REDIRECT=">&-"' 'merge a.kmers b.kmers' ok
# Links planted where a run named by its process id would put its temporaries and probes.
row heal-planted-links            'pair fq; plant_links out/.norvane-probe-%d out/in_1_h.fq.norvane-%d.tmp out/in_2_h.fq.norvane-%d.tmp out/in_1_h_stats.txt.norvane-%d.tmp' 'heal -t 4 in_1.fq in_2.fq' ok:2000:same
row count-planted-links           'pair fq; plant_links out/norvane-count-%d.probe out/c.kmers.norvane-count-%d.tmp out/c.hist.norvane-count-%d.tmp' 'count in_1.fq in_2.fq' ok:same
row heal-after-a-killed-run       'big_pair'                               'heal_after_kill -t 2 in_1.fq in_2.fq'      ok:warn
# Every read has one fate; a threshold above every count leaves the reads as they came.
row heal-contaminated-fates       'pair fq; contaminate in_1.fq in_2.fq'   'heal -t 4 --json out/rep.json in_1.fq in_2.fq' ok:2000:fates
row heal-single-end-fates         'single fq; contaminate in.fq'           'heal in.fq'                                ok:2000:fates
row heal-threshold-above-counts   'pair fq; M=1000000'                     'heal in_1.fq in_2.fq'                      ok:2000:asinput:fates:warn
row heal-paired-one-file          'single fq'                              'heal --paired in.fq'                       fail2        'paired' 'in\.fq'
row heal-stdout-and-stdout-gz     'single fq'                              'heal --stdout --stdout-gz in.fq'           fail2        'stdout-gz'
row heal-stdout-unpaired-files    'pair fq'                                'heal --stdout --unpaired in_1.fq in_2.fq'  fail2        'stdout' '2 read files'
# A FASTQ record of 1.26 MB (the lambda genome 13 times, 630 kbp) among 20 reads.
long_record() {
  local genome
  genome=$(grep -v '^>' "$DEMO/lambda.fa" | tr -d '\n')
  { head -n 40 "$FIX/r_1.fq"
    printf '@long\n'; for _ in $(seq 13); do printf '%s' "$genome"; done; printf '\n+\n'
    head -c $((13 * ${#genome})) /dev/zero | tr '\0' 'I'; printf '\n'
    tail -n 40 "$FIX/r_1.fq"; } > "$1"
}
row heal-fastq-record-over-1mb    'long_record in.fq'                      'heal -t 2 in.fq'                           ok:21
row count-fastq-record-over-1mb   'long_record in.fq'                      'count in.fq'                               ok

echo "bad-input suite: $PASSED passed, $FAILED failed, $SKIPPED skipped of $TOTAL"
[ "$FAILED" -eq 0 ]
