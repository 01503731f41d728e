#!/usr/bin/env bash
# The machine-readable reports of a real run: the JSON report parses and holds the statistics
# file's counters, and `multiqc` over the output directory shows Norvane's table and bar plot.
# Usage: healer/report/reports_test.sh NORVANE NORVANE_COUNT (run by ctest)
set -euo pipefail
norvane=$1
counter=$2
demo="$(cd "$(dirname "$0")/../../demo" && pwd)"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v multiqc >/dev/null || fail "multiqc is not installed (scripts/install-deps.sh installs it)"

gzip -dc "$demo/lambda_1.fq.gz" | sed -n '1,8000p' > "$dir/r_1.fq"
gzip -dc "$demo/lambda_2.fq.gz" | sed -n '1,8000p' > "$dir/r_2.fq"
"$counter" -k 25 -t 2 -o "$dir/r.kmers" "$dir/r_1.fq" "$dir/r_2.fq" > "$dir/count.log"
"$norvane" -m auto -t 2 -o "$dir/out" --json "$dir/out/r.json" "$dir/r.kmers" "$dir/r_1.fq" "$dir/r_2.fq" > "$dir/heal.log"
grep -q '^-m auto: ' "$dir/heal.log" || fail "no '-m auto:' line"

python3 - "$dir/out" <<'PY' || fail "the JSON report does not agree with the statistics file"
import glob, json, sys
out = sys.argv[1]
report = json.load(open(out + "/r.json"))
assert report["schema"] == "norvane-report" and report["schema_version"] == 1, report["schema"]
stats = open(glob.glob(out + "/*_stats.txt")[0]).read().split("\n")
assert int(stats[2].split()[0]) == report["counters"]["reads"] == 4000, stats[2]
assert report["settings"]["min_depth_from_histogram"] is True
assert len(report["outputs"]["healed"]) == 2
# The fixes by position are the counters' fixes, every one of them.
counters, where, beyond = report["counters"], report["fixes_by_position"], report["fixes_beyond_positions"]
for kind, counter in (("substitutions", "substitutions"), ("restored", "deletions_restored"), ("removed", "insertions_removed")):
    assert sum(where[kind]) + beyond[kind] == counters[counter], (kind, sum(where[kind]), beyond[kind], counters[counter])
assert counters["substitutions"] > 0
for name in ("r_counters_mqc.json", "r_fates_mqc.json"):
    json.load(open(out + "/" + name))
PY

multiqc -q -f -o "$dir/mq" "$dir/out" > "$dir/multiqc.log" 2>&1 || { cat "$dir/multiqc.log"; fail "multiqc failed"; }
data="$dir/mq/multiqc_data"
[ -s "$data/multiqc_norvane_counters_table.txt" ] || fail "no Norvane table in MultiQC's data"
[ -s "$data/multiqc_norvane_read_fates_plot.txt" ] || fail "no Norvane bar plot in MultiQC's data"
grep -q '^r_1_healed[0-9]*	4000	' "$data/multiqc_norvane_counters_table.txt" || fail "the table lacks the run's row"
grep -q 'Norvane' "$dir/mq/multiqc_report.html" || fail "MultiQC's page has no Norvane section"
echo "PASS reports"
