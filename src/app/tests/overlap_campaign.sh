#!/usr/bin/env bash
# Starts pairs of `zelbrun /start` runs (without a display) of one settings
# profile at random offsets over one run's length, on a fresh table and mark
# each time, and checks that both end with 124, that every entry of the log
# is counted exactly once and that the mark is right.
#   overlap_campaign.sh [PAIRS [ENTRIES]]
# Environment: ZELBRUN_PREFIX (the test install).
set -uo pipefail
pairs=${1:-100}
entries=${2:-300000}
zelbrun="$ZELBRUN_PREFIX/bin/zelbrun"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-overlap.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
conf="$XDG_CONFIG_HOME/Zelbrun/zelbrun.conf"
failures=0

# The entries, three in each second from 1 Jan 2005 00:00:00, over 50 rules.
awk -v n=$entries 'BEGIN {
  for (i = 0; i < n; i++) {
    t = int(i / 3); s = t % 60; m = int(t / 60) % 60; h = int(t / 3600) % 24; d = 1 + int(t / 86400)
    printf "%02d Jan  105 %02d:%02d:%02d --- New match from sievra\n", d, h, m, s
    printf "   Rule valid: [[Spam-Rules][rule %d]]\n", i % 50
  }
}' >"$work/sievra.log"
# The mark: one second past the last entry's second, which holds the last
# one to three entries.
last_second=$(((entries - 1) / 3))
last_mark=$(awk -v t=$((last_second + 1)) 'BEGIN {
  printf "%02d. Jan 2005  %02d:%02d:%02d", 1 + int(t / 86400), int(t / 3600) % 24, int(t / 60) % 60, t % 60
}')
in_last_second=$((entries - 3 * last_second))

fresh() {
  rm -f "$work/statistics.mdb"
  sqlite3 "$work/statistics.mdb" "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)"
  mkdir -p "$(dirname "$conf")"
  printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$work/sievra.log" \
    "$work/statistics.mdb" >"$conf"
}
start_run() { env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/stderr" & }
sum() { sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook"; }
value() { sed -n "s/^$1=//p" "$conf"; }
now_ms() { date +%s%3N; }

fresh
start=$(now_ms); env -u DISPLAY "$zelbrun" /start; rc=$?; took=$(($(now_ms) - start))
[[ $rc == 124 && $(sum) == "$entries" && $(value LastDate) == "$last_mark" ]] ||
  { echo "FAIL: a plain run gave exit $rc, sum $(sum), mark [$(value LastDate)]"; exit 1; }
echo "a whole run takes $took ms"

RANDOM=18
for ((pair = 0; pair < pairs; pair++)); do
  fresh
  offset_ms=$((RANDOM % (took + 1)))
  start_run; first=$!
  sleep "$(printf '%d.%03d' $((offset_ms / 1000)) $((offset_ms % 1000)))"
  start_run; second=$!
  wait "$first"; rc1=$?
  wait "$second"; rc2=$?
  if [[ $rc1 != 124 || $rc2 != 124 || $(sum) != "$entries" ||
        $(value LastDate) != "$last_mark" ||
        $(value LastDateEntries) != "$in_last_second $last_mark" ]]; then
    echo "FAIL pair $pair (second started after $offset_ms ms): exit $rc1 and $rc2," \
      "sum $(sum), LastDate [$(value LastDate)], LastDateEntries [$(value LastDateEntries)]"
    failures=$((failures + 1))
  fi
done
echo "$pairs pairs, the second run started 0 to $took ms after the first"
if [[ -s "$work/stderr" ]]; then echo "-- stderr:"; sort "$work/stderr" | uniq -c; fi
if ((failures)); then echo "== overlap campaign: $failures failure(s)"; exit 1; fi
echo "== overlap campaign: all passed"
