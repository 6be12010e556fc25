#!/usr/bin/env bash
# Zelbrun's main job: installs what is missing, builds the program and runs a
# real unattended import ("zelbrun /start") in a temporary folder: a sample
# statistics database with the Hitbook table, a sample Sievra log and a
# settings file of its own (the user's settings are never touched). Prints
# the resulting table and the saved processing mark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A build of the program alone: no test framework needed.
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELBRUN_BUILD_TESTS=OFF \
  -DZELBRUN_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target zelbrun
zelbrun="$PWD/build/run/src/app/zelbrun"
echo "Built $zelbrun"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An empty statistics database, created as the README shows.
sqlite3 "$work/statistics.mdb" <res/hitbook.sql

# A sample log as the Sievra filter writes it: a head line with the date
# (the year less 1900) and "--- New match", then the line with the rule.
entry() { printf '%s --- New match from sievra\n   Rule valid: [[Spam-Rules][%s]]\n' "$1" "$2"; }
{
  echo "Sievra filter log"
  entry "14 Dec  126 07:58:12" "Subject: casino"
  entry "14 Dec  126 09:12:40" "From: lottery"
  entry "14 Dec  126 11:03:05" "Subject: casino"
  echo "15 Dec  126 06:40:00 scan finished, nothing new"
  entry "15 Dec  126 08:15:33" "Body: \"cheap pills\""
  entry "15 Dec  126 08:16:02" "Subject: casino"
  entry "15 Dec  126 09:30:47" "From: lottery"
} >"$work/sievra.log"

# Zelbrun's settings file, in a config folder of its own.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Zelbrun"
printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' \
  "$work/sievra.log" "$work/statistics.mdb" >"$XDG_CONFIG_HOME/Zelbrun/zelbrun.conf"

run() {
  local status=0
  "$zelbrun" /start || status=$?
  if [[ $status -ne 124 ]]; then
    echo "zelbrun /start ended with exit code $status (124 means success)" >&2
    exit 1
  fi
}

echo "== zelbrun /start (exit code 124 means success)"
run
echo "== Hitbook"
sqlite3 -box "$work/statistics.mdb" "SELECT * FROM Hitbook ORDER BY Count DESC"
echo "== Settings after the run"
cat "$XDG_CONFIG_HOME/Zelbrun/zelbrun.conf"

echo "== zelbrun /start again: the processing mark passes over what was counted"
run
sqlite3 -box "$work/statistics.mdb" "SELECT * FROM Hitbook ORDER BY Count DESC"
