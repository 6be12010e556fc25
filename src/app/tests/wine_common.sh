# What the Wine test scripts share (sourced, not run): the result lines and
# their count, the program's settings key, Windows paths of host files, and
# log entries, tables and settings values as the tests write and read them.
# The script that sources it ends with finish.
key='HKCU\Software\Zelbrun\zelbrun\Settings'

# shellcheck source=src/app/tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
finish() {
  echo "failures: $failures"
  exit $((failures > 0))
}

winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
entry() { printf '%s --- New match from sievra\r\n   Rule valid: [[Spam-Rules][%s]]\r\n' "$1" "$2"; }
table() { sqlite3 -separator '|' "$1" "SELECT Regel, Count, MRU FROM Hitbook ORDER BY Regel"; }
set_value() { wine reg add "$key" /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1; }
get_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
