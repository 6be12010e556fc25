#!/usr/bin/env bash
# End-to-end tests of zelbrun.exe under Wine on a private Xvfb display
# (run through with-xvfb.sh): settings put into the registry with "wine reg",
# real imports into an SQLite database, the message box of a missing
# database closed with the keyboard, a log that another Windows program holds
# open, the program's DLL imports, and a screenshot of the dialog.
#   wine_e2e.sh BUILD-DIR RES-DIR
# Environment: WINEPREFIX (private), WINEDLLOVERRIDES, ZELBRUN_ARTIFACTS.
set -uo pipefail
build=$1 res=$2
exe="$build/zelbrun.exe"
holder="$build/zelbrun_hold_file.exe"
artifacts=${ZELBRUN_ARTIFACTS:-$build/artifacts}
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=src/app/tests/wine_common.sh
source "$(dirname "$0")/wine_common.sh"

make_database() { rm -f "$1"; sqlite3 "$1" <"$res/hitbook.sql"; }
# Gives window $1 the input focus (Xvfb runs no window manager) and types
# the keys that follow.
press() { xdotool windowfocus --sync "$1" 2>/dev/null; shift; xdotool key --delay 100 "$@"; }
# Waits up to $2 s for a visible window whose name is exactly $1; prints its id.
wait_window() {
  local i id
  for ((i = 0; i < ${2:-30} * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# The prefix is made at the first use (some seconds); the key starts empty.
wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
make_database "$work/statistics.db"
{
  entry "27 Sep  105 20:52:28" "Viagra"
  entry "27 Sep  105 20:52:30" "Lottery"
  entry "26 Sep  105 10:00:00" "Old news"
  entry "28 Sep  105 08:00:00" "Viagra"
} >"$work/sievra.log"
log_win=$(winpath "$work/sievra.log")
db_win=$(winpath "$work/statistics.db")
set_value SievraLogPath "$log_win"
set_value DatabasePath "$db_win"
set_value LastDate "27. Sep 2005  00:00:00"

echo "== the program imports only Windows' own DLLs"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
system_dlls=" $(echo advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll \
  ole32.dll oleaut32.dll oleacc.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll \
  version.dll winspool.drv ws2_32.dll winmm.dll imm32.dll) "
others=""
for dll in $dlls; do [[ "$system_dlls" == *" $dll "* ]] || others+=" $dll"; done
check "no DLL beside Windows' own (imports: $(echo $dlls))" "" "$others"
grep -qa 'processorArchitecture="amd64"' "$exe" && ok "manifest for amd64" || fail "no amd64 manifest"

echo "== /start imports the log, saves the mark in the registry and ends with 124"
wine "$exe" /start >"$work/out" 2>&1
check "exit code" 124 $?
check "table" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.db")"
check "LastDate read back with reg query" "28. Sep 2005  08:00:01" "$(get_value LastDate)"
check "the paths are left as they were" "$log_win" "$(get_value SievraLogPath)"

echo "== the same log again counts nothing and writes no mark"
wine "$exe" /start >"$work/out" 2>&1
check "exit code" 124 $?
check "table unchanged" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.db")"
check "LastDate" "28. Sep 2005  08:00:01" "$(get_value LastDate)"

echo "== a log that another Windows program has open is passed over"
entry "29 Sep  105 09:00:00" "Held back" >>"$work/sievra.log"
rm -f "$work/ready" "$work/release"
wine "$holder" "$log_win" "$(winpath "$work/ready")" "$(winpath "$work/release")" &
holder_pid=$!
for ((i = 0; i < 300; i++)); do [[ -e "$work/ready" ]] && break; sleep 0.1; done
if [[ -e "$work/ready" ]]; then
  wine "$exe" /start >"$work/out" 2>&1
  check "exit code" 124 $?
  check "nothing counted" "" "$(table "$work/statistics.db" | grep 'Held back')"
  check "LastDate unchanged" "28. Sep 2005  08:00:01" "$(get_value LastDate)"
else
  fail "the holding program did not start"
fi
touch "$work/release"
wait "$holder_pid"
wine "$exe" /start >"$work/out" 2>&1
check "released: exit code" 124 $?
check "released: the entry is counted" "Held back|1|29. Sep 2005 09:00:00 " \
  "$(table "$work/statistics.db" | grep 'Held back')"

echo "== the dialog: a screenshot, then Escape ends it with 0"
rows_before=$(table "$work/statistics.db")
check "LastDate after the released log" "29. Sep 2005  09:00:01" "$(get_value LastDate)"
wine "$exe" >"$work/out" 2>&1 &
pid=$!
if window=$(wait_window Zelbrun 60); then
  sleep 1  # let it draw
  import -window root "$artifacts/wine-dialog.png" && ok "screenshot $artifacts/wine-dialog.png"
  # F1: the help book beside zelbrun.exe, in its own modal window.
  press "$window" F1
  if help=$(wait_window 'Help.*' 30); then
    ok "F1 opens the help window"
    sleep 1
    import -window root "$artifacts/wine-help.png" || true
    press "$help" Escape
    for ((i = 0; i < 100; i++)); do
      xdotool search --onlyvisible --name '^Help' >/dev/null 2>&1 || break
      sleep 0.1
    done
    check "Escape closes the help window" "" "$(xdotool search --onlyvisible --name '^Help' 2>/dev/null)"
  else
    fail "F1 opened no help window"
  fi
  press "$window" Escape
else
  fail "no dialog window appeared"
  kill "$pid"
fi
wait "$pid"
check "exit code" 0 $?
check "table unchanged" "$rows_before" "$(table "$work/statistics.db")"
check "the end of the dialog writes no mark" "29. Sep 2005  09:00:01" "$(get_value LastDate)"

echo "== a missing database: the message box, closed with Enter; exit 255; nothing changes"
mark_before=$(get_value LastDate)
set_value DatabasePath "$(winpath "$work/missing.db")"
wine "$exe" /start >"$work/out" 2>&1 &
pid=$!
if box=$(wait_window zelbrun 60); then
  ok "message box titled with the program's name"
  sleep 0.5
  import -window root "$artifacts/wine-database-message.png" || true
  press "$box" Return
else
  fail "no message box appeared"
  kill "$pid"
fi
wait "$pid"
check "exit code" 255 $?
check "LastDate unchanged" "$mark_before" "$(get_value LastDate)"
check "the database was not created" "no" "$([[ -e "$work/missing.db" ]] && echo yes || echo no)"
check "the real table unchanged" "$rows_before" "$(table "$work/statistics.db")"

wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
finish
