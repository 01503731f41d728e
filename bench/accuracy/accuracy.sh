#!/usr/bin/env bash
# Accuracy benchmark: norvane against the k-mer read correctors of Debian on simulated reads of
# known truth, all with the same threads. For each: wall and CPU seconds and peak memory
# (/usr/bin/time -v; a tool of several steps is summed, its peak is the largest step's), the
# edit-distance errors before and after correction, the reads made worse and those still wrong by
# kind (bench/accuracy_eval_bench), and on a set of two haplotypes the minor one's SNP sites kept.
# Usage: bench/accuracy/accuracy.sh [BUILD_DIR] [WORK_DIR]
#   env: SIMULATOR (sim: bench/read_sim_bench on a random genome; art: ART's art_illumina on a real
#        genome), COVERAGE (40), READ_LEN (150), SINGLE (0; 1 for single reads), FRAGMENT (400),
#        SEED (1), THREADS (8), MEMORY_GB (8, for the peers that take a budget),
#        COUNT_MEMORY_GB (unset: norvane-count's own default budget), K (25, norvane's k-mer length),
#        TOOLS ("norvane lighter bayeshammer sga fiona quorum tadpole")
#   sim only: GENOME_MBP (5), ERROR_RATE (0.01), INDEL_SHARE (0.05), HOMOPOLYMER (0), N_RATE (0),
#        GENOME (FASTA, plain, gzip or xz: its sequences in place of the random genome)
#   art only: GENOME (FASTA, plain, gzip or xz, every sequence taken; default the complete genome
#        of Klebsiella pneumoniae 1084 from Debian's kleborate-examples), ART_PROFILE (HS25),
#        INDEL_FACTOR (1: ART's own insertion and deletion rates of the profile, multiplied by this),
#        COPIES (copy numbers of the sequences in order, e.g. "1 2 10" for a chromosome and two
#        plasmids: each is read at COVERAGE times its copies; unlisted ones at 1),
#        SNP_EVERY (0; N adds a second haplotype with a SNP every ~N bases, bench/accuracy/plant_snps.sh,
#        read at MINOR_COVERAGE (COVERAGE); its reads are named *_minor-*, and its SNP sites are
#        scored: the share of (minor read, site) pairs whose read still carries the minor base)
#   Named sets of these (the 45x Klebsiella, 1 %-error, phage, plasmid and haplotype sets):
#        bench/accuracy/accuracy_sets.sh list
#   DETAILS (0; 1 writes TOOL/details.tsv: every read still wrong after correction, see
#        accuracy_eval_bench --details, beside the truth positions of ART runs in the data folder:
#        name, strand, 1-based position of the read's 5' base on its strand, length, sequence)
set -euo pipefail
{  # read whole before running, so that editing the script cannot change a run under way
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "${1:-build}")
work=${2:-/tmp/norvane-accuracy}
simulator=${SIMULATOR:-sim}
genome_mbp=${GENOME_MBP:-5}
genome_source=${GENOME:-/usr/share/doc/kleborate/examples/data/Klebs_Kp1084.fna.xz}
sim_genome=${GENOME:-}  # sim only: a real genome in place of the random one
copies=${COPIES:-}
snp_every=${SNP_EVERY:-0}
art_profile=${ART_PROFILE:-HS25}
indel_factor=${INDEL_FACTOR:-1}
details=${DETAILS:-0}
coverage=${COVERAGE:-40}
minor_coverage=${MINOR_COVERAGE:-$coverage}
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
count_memory_gb=${COUNT_MEMORY_GB:-}
k=${K:-25}
tools=${TOOLS:-norvane lighter bayeshammer sga fiona quorum tadpole}
genome_bases=$(awk -v m="$genome_mbp" 'BEGIN { printf "%d", m * 1000000 }')

