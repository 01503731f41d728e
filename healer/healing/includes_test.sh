#!/usr/bin/env bash
# The healing code reaches the trace only through its trace points (healing_trace_points.h):
# no file of healer/healing/ includes a header of healer/trace/, so the trace can change
# without the repair search knowing. Usage: includes_test.sh HEALER_SOURCE_DIR
set -euo pipefail
dir=${1:?usage: includes_test.sh HEALER_SOURCE_DIR}
found=$(grep -l '#include "healer/trace/' "$dir"/healing/*.h "$dir"/healing/*.cpp || true)
if [ -n "$found" ]; then
  echo "healing files that include trace headers:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no healing file includes a trace header"
