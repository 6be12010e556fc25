#!/usr/bin/env bash
# zelbrun-report.exe under Wine against a database that zelbrun.exe wrote:
# every format, and the options that change the rows, compared byte for byte
# with what the Linux zelbrun-report prints for the same database (the web
# page apart from the database's name and the time, which name the system).
# Also: the database named by the registry settings, -o FILE, a usage error.
#   wine_report.sh BUILD-DIR LINUX-REPORT
# Environment: WINEPREFIX (private), WINEDLLOVERRIDES.
set -uo pipefail
build=$1 linux_report=$2
exe="$build/zelbrun-report.exe"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-wine-report.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=src/app/tests/wine_common.sh
source "$(dirname "$0")/../../app/tests/wine_common.sh"

if [[ ! -x "$linux_report" ]]; then
  echo "FAIL: no Linux report at $linux_report (scripts/test.sh builds it)"
  exit 1
fi

# The database: written by the Windows program from a log in the ANSI code
# page (1252: the degree sign is the byte B0), in the order of time as the
# filter writes it, with ties in the counts.
wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
sqlite3 "$work/statistics.db" "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)"
{
  entry "01 Mar  105 10:00:00" "Old & <news>"
  entry "15 Jun  105 12:00:00" "Summer"
  entry "27 Sep  105 20:52:28" "Viagra"
  entry "27 Sep  105 20:52:30" "Lottery"
  entry "28 Sep  105 08:00:00" "Viagra"
  entry "28 Sep  105 09:00:00" $'30\xb0 \xe4 "quoted", comma'
  entry "28 Sep  105 09:30:00" "Lottery"
} >"$work/sievra.log"
set_value SievraLogPath "$(winpath "$work/sievra.log")"
db_win=$(winpath "$work/statistics.db")
set_value DatabasePath "$db_win"
timeout -s KILL 120 wine "$build/zelbrun.exe" /start >"$work/out" 2>&1
check "zelbrun.exe /start writes the database: exit code" 124 $?
check "rules in the database" 5 "$(sqlite3 "$work/statistics.db" "SELECT count(*) FROM Hitbook")"
# The Windows program shows the texts stored in the ANSI code page as UTF-8;
# the Linux one shows them as stored. So the reference is the Linux program
# on a copy whose texts were converted from 1252 to UTF-8.
mkdir "$work/utf8"
sqlite3 "$work/statistics.db" .dump | iconv -f CP1252 -t UTF-8 | sqlite3 "$work/utf8/statistics.db"
reference_db="$work/utf8/statistics.db"
check "the degree sign and the umlaut in the reference" 1 \
  "$(sqlite3 "$reference_db" "SELECT count(*) FROM Hitbook WHERE Regel = '30° ä °quoted°, comma'")"

# The page names the database and the time it was made: both differ by
# system and by the second, so they are taken out before the comparison.
normalise() {
  sed -e "s|$(printf '%s' "$db_win" | sed 's/[\\.]/\\&/g')|DATABASE|g" \
      -e "s|$work/utf8/statistics.db|DATABASE|g" -e "s|$work/statistics.db|DATABASE|g" \
      -e 's/[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\} [0-9]\{2\}:[0-9]\{2\}/TIME/g'
}
cases=(
  "--as-of 2005-10-01"
  "--as-of 2005-10-01 --top 2"
  "--as-of 2005-10-01 --stale 30"
  "--as-of 2005-10-01 --format csv"
  "--as-of 2005-10-01 --format json --stale 0"
  "--as-of 2005-10-01 --format html"
  "--as-of 2005-10-01 --format prometheus"
)
for options in "${cases[@]}"; do
  # shellcheck disable=SC2086  # the options are words
  "$linux_report" $options --database "$reference_db" >"$work/linux" 2>&1
  linux_status=$?
  # shellcheck disable=SC2086
  wine "$exe" $options --database "$db_win" >"$work/windows" 2>"$work/windows.err"
  check "$options: exit code as on Linux" "$linux_status" "$?"
  [[ -s "$work/linux" ]] || fail "$options: the Linux report printed nothing"
  if cmp -s <(normalise <"$work/linux") <(normalise <"$work/windows"); then
    ok "$options: the same bytes as on Linux"
  else
    fail "$options: differs from Linux: $(diff <(normalise <"$work/linux") <(normalise <"$work/windows") | head -5)"
  fi
done

echo "== the database named by the registry settings"
"$linux_report" --as-of 2005-10-01 --format csv --database "$reference_db" >"$work/linux"
wine "$exe" --as-of 2005-10-01 --format csv >"$work/windows" 2>&1
check "exit code" 0 $?
cmp -s "$work/linux" "$work/windows" && ok "the settings' database is read" ||
  fail "the settings' database: $(head -3 "$work/windows")"

echo "== -o FILE replaces the file whole"
printf 'old text\n' >"$work/report.json"
wine "$exe" --as-of 2005-10-01 --format json --database "$db_win" -o "$(winpath "$work/report.json")" \
  >"$work/out" 2>&1
check "exit code" 0 $?
"$linux_report" --as-of 2005-10-01 --format json --database "$reference_db" >"$work/linux"
cmp -s "$work/linux" "$work/report.json" && ok "the file holds the report" || fail "-o FILE: $(head -3 "$work/report.json")"
check "no temporary file stays" "report.json" "$(ls -A "$work" | grep report)"

echo "== a console: its width, and the rule texts as characters"
# Under a terminal (script's pty) Wine gives the program a console: the table
# must fit its width as on Linux, and the texts reach the terminal right
# (written as characters, whatever the console's code page). The terminal's
# cursor codes and line ends are taken out before the comparison.
on_terminal() { LANG=C.UTF-8 script -qfec "stty cols 36; $1" /dev/null; }
terminal_text() { sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r//g'; }
on_terminal "'$linux_report' --as-of 2005-10-01 --database '$reference_db'" | terminal_text >"$work/linux"
on_terminal "wine '$exe' --as-of 2005-10-01 --database '$db_win'" | terminal_text >"$work/windows"
grep -q '…' "$work/linux" && ok "the width of 36 columns cuts a rule" ||
  fail "no rule cut at 36 columns: $(cat "$work/linux")"
grep -q '30° ä' "$work/windows" && ok "the degree sign and the umlaut on the console" ||
  fail "the console shows: $(cat "$work/windows")"
if cmp -s "$work/linux" "$work/windows"; then
  ok "the console shows what the Linux terminal shows"
else
  fail "the console differs: $(diff "$work/linux" "$work/windows" | head -5)"
fi

echo "== errors"
"$linux_report" --top 0 >/dev/null 2>&1
expected=$?
wine "$exe" --top 0 >"$work/out" 2>"$work/err"
check "a usage error: exit code as on Linux" "$expected" "$?"
"$linux_report" --database "$work/missing.db" >/dev/null 2>&1
expected=$?
wine "$exe" --database "$(winpath "$work/missing.db")" >"$work/out" 2>"$work/err"
check "a missing database: exit code as on Linux" "$expected" "$?"
grep -q "cannot read the statistics database" "$work/err" && ok "the message names the database" ||
  fail "the message: $(cat "$work/err")"

wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
finish
