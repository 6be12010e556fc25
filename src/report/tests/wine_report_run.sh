#!/usr/bin/env bash
# Runs zelbrun-report.exe under Wine in place of the Linux program, for
# tests written for that one: every argument that is an absolute Linux path
# is handed over as Wine's drive Z: ("/tmp/a" as "Z:\tmp\a").
#   wine_report_run.sh ARG...   (ZELBRUN_REPORT_EXE names the program)
set -uo pipefail
args=()
for arg in "$@"; do
  if [[ $arg == /* ]]; then arg="Z:${arg//\//\\}"; fi
  args+=("$arg")
done
exec wine "$ZELBRUN_REPORT_EXE" "${args[@]}"