# The peers come from Debian; install those missing (with the build's own packages if needed).
packages=(time)
case $simulator in
    sim)
        [ -z "$copies" ] && [ "$snp_every" = 0 ] || { echo "COPIES and SNP_EVERY need SIMULATOR=art"; exit 2; }
        [ -z "$sim_genome" ] || packages+=(xz-utils)
        case $sim_genome in /usr/share/doc/kleborate/*) packages+=(kleborate-examples) ;; esac
        ;;
    art)
        packages+=(art-nextgen-simulation-tools xz-utils)
        case $genome_source in /usr/share/doc/kleborate/*) packages+=(kleborate-examples) ;; esac
        ;;
    *) echo "unknown SIMULATOR $simulator (sim or art)"; exit 2 ;;
esac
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

simulate_sim() {  # random genome with repeats (or GENOME's sequences), read_sim_bench's error model
    local mode=(--fragment-mean "$fragment" --fragment-sd $((fragment / 10)))
    [ "$single" = 1 ] && mode=(--single)
    local genome=(--genome-size "$genome_bases")
    if [ -n "$sim_genome" ]; then
        [ -r "$sim_genome" ] || { echo "no genome $sim_genome"; exit 1; }
        case $sim_genome in *.xz) xzcat "$sim_genome" ;; *) zcat -f "$sim_genome" ;; esac |
            awk 'NR == 1 && !/^>/ { exit 1 } /^>/ { print; next } { print toupper($0) }' > "$data/genome.fa" ||
            { echo "$sim_genome is not FASTA"; exit 1; }
        genome=(--genome "$data/genome.fa")
    fi
    "$sim" -o "$data/reads" "${genome[@]}" --coverage "$coverage" --length "$read_len" "${mode[@]}" \
        --error-rate "$error_rate" --indel-share "$indel_share" --homopolymer "$homopolymer" --n-rate "$n_rate" \
        --seed "$seed" | tee "$data/summary.txt"
}

simulate_art() {  # ART's empirical Illumina profile on a real genome; truth from where its .aln says each read starts
    [ -r "$genome_source" ] || { echo "no genome $genome_source"; exit 1; }
    # Every sequence under its accession alone: ART names each read after its sequence.
    case $genome_source in *.xz) xzcat "$genome_source" ;; *) zcat -f "$genome_source" ;; esac |
        awk 'NR == 1 && !/^>/ { exit 1 } /^>/ { print ">" substr($1, 2); next } { print toupper($0) }' > "$data/genome.fa" ||
        { echo "$genome_source is not FASTA"; exit 1; }
    local names copy_list
    mapfile -t names < <(grep '^>' "$data/genome.fa" | cut -c2-)
    read -r -a copy_list <<< "$copies"
    [ ${#copy_list[@]} -le ${#names[@]} ] || { echo "COPIES gives ${#copy_list[@]} copy numbers for ${#names[@]} sequences"; exit 2; }
    # The haplotypes: the genome, and with SNP_EVERY a second one with SNPs planted in it.
    local haplotypes=("$data/genome.fa") coverages=("$coverage")
    if [ "$snp_every" != 0 ]; then
        bench/accuracy/plant_snps.sh "$data/genome.fa" "$snp_every" "$seed" "$data/minor.fa" "$data/snps.tsv"
        haplotypes+=("$data/minor.fa")
        coverages+=("$minor_coverage")
        cat "$data/genome.fa" "$data/minor.fa" > "$data/haplotypes.fa"
    fi
    # ART's own indel rates of the HiSeq 2500 profile (first read, second read), scaled.
    local rates
    read -r -a rates < <(awk -v f="$indel_factor" 'BEGIN { printf "%g %g %g %g\n", 0.00009 * f, 0.00015 * f, 0.00011 * f, 0.00023 * f }')
    local mode=(-p -m "$fragment" -s $((fragment / 10)))
    [ "$single" = 1 ] && mode=()
    # One ART run a sequence of each haplotype, at the haplotype's coverage times the sequence's copy
    # number, each with its own seed (the first keeps SEED, so a one-sequence genome's reads do not
    # change); the reads and alignments are laid end to end in that order.
    local alns=() run=0 h i cov
    local outs=("$data/reads_1.fq" "$data/reads_2.fq")
    [ "$single" = 1 ] && outs=("$data/reads.fq")
    : > "$data/art.log"
    for o in "${outs[@]}"; do : > "$o"; done
    for h in "${!haplotypes[@]}"; do
        for i in "${!names[@]}"; do
            cov=$(awk -v c="${coverages[$h]}" -v n="${copy_list[$i]:-1}" 'BEGIN { print c * n }')
            awk -v n=$((i + 1)) '/^>/ { at++ } at == n' "${haplotypes[$h]}" > "$data/one.fa"
            art_illumina -ss "$art_profile" -i "$data/one.fa" "${mode[@]}" -l "$read_len" -f "$cov" -rs $((seed + run)) \
                -ir "${rates[0]}" -ir2 "${rates[1]}" -dr "${rates[2]}" -dr2 "${rates[3]}" -o "$data/art${run}_" >> "$data/art.log"
            if [ "$single" = 1 ]; then
                cat "$data/art${run}_.fq" >> "${outs[0]}"
                alns+=("$data/art${run}_.aln")
            else
                cat "$data/art${run}_1.fq" >> "${outs[0]}"
                cat "$data/art${run}_2.fq" >> "${outs[1]}"
                alns+=("$data/art${run}_1.aln" "$data/art${run}_2.aln")
            fi
            rm -f "$data/art${run}_"*.fq
            run=$((run + 1))
        done
    done
    rm -f "$data/one.fa"
    local truth_genome="$data/genome.fa"
    [ "$snp_every" != 0 ] && truth_genome="$data/haplotypes.fa"
    demo/art_positions.sh "${alns[@]}" > "$data/positions.tsv"
    demo/truth_reads.sh "$truth_genome" "$data/positions.tsv" > "$data/truth.fa"
    demo/art_positions.sh --check "$data/truth.fa" "${alns[@]}"
    rm -f "${alns[@]}"
    [ "$snp_every" = 0 ] || snp_pairs "$data/minor.fa" "$data/snps.tsv" "$data/positions.tsv" > "$data/sites.tsv"
    local bases reads_n layout
    bases=$(grep -v '^>' "$data/genome.fa" | tr -d '\n' | wc -c)
    reads_n=$(wc -l < "$data/positions.tsv")
    layout="single reads of $read_len"
    [ "$single" = 1 ] || layout="2x$read_len, fragments $fragment +- $((fragment / 10))"
    { echo "ART art_illumina -ss $art_profile, $layout, ${coverage}x, seed $seed: $reads_n reads of ${names[*]} ($bases bp, from $genome_source)"
      echo "indel rates x$indel_factor of the profile's: insertions ${rates[0]} / ${rates[1]}, deletions ${rates[2]} / ${rates[3]} (first / second read)"
      [ -z "$copies" ] || echo "copies per sequence (coverage times copies): $copies"
      [ "$snp_every" = 0 ] || echo "second haplotype at ${minor_coverage}x (reads named *_minor-*): $(wc -l < "$data/snps.tsv") SNPs, one every ~$snp_every bases;"\
          "$(wc -l < "$data/sites.tsv") (minor read, SNP site) pairs"
    } | tee "$data/summary.txt"
}

# MINOR.fa SNPS.tsv POSITIONS.tsv: every (minor-haplotype read, SNP site it covers) pair as the
# evaluator's --sites takes it: read, offset of the site from the read's 5' end, planted base as read.
snp_pairs() {
    awk -F'\t' '
    BEGIN { comp["A"] = "T"; comp["C"] = "G"; comp["G"] = "C"; comp["T"] = "A" }
    FILENAME == ARGV[1] { if (/^>/) name = substr($1, 2); else len[name] += length($0); next }
    FILENAME == ARGV[2] { key = $1 SUBSEP int($2 / 1000); at[key] = at[key] " " $2; alt[$1 SUBSEP $2] = $4; next }
    $5 in len {
        # The read'"'"'s span on the forward sequence; a "-" read counts its position on the reverse complement.
        if ($2 == "+") { a = $3; b = $3 + $4 - 1 } else { b = len[$5] - $3 + 1; a = b - $4 + 1 }
        for (k = int(a / 1000); k <= int(b / 1000); k++) {
            n = split(at[$5 SUBSEP k], list, " ")
            for (x = 1; x <= n; x++) {
                p = list[x] + 0
                if (p < a || p > b) continue
                base = alt[$5 SUBSEP p]
                if ($2 == "+") print $1 "\t" p - a "\t" base; else print $1 "\t" b - p "\t" comp[base]
            }
        }
    }' "$1" "$2" "$3"
}

if [ "$simulator" = art ]; then
    tag="art_$(basename "$genome_source" | sed 's/\.[^.]*$//; s/\.f[a-z]*$//')_${art_profile}_c${coverage}_l${read_len}_s${single}_f${fragment}_x${indel_factor}_r${seed}"
    [ -z "$copies" ] || tag+="_cp$(echo "$copies" | tr ' ' -)"
    [ "$snp_every" = 0 ] || tag+="_snp${snp_every}_m${minor_coverage}"
else
    tag="g${genome_mbp}_c${coverage}_l${read_len}_s${single}_e${error_rate}_i${indel_share}_h${homopolymer}_n${n_rate}_r${seed}"
    [ -z "$sim_genome" ] || tag="$(basename "$sim_genome" | sed 's/\.[^.]*$//; s/\.f[a-z]*$//')_${tag#g${genome_mbp}_}"
fi
data="$work/data_$tag"
if [ ! -s "$data/done" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    "simulate_$simulator"
    echo done > "$data/done"
fi
if [ "$single" = 1 ]; then
    reads=("$data/reads.fq")
    truth=("$data/reads.truth.fa")
else
    reads=("$data/reads_1.fq" "$data/reads_2.fq")
    truth=("$data/reads_1.truth.fa" "$data/reads_2.truth.fa")
fi
[ "$simulator" = art ] && truth=("$data/truth.fa")
# The correctors that are given a genome size get the true one.
[ -s "$data/genome.fa" ] && genome_bases=$(grep -v '^>' "$data/genome.fa" | tr -d '\n' | wc -c)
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
    local budget=()
    [ -n "$count_memory_gb" ] && budget=(--memory "$count_memory_gb")
    timed count "$counter" -k "$k" -t "$threads" "${budget[@]}" -o "$out/reads.kmers" "${reads[@]}" || return 1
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
    # Phred+33 said outright: its guess from the lowest quality stops on ART's qualities.
    local pe=(--min-q-char 33)
    [ "$single" = 1 ] || pe+=(--paired-files)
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
kinds="$work/kinds_$tag.txt"
sites="$work/sites_$tag.txt"
: > "$rows"
: > "$notes"
: > "$kinds"
: > "$sites"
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
    detail_args=()
    [ "$details" = 1 ] && detail_args=(--details "$out/details.tsv")
    [ -s "$data/sites.tsv" ] && detail_args+=(--sites "$data/sites.tsv")
    if ! "$eval_bin" --label "$tool" "${detail_args[@]}" --truth "${truth[@]}" --reads "${reads[@]}" --corrected "${corrected[@]}" > "$out/eval.txt" 2>&1; then
        echo "$tool: its output could not be evaluated: $(tail -1 "$out/eval.txt")" >> "$notes"
        continue
    fi
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall += (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }
        /User time/ { cpu += $2 } /System time/ { cpu += $2 }
        /Maximum resident set size/ { if ($2 > rss) rss = $2 }
        END { printf "%.2f\t%.2f\t%.0f\n", wall, cpu, rss / 1024 }' "$out/time.txt" > "$out/resources.txt"
    paste "$out/resources.txt" <(grep '^row' "$out/eval.txt") |
        awk -F'\t' '{ printf "| %-12s | %8.1f | %8.1f | %8s | %10s | %10s | %9s | %8s | %8s | %9s | %8s |\n", $5, $1, $2, $3, $7, $8, $9, $19, $10, $15, $16 }' >> "$rows"
    steps=$(paste -d' ' <(grep -oE '^== [a-z]+' "$out/log.txt" | cut -c4-) <(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); printf "%.1f s\n", (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }' "$out/time.txt") |
        paste -sd, - | sed 's/,/, /g')
    echo "$tool: $note; wall time by step: $steps" >> "$notes"
    grep -vE '^(row|kinds|sites)\b' "$out/eval.txt" | sed "s/^/    /" >> "$notes"
    paste <(grep '^row' "$out/eval.txt" | cut -f2,7) <(grep '^kinds' "$out/eval.txt" | cut -f3-) |
        awk -F'\t' '{ printf "| %-12s | %8s | %10s | %8s | %21s | %8s | %17s | %8s | %13s | %8s | %10s | %8s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }' >> "$kinds"
    awk -F'\t' '/^sites\t/ { printf "| %-12s | %10s | %10s | %10s | %7s |\n", $2, $3, $4, $5, $6 }' "$out/eval.txt" >> "$sites"
done

echo
cat "$data/summary.txt"
echo "$threads threads each; errors are edit distances to the true reads, summed over all reads"
echo "| tool         |   wall s |    CPU s |  peak MB | errors bef | errors aft | removed % | improved |    worse | len chang |  missing |"
echo "|--------------|----------|----------|----------|------------|------------|-----------|----------|----------|-----------|----------|"
cat "$rows"
echo
echo "reads still wrong after correction by kind (accuracy_eval_bench's LeftKind; a start shift lies in the first 5 bases)"
echo "| tool         |    worse | subs reads |   errors | start-shift subs-only |   errors | start-shift indel |   errors | segment-shift |   errors | indel-left |   errors |"
echo "|--------------|----------|------------|----------|-----------------------|----------|-------------------|----------|---------------|----------|------------|----------|"
cat "$kinds"
if [ -s "$sites" ]; then
    echo
    echo "SNP sites of the minor haplotype: (read, site) pairs whose read carries the minor base there, before and after correction"
    echo "| tool         |      pairs |     before |      after |  kept % |"
    echo "|--------------|------------|------------|------------|---------|"
    cat "$sites"
fi
echo
cat "$notes"
exit
}
