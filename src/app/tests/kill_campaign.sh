#!/usr/bin/env bash
# Kills `zelbrun /start` (run without a display) with SIGKILL at many moments
# around its commit, lets the next run finish, and checks the tables and the
# mark together: every entry of the log counted exactly once, in Hitbook and
# in the per-day history HitbookDay (made by the installed script), and the
# mark one second past the last entry.
#   kill_campaign.sh [ROUNDS]
# Environment: ZELBRUN_PREFIX (the test install).
set -uo pipefail
rounds=${1:-40}
zelbrun="$ZELBRUN_PREFIX/bin/zelbrun"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
conf="$XDG_CONFIG_HOME/Zelbrun/zelbrun.conf"
entries=110000
failures=0

# 110,000 entries, two a second from 1 Jan 2005 00:00:00, over 50 rules:
# 9.5 MB, so that the import counts the log in two parts at once.
awk -v n=$entries 'BEGIN {
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month, " ")
  for (i = 0; i < n; i++) {
    t = int(i / 2)
    s = t % 60; m = int(t / 60) % 60; h = int(t / 3600) % 24; d = 1 + int(t / 86400)
    printf "%02d %s  105 %02d:%02d:%02d --- New match from sievra\n", d, month[1], h, m, s
    printf "   Rule valid: [[Spam-Rules][rule %d]]\n", i % 50
  }
}' >"$work/sievra.log"
last_mark="01. Jan 2005  15:16:40"       # one second past the last entry (54,999 s)

fresh() {
  rm -f "$work/statistics.mdb"
  sqlite3 "$work/statistics.mdb" "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)"
  sqlite3 "$work/statistics.mdb" <"$ZELBRUN_PREFIX/share/zelbrun/hitbook-day.sql"
  mkdir -p "$(dirname "$conf")"
  printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$work/sievra.log" \
    "$work/statistics.mdb" >"$conf"
}
run() { env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/stderr"; }
sum() { sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook"; }
rows() { sqlite3 "$work/statistics.mdb" "SELECT count(*) FROM Hitbook"; }
day_sum() { sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Hits), 0) FROM HitbookDay"; }
# The rules whose one day (every entry lies on 1 Jan 2005) holds their Count.
days_agree() {
  sqlite3 "$work/statistics.mdb" "SELECT count(*) FROM Hitbook h JOIN HitbookDay d
    ON d.Regel = h.Regel AND d.Day = '2005-01-01' AND d.Hits = h.Count"
}
mark() { sed -n 's/^LastDate=//p' "$conf"; }
now_ms() { date +%s%3N; }

# How long a whole run takes here: the kills aim at its second half.
fresh
start=$(now_ms); run; rc=$?; took=$(($(now_ms) - start))
[[ $rc == 124 && $(sum) == "$entries" && $(mark) == "$last_mark" && $(days_agree) == 50 ]] ||
  { echo "FAIL: a plain run gave exit $rc, sum $(sum), mark [$(mark)], days $(days_agree)"; exit 1; }
echo "a whole run takes $took ms"

killed_before=0 killed_after=0 killed_in_window=0
for ((round = 0; round < rounds; round++)); do
  fresh
  # From half the run's time to a little past its end, in even steps.
  delay_ms=$((took / 2 + round * (took * 3 / 4) / rounds))
  env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/stderr" &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  first_rc=$?
  after_kill=$(sum)
  if [[ $after_kill == "$entries" && -n $(find "$(dirname "$conf")" -name '.zelbrun.conf.import-*') ]]; then
    killed_in_window=$((killed_in_window + 1))  # committed, mark not yet in place
  fi
  # Tables exactly before or after the import, never in between, and together.
  if [[ $after_kill != 0 && $after_kill != "$entries" ]]; then
    echo "FAIL round $round: the killed run left a sum of $after_kill"
    failures=$((failures + 1))
  fi
  if [[ $(day_sum) != "$after_kill" ]]; then
    echo "FAIL round $round: the killed run left Count $after_kill but Hits $(day_sum)"
    failures=$((failures + 1))
  fi
  [[ $after_kill == 0 ]] && killed_before=$((killed_before + 1)) || killed_after=$((killed_after + 1))
  run; rc=$?
  if [[ $rc != 124 || $(sum) != "$entries" || $(rows) != 50 || $(days_agree) != 50 ]]; then
    echo "FAIL round $round (killed after $delay_ms ms, exit $first_rc): next run exit $rc," \
      "sum $(sum), rows $(rows), days that agree $(days_agree)"
    failures=$((failures + 1))
  fi
  if [[ $(mark) != "$last_mark" ]]; then
    echo "FAIL round $round: mark [$(mark)]"
    failures=$((failures + 1))
  fi
  if [[ -n $(find "$(dirname "$conf")" -name '.zelbrun.conf.*' ! -name '.zelbrun.conf.lock') ]]; then
    echo "FAIL round $round: left behind: $(ls -A "$(dirname "$conf")")"
    failures=$((failures + 1))
  fi
  run
  [[ $(sum) == "$entries" && $(day_sum) == "$entries" ]] ||
    { echo "FAIL round $round: a third run counted again"; failures=$((failures + 1)); }
done
echo "$rounds rounds: $killed_before killed before their commit, $killed_after after it" \
  "($killed_in_window of them before their mark was in place)"
if [[ -s "$work/stderr" ]]; then echo "-- stderr:"; sort "$work/stderr" | uniq -c; fi
if ((failures)); then echo "== kill campaign: $failures failure(s)"; exit 1; fi
echo "== kill campaign: all passed"
