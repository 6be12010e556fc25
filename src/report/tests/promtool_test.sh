#!/usr/bin/env bash
# zelbrun-report --format prometheus over a table of hostile rule names
# (quotes, backslashes, line breaks, markup, control characters, invalid
# UTF-8, the degree sign in Latin-1 and UTF-8), written with -o over an
# older file, then checked by promtool. Fails on the first fault.
#
#   promtool_test.sh ZELBRUN_REPORT PROMTOOL SQLITE3
set -euo pipefail
report=$1
promtool=$2
sqlite3=$3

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
