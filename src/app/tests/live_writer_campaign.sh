#!/usr/bin/env bash
# A filter that keeps writing: entries dated with the wall clock, tens a
# second and several in each second, appended while `zelbrun /start` (without
# a display) runs every second, many of those runs finding nothing new. At
# the end every entry written must be counted exactly once.
#   live_writer_campaign.sh [SECONDS]
# Environment: ZELBRUN_PREFIX (the test install).
set -uo pipefail
seconds=${1:-20}
zelbrun="$ZELBRUN_PREFIX/bin/zelbrun"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-live.XXXXXX")
writer=
trap '[[ -n $writer ]] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" LC_ALL=C
conf="$XDG_CONFIG_HOME/Zelbrun/zelbrun.conf"
log="$work/sievra.log"

sqlite3 "$work/statistics.mdb" "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)"
mkdir -p "$(dirname "$conf")"
printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$log" "$work/statistics.mdb" >"$conf"
: >"$log"

# The writer: bursts of one to four entries, each burst in one write, then a
# pause of 0 to 40 ms, so that each second gets some tens of entries; the
# head line's columns as the filter writes them (year less 1900).
write_entries() {
  local i=0 n now burst
  while :; do
    printf -v now '%(%d %b %Y %H:%M:%S)T' -1
    burst=
    for ((n = 1 + RANDOM % 4; n > 0; n--, i++)); do
      printf -v burst '%s%s  %d %s --- New match from sievra\n   Rule valid: [[Spam-Rules][rule %d]]\n' \
        "$burst" "${now:0:6}" $((${now:7:4} - 1900)) "${now:12:8}" $((i % 50))
    done
    printf '%s' "$burst" >>"$log"
    sleep "0.0$((RANDOM % 5))"
  done
}
write_entries &
writer=$!

runs=0 empty=0 failures=0
end=$((SECONDS + seconds))
while ((SECONDS < end)); do
  before=$(sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook")
  env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/stderr"
  rc=$?
  [[ $rc == 124 ]] || { echo "FAIL: run $runs ended with $rc"; failures=$((failures + 1)); }
  after=$(sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook")
  ((after == before)) && empty=$((empty + 1))
  runs=$((runs + 1))
  if ((runs % 5 == 0)); then
    # The filter pauses: the run after this one finds nothing new.
    kill -STOP "$writer"
    env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/stderr"
    before=$(sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook")
    env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/stderr"
    after=$(sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook")
    ((after == before)) && empty=$((empty + 1)) ||
      { echo "FAIL: a run while the filter paused counted $((after - before))"; failures=$((failures + 1)); }
    runs=$((runs + 2))
    kill -CONT "$writer"
  fi
  sleep 1
done
kill "$writer"; wait "$writer" 2>/dev/null; writer=
for _ in 1 2; do env -u DISPLAY "$zelbrun" /start 2>>"$work/stderr"; done

written=$(grep -c -- '--- New match' "$log")
counted=$(sqlite3 "$work/statistics.mdb" "SELECT coalesce(sum(Count), 0) FROM Hitbook")
seconds_written=$(sed -n 's/ --- New match.*//p' "$log" | sort -u | wc -l)
echo "$written entries in $seconds_written seconds; $runs runs ($empty of them counted nothing)"
[[ $counted == "$written" ]] && echo "ok   every entry counted once ($counted)" ||
  { echo "FAIL: $written entries written, $counted counted"; failures=$((failures + 1)); }
per_rule=$(sqlite3 "$work/statistics.mdb" "SELECT Regel || '|' || Count FROM Hitbook" | sort)
expected=$(sed -n 's/.*\[Spam-Rules\]\[\(.*\)\]\]$/\1/p' "$log" | sort | uniq -c |
  awk '{ print $2 " " $3 "|" $1 }' | sort)
[[ $per_rule == "$expected" ]] && echo "ok   each rule's count" ||
  { echo "FAIL: the counts per rule differ from the log:"; diff <(echo "$expected") <(echo "$per_rule")
    failures=$((failures + 1)); }
if [[ -s "$work/stderr" ]]; then echo "-- stderr:"; sort "$work/stderr" | uniq -c; fi
if ((failures)); then echo "== live writer campaign: $failures failure(s)"; exit 1; fi
echo "== live writer campaign: all passed"
