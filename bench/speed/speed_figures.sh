#!/usr/bin/env bash
# The speed figures of one machine, in one run: counting and healing a simulated bacterial set
# of 0.2 % errors (1.6 M reads of 150 bp) and one of 1 % errors (1.4 M reads), Lighter on each
# set beside them. Prints one table: one-thread healing rates, count + heal at 8 threads against
# Lighter (wall and CPU seconds), healing scaling from 1 to 8 and 15 threads net of the 100 ms
# pause after each worker start (a worker started i pauses late loses 0.1 i s, so a run of t
# workers loses 0.05 (t - 1) s of its wall time), and the peak resident memory of counting and
# of healing.
# Usage: bench/speed/speed_figures.sh [BUILD_DIR] [WORK_DIR]
#   env: GENOME_MBP (5.4), K (25), SEED (11), COUNT_THREADS (8), LIGHTER (1; 0 leaves it out),
#        LIGHTER_K (31), CORES (none; e.g. 7-14 pins the counts, the 8-thread heals and Lighter)
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/tools/simulated_set.sh
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-speed-figures}
genome_mbp=${GENOME_MBP:-5.4}
read_len=150
k=${K:-25}
seed=${SEED:-11}
count_threads=${COUNT_THREADS:-8}
with_lighter=${LIGHTER:-1}
lighter_k=${LIGHTER_K:-31}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

packages=(dwgsim time)
[ "$with_lighter" = 1 ] && packages+=(lighter)
scripts/install-deps.sh "${packages[@]}"
counter="$build/counter/norvane-count"
healer="$build/healer/norvane"
for p in "$counter" "$healer"; do [ -x "$p" ] || { echo "no $p: build first (scripts/test.sh)"; exit 1; }; done
mkdir -p "$work"
cd "$work"

