#!/usr/bin/env bash
# Accuracy benchmark: norvane against the k-mer read correctors of Debian on simulated reads of
# known truth, all with the same threads. For each: wall and CPU seconds and peak memory
# (/usr/bin/time -v; a tool of several steps is summed, its peak is the largest step's) and the
# edit-distance errors before and after correction (bench/accuracy_eval_bench).
# Usage: bench/accuracy.sh [BUILD_DIR] [WORK_DIR]
#   env: GENOME_MBP (5), COVERAGE (40), READ_LEN (150), SINGLE (0; 1 for single reads),
#        FRAGMENT (400), ERROR_RATE (0.01), INDEL_SHARE (0.05), HOMOPOLYMER (0), N_RATE (0),
#        SEED (1), THREADS (8), MEMORY_GB (8), K (25, norvane's k-mer length),
#        TOOLS ("norvane lighter bayeshammer sga fiona quorum tadpole")
set -euo pipefail
{  # read whole before running, so that editing the script cannot change a run under way
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-accuracy}
genome_mbp=${GENOME_MBP:-5}
coverage=${COVERAGE:-40}
read_len=${READ_LEN:-150}
single=${SINGLE:-0}
fragment=${FRAGMENT:-400}
error_rate=${ERROR_RATE:-0.01}
indel_share=${INDEL_SHARE:-0.05}
homopolymer=${HOMOPOLYMER:-0}
n_rate=${N_RATE:-0}
seed=${SEED:-1}
threads=${THREADS:-8}
memory_gb=${MEMORY_GB:-8}
k=${K:-25}
tools=${TOOLS:-norvane lighter bayeshammer sga fiona quorum tadpole}
genome_bases=$(awk -v m="$genome_mbp" 'BEGIN { printf "%d", m * 1000000 }')

# The peers come from Debian; install those missing (with the build's own packages if needed).
packages=(time)
for tool in $tools; do
    case $tool in
        lighter) packages+=(lighter) ;;
        bayeshammer) packages+=(spades) ;;
        sga) packages+=(sga) ;;
        fiona) packages+=(seqan-apps) ;;  # Debian's own "fiona" package is another program
        quorum) packages+=(quorum) ;;
        tadpole) packages+=(bbmap) ;;
        norvane) ;;
        *) echo "unknown tool $tool"; exit 2 ;;
    esac
done
scripts/install-deps.sh "${packages[@]}"

if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" --target read_sim_bench accuracy_eval_bench norvane norvane-count > /dev/null
fi
sim="$build/bench/read_sim_bench"
eval_bin="$build/bench/accuracy_eval_bench"
for p in "$sim" "$eval_bin"; do [ -x "$p" ] || { echo "no $p: build first (scripts/test.sh)"; exit 1; }; done
"$eval_bin" --self-test

