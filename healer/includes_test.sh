#!/usr/bin/env bash
# Includes point only downward: the program's run (healer/run/) uses the reports
# (healer/report/), both use the healing code and the shared library, and nothing below them
# includes them back, so the algorithm and the library build and test without a run around them.
# Usage: includes_test.sh SOURCE_DIR (the project's top directory)
set -euo pipefail
top=${1:?usage: includes_test.sh SOURCE_DIR}
status=0
# Refuse FILES... including any header under one of the directories in $forbidden.
refuse() {
  local what=$1; shift
  local found
  found=$(grep -lE "#include \"($forbidden)/" "$@" 2>/dev/null || true)
  if [ -n "$found" ]; then
    echo "$what include $forbidden:" >&2
    echo "$found" >&2
    status=1
  fi
}
forbidden="healer/run|healer/report"
refuse "healing, trace and shared files" "$top"/healer/healing/*.{h,cpp} "$top"/healer/trace/*.{h,cpp} "$top"/common/*.{h,cpp}
forbidden="healer/run"
refuse "report files" "$top"/healer/report/*.{h,cpp}
[ "$status" -ne 0 ] || echo "includes point downward: run -> report -> healing, trace -> common"
exit "$status"