# Wall seconds, peak MB and CPU seconds (user and system) of a /usr/bin/time -v file.
wall_of() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, x, ":"); print (n == 3) ? x[1] * 3600 + x[2] * 60 + x[3] : x[1] * 60 + x[2] }' "$1"; }
peak_of() { awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$1"; }
cpu_of() { awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f", u + s }' "$1"; }
healing_of() { grep -oE '^healed in [0-9.]+' "$1" | grep -oE '[0-9.]+$'; }

# SetUp NAME PAIRS ERROR_RATE: the set in WORK/NAME, counted at COUNT_THREADS (timed).
SetUp() {
    local name=$1
    pairs=$2 error_rate=$3
    mkdir -p "$work/$name"
    SimulatedSet "$work/$name"
    reads=("$work/$name/reads_$tag.1.fq" "$work/$name/reads_$tag.2.fq")
    cat "${reads[@]}" > /dev/null  # warm page cache
    "${pin[@]}" /usr/bin/time -v -o "$work/$name/count_time.txt" "$counter" -k "$k" -t "$count_threads" \
        -o "$work/$name/r.kmers" "${reads[@]}" > "$work/$name/count.txt" 2>&1
    min_reps=$(grep -oE 'suggested -m [0-9]+' "$work/$name/count.txt" | grep -oE '[0-9]+$')
}

# Heal NAME THREADS: heals the set last made by SetUp; leaves heal_THREADS.txt and time_THREADS.txt.
Heal() {
    local name=$1 t=$2
    local cores=()
    [ "$t" != 8 ] || cores=("${pin[@]}")
    rm -rf "$work/$name/out"
    "${cores[@]}" /usr/bin/time -v -o "$work/$name/time_$t.txt" "$healer" -m "$min_reps" -t "$t" -o "$work/$name/out" \
        "$work/$name/r.kmers" "${reads[@]}" > "$work/$name/heal_$t.txt" 2>&1 ||
        { echo "healing $name with $t threads failed:"; tail -5 "$work/$name/heal_$t.txt"; exit 1; }
    rm -rf "$work/$name/out"
}

SetUp low 800000 0.002
low_reads=("${reads[@]}")
for t in 1 8 15; do Heal low "$t"; done
SetUp high 700000 0.01
high_reads=("${reads[@]}")
for t in 1 8; do Heal high "$t"; done

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
net_efficiency() {  # reads, one-thread seconds, t, t-thread seconds
    awk -v n="$1" -v s1="$2" -v t="$3" -v st="$4" 'BEGIN { printf "%.0f", 100 * s1 / (t * (st - 0.05 * (t - 1))) }'
}
low_n=1600000
high_n=1400000
h1=$(healing_of low/heal_1.txt)
h8=$(healing_of low/heal_8.txt)
h15=$(healing_of low/heal_15.txt)
hh=$(healing_of high/heal_1.txt)

# Lighter NAME READS...: Lighter at 8 threads on the reads; leaves NAME/lighter_time.txt.
Lighter() {
    local name=$1
    shift
    rm -rf "$work/$name/lighter_out" && mkdir "$work/$name/lighter_out"
    "${pin[@]}" /usr/bin/time -v -o "$work/$name/lighter_time.txt" lighter -r "$1" -r "$2" -K "$lighter_k" \
        "$(awk -v g="$genome_mbp" 'BEGIN { printf "%d", g * 1000000 }')" -t 8 -od "$work/$name/lighter_out" \
        > "$work/$name/lighter.txt" 2>&1
    rm -rf "$work/$name/lighter_out"
}
if [ "$with_lighter" = 1 ]; then
    Lighter low "${low_reads[@]}"
    Lighter high "${high_reads[@]}"
fi

# CountHealLine NAME LABEL: wall and CPU seconds of the count and the 8-thread heal, beside Lighter's.
CountHealLine() {
    local name=$1 label=$2
    local cw hw cc hc
    cw=$(wall_of "$name/count_time.txt")
    hw=$(wall_of "$name/time_8.txt")
    cc=$(cpu_of "$name/count_time.txt")
    hc=$(cpu_of "$name/time_8.txt")
    local wall cpu
    wall=$(awk -v a="$cw" -v b="$hw" 'BEGIN { printf "%.2f", a + b }')
    cpu=$(awk -v a="$cc" -v b="$hc" 'BEGIN { printf "%.2f", a + b }')
    local line="| count + heal, 8 threads, $label | wall $cw + $hw = $wall s"
    if [ "$with_lighter" = 1 ]; then
        local lw lc
        lw=$(wall_of "$name/lighter_time.txt")
        lc=$(cpu_of "$name/lighter_time.txt")
        line+=" (Lighter $lw s: $(awk -v a="$wall" -v b="$lw" 'BEGIN { printf "%.2f", a / b }')×)"
        line+="; CPU $cc + $hc = $cpu s (Lighter $lc s: $(awk -v a="$cpu" -v b="$lc" 'BEGIN { printf "%.2f", a / b }')×)"
    else
        line+="; CPU $cc + $hc = $cpu s"
    fi
    echo "$line |"
}

echo
echo "$(nproc) cores${CORES:+ (counts, 8-thread heals and Lighter on cores $CORES)}; k $k; Lighter -K $lighter_k; 0.2 % set: $low_n reads; 1 % set: $high_n reads"
echo "| figure | value |"
echo "|---|---|"
echo "| healing, one thread, 0.2 % set | $(rate $low_n "$h1") reads/s ($h1 s) |"
echo "| healing, one thread, 1 % set | $(rate $high_n "$hh") reads/s ($hh s) |"
CountHealLine low "0.2 % set"
CountHealLine high "1 % set"
echo "| healing scaling net of the start pauses, 1 → 8 | $(net_efficiency $low_n "$h1" 8 "$h8") % ($h8 s) |"
echo "| healing scaling net of the start pauses, 1 → 15 | $(net_efficiency $low_n "$h1" 15 "$h15") % ($h15 s) |"
echo "| peak resident memory, count / heal (8 threads), 0.2 % set | $(peak_of low/count_time.txt) / $(peak_of low/time_8.txt) MB |"
echo "| peak resident memory, count / heal (8 threads), 1 % set | $(peak_of high/count_time.txt) / $(peak_of high/time_8.txt) MB |"