mkdir -p "$work"
work=$(realpath "$work")
tag="g${genome_mbp}_c${coverage}_l${read_len}_s${single}_e${error_rate}_i${indel_share}_h${homopolymer}_n${n_rate}_r${seed}"
data="$work/data_$tag"
if [ ! -s "$data/done" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    mode=(--fragment-mean "$fragment" --fragment-sd $((fragment / 10)))
    [ "$single" = 1 ] && mode=(--single)
    "$sim" -o "$data/reads" --genome-size "$genome_bases" --coverage "$coverage" --length "$read_len" "${mode[@]}" \
        --error-rate "$error_rate" --indel-share "$indel_share" --homopolymer "$homopolymer" --n-rate "$n_rate" \
        --seed "$seed" | tee "$data/summary.txt"
    echo done > "$data/done"
fi
if [ "$single" = 1 ]; then
    reads=("$data/reads.fq")
    truth=("$data/reads.truth.fa")
else
    reads=("$data/reads_1.fq" "$data/reads_2.fq")
    truth=("$data/reads_1.truth.fa" "$data/reads_2.truth.fa")
fi
cat "${reads[@]}" > /dev/null  # every tool starts from a warm page cache

timed() {  # STEPNAME COMMAND...: one step of the current tool, its resources appended to $out/time.txt
    local step=$1; shift
    echo "== $step: $*" >> "$out/log.txt"
    /usr/bin/time -v -a -o "$out/time.txt" "$@" >> "$out/log.txt" 2>&1
}

# Each run_TOOL runs one corrector in $out with $threads threads and sets corrected=(output files).

run_norvane() {
    local counter="$build/counter/norvane-count" healer="$build/healer/norvane"
    [ -x "$counter" ] && [ -x "$healer" ] || { note="not built in $build"; return 1; }
    timed count "$counter" -k "$k" -t "$threads" --memory "$memory_gb" -o "$out/reads.kmers" "${reads[@]}" || return 1
    local m
    m=$(grep -oE 'suggested -m [0-9]+' "$out/log.txt" | grep -oE '[0-9]+$' || true)
    [ -n "$m" ] || { note="no suggested -m in the output of norvane-count"; return 1; }
    if ! timed heal "$healer" -m "$m" -t "$threads" -o "$out" "$out/reads.kmers" "${reads[@]}"; then
        grep -q 'not built yet' "$out/log.txt" && note="skipped, this build does not heal yet: $(grep -m1 'not built yet' "$out/log.txt")"
        return 1
    fi
    note="k $k, -m $m (suggested by norvane-count)"
    corrected=()
    for r in "${reads[@]}"; do
        local stem; stem=$(basename "$r" .fq)
        corrected+=("$out/${stem}_healed$m.fq")
    done
}

run_lighter() {  # k 31, genome size given, trusted-k-mer threshold found by lighter
    local args=()
    for r in "${reads[@]}"; do args+=(-r "$r"); done
    timed correct lighter "${args[@]}" -K 31 "$genome_bases" -t "$threads" -od "$out" || return 1
    corrected=()
    for r in "${reads[@]}"; do corrected+=("$out/$(basename "$r" .fq).cor.fq"); done
    note="-K 31 $genome_bases"
}

run_bayeshammer() {  # SPAdes' corrector alone
    local args=(-s "${reads[0]}")
    [ "$single" = 1 ] || args=(-1 "${reads[0]}" -2 "${reads[1]}")
    timed correct spades.py --only-error-correction "${args[@]}" -o "$out/spades" -t "$threads" -m "$memory_gb" || return 1
    corrected=("$out"/spades/corrected/*.cor.fastq.gz)
    note="spades.py --only-error-correction"
}

run_sga() {  # preprocess (no filtering, trimming or primer screen), FM-index, k-mer correction with k 41
    local pe=(--no-primer-check)
    [ "$single" = 1 ] || pe+=(--pe-mode 1)
    timed preprocess bash -c 'sga preprocess "$@" > reads.pp.fq' sga "${pe[@]}" "${reads[@]}" || return 1
    timed index sga index -a ropebwt -t "$threads" reads.pp.fq || return 1
    timed correct sga correct -k 41 -t "$threads" -o "$out/corrected.fq" reads.pp.fq || return 1
    corrected=("$out/corrected.fq")
    note="sga correct -k 41 (k-mer mode)"
}

run_fiona() {  # one input file: mates are corrected as single reads
    cat "${reads[@]}" > "$out/all.fq"
    timed correct /usr/lib/seqan/bin/fiona_illumina -nt "$threads" -g "$genome_bases" "$out/all.fq" "$out/corrected.fq" || return 1
    rm -f "$out/all.fq"
    corrected=("$out/corrected.fq")
    note="-g $genome_bases, mates as single reads"
}

run_quorum() {  # trims reads it cannot correct; the trimmed bases count as errors
    local pe=()
    [ "$single" = 1 ] || pe=(--paired-files)
    timed correct quorum --threads "$threads" --size 200M "${pe[@]}" --prefix "$out/quorum" "${reads[@]}" || return 1
    corrected=("$out"/quorum*.fa)
    note="trims what it cannot correct"
}

run_tadpole() {  # BBTools' k-mer corrector, k 31
    local io=(in="${reads[0]}" out="$out/corrected_1.fq")
    [ "$single" = 1 ] || io+=(in2="${reads[1]}" out2="$out/corrected_2.fq")
    timed correct /usr/share/bbmap/tadpole.sh "${io[@]}" mode=correct k=31 threads="$threads" -Xmx"${memory_gb}g" || return 1
    corrected=("$out"/corrected_*.fq)
    note="mode=correct k=31"
}

rows="$work/rows_$tag.txt"
notes="$work/notes_$tag.txt"
: > "$rows"
: > "$notes"
for tool in $tools; do
    out="$work/$tool"
    rm -rf "$out"
    mkdir -p "$out"
    note=""
    corrected=()
    echo "running $tool"
    cd "$out"
    if ! "run_$tool"; then
        cd "$root"
        echo "$tool: ${note:-failed}; log in $out/log.txt" >> "$notes"
        continue
    fi
    cd "$root"
    if ! "$eval_bin" --label "$tool" --truth "${truth[@]}" --reads "${reads[@]}" --corrected "${corrected[@]}" > "$out/eval.txt" 2>&1; then
        echo "$tool: its output could not be evaluated: $(tail -1 "$out/eval.txt")" >> "$notes"
        continue
    fi
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall += (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }
        /User time/ { cpu += $2 } /System time/ { cpu += $2 }
        /Maximum resident set size/ { if ($2 > rss) rss = $2 }
        END { printf "%.2f\t%.2f\t%.0f\n", wall, cpu, rss / 1024 }' "$out/time.txt" > "$out/resources.txt"
    paste "$out/resources.txt" <(grep '^row' "$out/eval.txt") |
        awk -F'\t' '{ printf "| %-12s | %8.1f | %8.1f | %8s | %10s | %10s | %9s | %8s | %9s | %8s |\n", $5, $1, $2, $3, $7, $8, $9, $10, $15, $16 }' >> "$rows"
    steps=$(paste -d' ' <(grep -oE '^== [a-z]+' "$out/log.txt" | cut -c4-) <(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); printf "%.1f s\n", (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }' "$out/time.txt") |
        paste -sd, - | sed 's/,/, /g')
    echo "$tool: $note; wall time by step: $steps" >> "$notes"
    grep -v '^row' "$out/eval.txt" | sed "s/^/    /" >> "$notes"
done

echo
cat "$data/summary.txt"
echo "$threads threads each; errors are edit distances to the true reads, summed over all reads"
echo "| tool         |   wall s |    CPU s |  peak MB | errors bef | errors aft | removed % |    worse | len chang |  missing |"
echo "|--------------|----------|----------|----------|------------|------------|-----------|----------|-----------|----------|"
cat "$rows"
echo
cat "$notes"
exit
}
