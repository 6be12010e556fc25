#!/usr/bin/env bash
# zelbrun.exe /start and zelbrun-report.exe under Wine with a Western (1252)
# and a Japanese (932) ANSI code page: the log and the database in folders
# with non-ASCII names, and a log whose rule names are in that code page
# (932: double-byte characters whose second byte is "\", "[" or "]",
# one of them last, just before the closing "]]"); the report shows the rule
# in UTF-8.
#   wine_codepages.sh BUILD-DIR
# Wine takes the code page from the locale (LANG), which must exist on the
# host: the Japanese one is made with localedef into a folder of the test's
# own (LOCPATH). Windows paths are written as Wine's drive Z: (winepath
# prints them in the console's code page). Environment: WINEPREFIX
# (private), WINEDLLOVERRIDES.
set -uo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-codepages.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=src/app/tests/wine_common.sh
source "$(dirname "$0")/wine_common.sh"

mkdir -p "$work/locale"
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1 ||
  echo "localedef failed: the Japanese run cannot get its code page"

# One run: LANG, the code page's name for iconv, a folder name and a rule
# name (both written here in UTF-8).
run() {
  local lang=$1 charset=$2 folder=$3 rule=$4
  echo "== $lang ($charset): folder $folder, rule $rule"
  export LANG=$lang
  unset LC_ALL
  # Only the made locale comes from LOCPATH; C.UTF-8 is glibc's own.
  if [[ $lang == ja_* ]]; then export LOCPATH="$work/locale"; else unset LOCPATH; fi
  local dir="$work/$folder"
  mkdir -p "$dir"
  rm -f "$dir/statistics.db"
  sqlite3 "$dir/statistics.db" "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)"
  local rule_bytes
  rule_bytes=$(printf '%s' "$rule" | iconv -f UTF-8 -t "$charset") || { fail "iconv $charset"; return; }
  {
    printf '27 Sep  105 20:52:28 --- New match from sievra\r\n   Rule valid: [[Spam-Rules][%s]]\r\n' "$rule_bytes"
    printf '27 Sep  105 20:52:30 --- New match from sievra\r\n   Rule valid: [[Spam-Rules][%s]]\r\n' "$rule_bytes"
    printf '27 Sep  105 20:52:31 --- New match from sievra\r\n   Rule valid: [[Spam-Rules][plain]]\r\n'
  } >"$dir/sievra.log"
  local log_win db_win
  log_win="Z:${dir//\//\\}\\sievra.log"
  db_win="Z:${dir//\//\\}\\statistics.db"
  wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
  wine reg add "$key" /v SievraLogPath /t REG_SZ /d "$log_win" /f >/dev/null 2>&1
  wine reg add "$key" /v DatabasePath /t REG_SZ /d "$db_win" /f >/dev/null 2>&1
  # A path that went wrong would stop at the database's message box.
  timeout -s KILL 120 wine "$build/zelbrun.exe" /start >"$work/out" 2>&1
  check "/start with non-ASCII paths: exit code" 124 $?
  # The database holds the rule's bytes as the log has them (ANSI).
  check "the rule's bytes in the database" \
    "$(printf '%s' "$rule_bytes" | od -An -tx1 | tr -d ' \n')|2" \
    "$(sqlite3 "$dir/statistics.db" "SELECT hex(Regel), Count FROM Hitbook WHERE Regel <> 'plain'" |
       tr 'A-F' 'a-f')"
  check "the plain rule" "plain|1" "$(sqlite3 "$dir/statistics.db" "SELECT Regel, Count FROM Hitbook WHERE Regel = 'plain'")"
  timeout -s KILL 120 wine "$build/zelbrun-report.exe" --format csv --as-of 2005-10-01 >"$work/report.csv" 2>"$work/err"
  check "the report reads the database of the non-ASCII path: exit code" 0 $?
  # The report shows the ANSI text as UTF-8.
  if grep -qaF "$rule" "$work/report.csv"; then ok "the CSV shows the rule in UTF-8"; else
    fail "the CSV: $(od -c "$work/report.csv" | head -5) $(cat "$work/err")"
  fi
}

run C.UTF-8 CP1252 "Jürgen Ärger" "Wörter ° café"
run ja_JP.UTF-8 CP932 "日本語フォルダ" "ゾーン・ソフト表示余"

wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
finish
