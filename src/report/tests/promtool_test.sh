#!/usr/bin/env bash
# zelbrun-report --format prometheus over a table of hostile rule names
# (quotes, backslashes, line breaks, markup, control characters, invalid
# UTF-8, the degree sign in Latin-1 and UTF-8), written with -o over an
# older file, then checked by promtool. Then the alert of
# res/prometheus/zelbrun-alerts.yml: its own promtool test, and on the file
# of a table of last hits around the edge it fires for exactly the rules
# that --stale 14 lists. Fails on the first fault.
#
#   promtool_test.sh ZELBRUN_REPORT PROMTOOL SQLITE3 SOURCE_DIR
set -euo pipefail
report=$1
promtool=$2
sqlite3=$3
source=$4

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sqlite3" "$dir/statistics.mdb" <<'SQL'
CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT);
INSERT INTO Hitbook VALUES
  ('say "hi" \ back', 3, '27. Sep 2005 20:52:28 '),
  ('say "hi" \ back', 4, '28. Sep 2005 20:52:28 '),
  ('line' || char(10) || 'break' || char(13) || char(10) || 'crlf', 2, 'not a date'),
  (CAST(X'47726164B0' AS TEXT), 1, NULL),
  ('Grad' || char(176) || ' Celsius', NULL, '01. Dec 2026 00:00:00 '),
  ('<script>alert(1)</script>&amp;', 5, ''),
  (CAST(X'FFFEC3' AS TEXT), 7, '01. Dec 2026 00:00:00 '),
  ('tab' || char(9) || 'esc' || char(27) || '[31m ' || char(8232), 1, NULL),
  ('', 1, NULL);
SQL

out="$dir/textfile/zelbrun.prom"
mkdir "$dir/textfile"
echo "old" >"$out"
inode_before=$(stat -c %i "$out")
"$report" --database "$dir/statistics.mdb" --format prometheus -o "$out"

fail() { echo "FAIL: $*" >&2; cat -A "$out" >&2; exit 1; }
# Replaced by a rename (a new file), nothing else left in the folder.
[[ $(stat -c %i "$out") != "$inode_before" ]] || fail "file written in place"
[[ $(ls -A "$dir/textfile") == "zelbrun.prom" ]] || fail "left over: $(ls -A "$dir/textfile")"
# Eight series (the two rows of one rule summed), three of them dated.
[[ $(grep -c '^zelbrun_rule_hits_total{rule="' "$out") == 8 ]] || fail "series of the counter"
[[ $(grep -c '^zelbrun_rule_last_hit_timestamp_seconds{' "$out") == 3 ]] || fail "dated series"
grep -qx 'zelbrun_rule_hits_total{rule="say \\"hi\\" \\\\ back"} 7' "$out" || fail "escaped rule"
grep -qx 'zelbrun_rules 8' "$out" || fail "zelbrun_rules"

"$promtool" check metrics <"$out" || fail "promtool check metrics"
echo "promtool check metrics: $(wc -l <"$out") lines passed"

cp "$source/res/prometheus/zelbrun-alerts.yml" "$source/src/report/tests/alerts_test.yml" "$dir/"
"$promtool" check rules "$dir/zelbrun-alerts.yml"
"$promtool" test rules "$dir/alerts_test.yml"

# Last hits from 10 to 20 January 1970 at the start and the end of the day;
# the report runs on the CET clock (the alert's 3600) as of 31 January, the
# day the alert is evaluated (30d = 31 Jan 00:00 UTC, 01:00 CET).
{
  echo "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT);"
  for day in $(seq 10 20); do
    for time in 00:00:00 23:59:59; do
      echo "INSERT INTO Hitbook VALUES ('day $day $time', 1, '$day. Jan 1970 $time ');"
    done
  done
  echo "INSERT INTO Hitbook VALUES ('no date', 1, 'Invalid DateTime');"
} | "$sqlite3" "$dir/days.mdb"
TZ=CET-1 "$report" --database "$dir/days.mdb" --format prometheus -o "$dir/days.prom"
TZ=CET-1 "$report" --database "$dir/days.mdb" --stale 14 --as-of 1970-01-31 --format csv \
  -o "$dir/stale.csv"
mapfile -t stale < <(tr -d '\r' <"$dir/stale.csv" | awk -F, '$8 == "stale" { print $2 }' | sort)
# 10 to 16 January: 21 to 15 days ago.
[[ ${#stale[@]} == 14 ]] || fail "--stale 14 lists ${#stale[@]} rules, not 14"
{
  echo "rule_files: [zelbrun-alerts.yml]"
  echo "evaluation_interval: 1m"
  echo "tests:"
  echo "  - interval: 1d"
  echo "    input_series:"
  sed -n 's/^\(zelbrun_rule_last_hit_timestamp_seconds{[^}]*}\) \(.*\)$/      - series: '"'"'\1'"'"'\n        values: '"'"'\2x30'"'"'/p' \
    "$dir/days.prom"
  echo "    alert_rule_test:"
  echo "      - eval_time: 30d"
  echo "        alertname: ZelbrunRuleStale"
  echo "        exp_alerts:"
  for rule in "${stale[@]}"; do
    echo "          - exp_labels: {severity: info, rule: '$rule'}"
    echo "            exp_annotations:"
    echo "              summary: 'Filter rule \"$rule\" has had no hit for over 14 days'"
  done
} >"$dir/days_test.yml"
[[ $(grep -c '^      - series:' "$dir/days_test.yml") == 22 ]] || fail "series of the dated rules"
"$promtool" test rules "$dir/days_test.yml" || fail "the alert differs from --stale 14"
echo "the alert fires for the ${#stale[@]} rules of --stale 14"
