#!/usr/bin/env bash
# The accuracy benchmark's named sets: bench/accuracy/accuracy.sh with each set's settings, fixed seeds.
# Usage: bench/accuracy/accuracy_sets.sh SET...    (bench/accuracy/accuracy_sets.sh list: the sets and their settings)
#   env: BUILD_DIR (build), WORK_DIR (/tmp/norvane-accuracy; each set in WORK_DIR/SET), and any of
#        bench/accuracy/accuracy.sh's that no set fixes: TOOLS, THREADS, SEED, DETAILS, K, MEMORY_GB...
set -euo pipefail
cd "$(dirname "$0")/../.."
kleb=/usr/share/doc/kleborate/examples/data
# name|settings|what it is
sets=(
    "kleb45|SIMULATOR=art COVERAGE=45|Klebsiella pneumoniae 1084, ART HiSeq 2500 2x150, 45x"
    "sim1|SIMULATOR=sim|random 5 Mbp genome with repeats, 2x150, 40x, 1 % errors (5 % of them indels)"
    "kleb-sim1|SIMULATOR=sim GENOME=/usr/share/doc/kleborate/examples/data/Klebs_Kp1084.fna.xz|Klebsiella pneumoniae 1084 with the errors of sim1: 2x150, 40x, 1 % errors (5 % of them indels)"
    "phage|SIMULATOR=art GENOME=demo/lambda.fa ART_PROFILE=HS20 READ_LEN=100 COVERAGE=100|phage lambda, ART HiSeq 2000 2x100, 100x"
    "phage-indels|SIMULATOR=art GENOME=demo/lambda.fa ART_PROFILE=HS20 READ_LEN=100 COVERAGE=100 INDEL_FACTOR=14|the phage set with indel rates x14 (insertions 0.0013 / 0.0021, deletions 0.0015 / 0.0032 a base, first / second read)"
    "plasmids|SIMULATOR=art GENOME=$kleb/Klebs_HS11286.fna.xz COPIES=1,1,2,3,10,15,20|Klebsiella pneumoniae HS11286: chromosome and its six plasmids at 1, 2, 3, 10, 15 and 20 copies, IS elements among them; ART HiSeq 2500 2x150, 40x a copy"
    "haplotypes|SIMULATOR=art SNP_EVERY=400 COVERAGE=25 MINOR_COVERAGE=25|Klebsiella pneumoniae 1084 and a second haplotype with a SNP every ~400 bases, 25x + 25x"
    "minor-strain|SIMULATOR=art SNP_EVERY=400 COVERAGE=40 MINOR_COVERAGE=8|the same two haplotypes, 40x + 8x"
)
[ $# -ge 1 ] || { echo "usage: bench/accuracy/accuracy_sets.sh SET... | list"; exit 2; }
if [ "$1" = list ]; then
    for s in "${sets[@]}"; do IFS='|' read -r name settings what <<< "$s"; printf '%-13s %s\n%-13s   %s\n' "$name" "$what" "" "$settings"; done
    exit 0
fi
for want in "$@"; do
    found=""
    for s in "${sets[@]}"; do
        IFS='|' read -r name settings what <<< "$s"
        [ "$name" = "$want" ] && found=$settings
    done
    [ -n "$found" ] || { echo "unknown set $want (bench/accuracy/accuracy_sets.sh list)"; exit 2; }
done
for want in "$@"; do
    for s in "${sets[@]}"; do
        IFS='|' read -r name settings what <<< "$s"
        [ "$name" = "$want" ] || continue
        echo "== set $name: $what"
        # Settings are words of VAR=VALUE; a comma in a value stands for a space.
        envs=()
        for word in $settings; do envs+=("${word//,/ }"); done
        env "${envs[@]}" bench/accuracy/accuracy.sh "${BUILD_DIR:-build}" "${WORK_DIR:-/tmp/norvane-accuracy}/$name"
    done
done
