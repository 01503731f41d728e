# shellcheck shell=bash
# Shared by the workflow's tests (sourced): needs norvane, counter, here, dir set by the caller.

fail() { echo "FAIL: $*"; exit 1; }

# The workflow needs snakemake and a counter that merges tables; a counter without the merge
# subcommand skips the test (exit 77).
need_workflow_tools() {
    command -v snakemake >/dev/null || fail "snakemake is not installed (scripts/test.sh installs it)"
    local usage
    usage=$("$counter" --help 2>&1 || true)
    if ! grep -q 'norvane-count merge' <<< "$usage"; then
        echo "SKIP: this norvane-count has no 'merge' subcommand yet"
        exit 77
    fi
}

# The first PAIRS pairs of the demo reads, gzip as they come: DIR/lambda_1.fq.gz, DIR/lambda_2.fq.gz.
cut_demo() {  # PAIRS
    local mate
    for mate in 1 2; do
        # sed reads its input to the end: head would end gzip by SIGPIPE, which pipefail reports.
        gzip -dc "$here/../demo/lambda_$mate.fq.gz" | sed -n "1,$(($1 * 4))p" | gzip -1 > "$dir/lambda_$mate.fq.gz"
    done
}

# Statistics files agree but for line 1 (the command line) and the times.
same_stats() {
    cmp -s <(sed '1d; /seconds/d' "$1") <(sed '1d; /seconds/d' "$2") ||
        { diff <(sed '1d; /seconds/d' "$1") <(sed '1d; /seconds/d' "$2") | head; fail "statistics differ: $1 $2"; }
    [ "$(sed -n '/seconds/=' "$1")" = "$(sed -n '/seconds/=' "$2")" ] || fail "the time lines of $1 and $2 stand apart"
}

# Every output of one run (DIR) is in RESULTS under the same name with the same content.
same_outputs() {  # SINGLE_DIR RESULTS_DIR
    [ "$(ls "$1")" = "$(ls "$2")" ] || fail "outputs differ: $(ls "$1" | tr '\n' ' ') against $(ls "$2" | tr '\n' ' ')"
    local f name
    for f in "$1"/*; do
        name=$(basename "$f")
        case "$name" in
            *_stats.txt) same_stats "$f" "$2/$name" ;;
            *) cmp -s <(gzip -dcf "$f") <(gzip -dcf "$2/$name") || fail "$2/$name differs from one run's" ;;
        esac
    done
}

# One count (with the pairs table, gap 20) and one heal of a sample, as a user would run them:
# DIR/single/NAME.kmers and the healed outputs in DIR/single/NAME (NAMEfixed with -g fixed).
single() {  # NAME TAG_ARGS... -- READS...
    local name=$1
    shift
    local tag=()
    while [ "$1" != -- ]; do tag+=("$1"); shift; done
    shift
    mkdir -p "$dir/single"
    [ -s "$dir/single/$name.kmers" ] ||
        "$counter" -k 25 -t 2 --pairs-gap 20 -o "$dir/single/$name.kmers" "$@" > "$dir/single/$name.count.log"
    "$norvane" -m auto -t 2 "${tag[@]}" -o "$dir/single/$name${tag[1]:-}" "$dir/single/$name.kmers" "$@" > "$dir/single/$name.heal.log"
}
