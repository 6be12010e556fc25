#!/usr/bin/env bash
# End-to-end tests of the installed program, run on a private Xvfb display
# (with-xvfb.sh) and driven with real input through xdotool.
#   e2e.sh SCENARIO
# Environment: ZELBRUN_PREFIX (the test install), ZELBRUN_CLOSE_WINDOW (the
# close-box helper), ZELBRUN_ARTIFACTS (where screenshots go).
set -uo pipefail
scenario=$1
zelbrun="$ZELBRUN_PREFIX/bin/zelbrun"
share="$ZELBRUN_PREFIX/share"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-e2e.XXXXXX")
trap 'kill_program; rm -rf "$work"' EXIT
conf="$XDG_CONFIG_HOME/Zelbrun/zelbrun.conf"
export ZELBRUN_TRACE="$work/trace"
pid=

# shellcheck source=src/app/tests/checks.sh
source "$(dirname "$0")/checks.sh"
kill_program() { [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; pid=; }

# A database with the Hitbook table, a log, and settings naming both.
entry() { printf '%s --- New match from sievra\n   Rule valid: [[Spam-Rules][%s]]\n' "$1" "$2"; }
make_database() { rm -f "$1"; sqlite3 "$1" <"$share/zelbrun/hitbook.sql"; }
make_log() {
  entry "27 Sep  105 20:52:28" "Viagra" >"$work/sievra.log"
  entry "27 Sep  105 20:52:30" "Lottery" >>"$work/sievra.log"
  entry "26 Sep  105 10:00:00" "Old news" >>"$work/sievra.log"
  entry "28 Sep  105 08:00:00" "Viagra" >>"$work/sievra.log"
}
write_settings() {  # write_settings LOG DATABASE [LASTDATE]
  mkdir -p "$(dirname "$conf")"
  printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$1" "$2" >"$conf"
  [[ -n "${3:-}" ]] && printf 'LastDate=%s\n' "$3" >>"$conf"
}
last_date() { sed -n 's/^LastDate=//p' "$conf"; }
table() { sqlite3 -separator '|' "$1" "SELECT Regel, Count, MRU FROM Hitbook ORDER BY Regel"; }
trace_time() { awk -v e="$1" '$2 == e { print $1; exit }' "$ZELBRUN_TRACE"; }
trace_count() { awk -v e="$1" '$2 == e { n++ } END { print n + 0 }' "$ZELBRUN_TRACE"; }

start() { rm -f "$ZELBRUN_TRACE"; "$zelbrun" "$@" >"$work/stdout" 2>"$work/stderr" & pid=$!; }
# Waits for the program to end (at most $1 seconds); sets exit_code to its
# exit code or to "still running". Not in a subshell: only the shell that
# started the program can wait for it.
wait_exit() {
  local limit=$(($1 * 10)) i
  exit_code="still running"
  for ((i = 0; i <= limit; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; exit_code=$?; pid=; return
    fi
    ((i < limit)) && sleep 0.1
  done
}
# Prints the id of the visible window titled exactly $1 (waits up to $2 s).
wait_window() {
  local limit=$((${2:-15} * 10))
  for ((i = 0; i < limit; i++)); do
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      [[ "$(xdotool getwindowname "$id")" == "$1" ]] && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
visible_titled() {  # number of visible windows titled exactly $1
  local n=0
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$id")" == "$1" ]] && n=$((n + 1))
  done
  echo "$n"
}
focus() { xdotool windowfocus "$1" 2>/dev/null; sleep 0.3; }
press() { focus "$1"; shift; xdotool key --delay 100 "$@"; }
# Clicks control number $2 (tab order, from the trace) of window $1.
click_control() {
  local geometry x y cx cy
  read -r _ _ _ x y cx cy < <(awk -v n="$2" '$2 == "control" && $3 == n' "$ZELBRUN_TRACE" | tail -1)
  eval "$(xdotool getwindowgeometry --shell "$1")"
  focus "$1"
  xdotool mousemove $((X + x + cx / 2)) $((Y + y + cy / 2)) click 1
}

scenario_install_layout() {
  [[ -x "$zelbrun" ]] && ok "program in bin" || fail "no $zelbrun"
  local desktop="$share/applications/zelbrun.desktop"
  check "desktop entry name" "Name=Zelbrun" "$(grep '^Name=' "$desktop")"
  check "desktop entry description" \
    "Comment=Zelbrun reads Sievra logfiles and counts the hits in a statistics database." \
    "$(grep '^Comment=' "$desktop")"
  check "desktop entry command" "Exec=zelbrun" "$(grep '^Exec=' "$desktop")"
  local size icons="$share/icons/hicolor"
  for size in 16 32 48 128 256; do
    check "icon ${size}x$size" "PNG ${size}x$size" \
      "$(identify -format '%m %wx%h' "$icons/${size}x$size/apps/zelbrun.png")"
  done
  check "scalable icon" "image/svg+xml" "$(file -b --mime-type "$icons/scalable/apps/zelbrun.svg")"
  # Every size is the one drawing: its blue bar.
  check "icon 32x32 drawn from the SVG" "#2F7FD8" \
    "$(convert "$icons/32x32/apps/zelbrun.png" -crop 1x1+26+12 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)"
  check "icon 256x256 drawn from the SVG" "#2F7FD8" \
    "$(convert "$icons/256x256/apps/zelbrun.png" -crop 1x1+215+100 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)"
  check "manual page" "zelbrun - count the hits of the Sievra spam filter rules in an SQLite table" \
    "$(zcat "$share/man/man1/zelbrun.1.gz" | sed -n '/^\.SH NAME/{n;p;}' | sed 's/\\-/-/')"
  check "metainfo launches the desktop entry" "zelbrun.desktop" \
    "$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' \
      "$share/metainfo/io.github.zelbrun.zelbrun.metainfo.xml")"
  check "copyright names the licence" "License: Expat" \
    "$(grep -m1 '^License:' "$share/doc/zelbrun/copyright")"
  zcat "$share/doc/zelbrun/changelog.gz" | head -1 | grep -q '^zelbrun (' &&
    ok "changelog" || fail "no changelog"
  local book="$share/zelbrun/zelbrun.htb"
  check "help book holds its project" "index.html settings.html unattended.html zelbrun.hhc zelbrun.hhk zelbrun.hhp" \
    "$(cd "$work" && cmake -E tar tf "$book" | sort | tr '\n' ' ' | sed 's/ $//')"
  (cd "$work" && cmake -E tar xf "$book")
  grep -q '<param name="ID" value="131174">' "$work/zelbrun.hhc" &&
    ok "help context 0x20066 in the contents" || fail "help context 0x20066 missing"
  make_database "$work/check.mdb"
  check "schema creates the Hitbook table" "Regel|TEXT Count|INTEGER MRU|TEXT" \
    "$(sqlite3 "$work/check.mdb" "SELECT name || '|' || type FROM pragma_table_info('Hitbook')" | tr '\n' ' ' | sed 's/ $//')"
  reached_end=1
}

scenario_unattended() {
  make_database "$work/statistics.mdb"; make_log
  write_settings "$work/sievra.log" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
  start /start
  local id; id=$(wait_window Zelbrun) && ok "window Zelbrun appears" || fail "no window Zelbrun"
  if [[ -n "${id:-}" ]]; then
    eval "$(xdotool getwindowgeometry --shell "$id")"
    local screen_w screen_h
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    local dx=$((X - (screen_w - WIDTH) / 2)) dy=$((Y - (screen_h - HEIGHT) / 2))
    ((dx * dx <= 16 && dy * dy <= 16)) && ok "window centred" ||
      fail "window at $X,$Y size ${WIDTH}x$HEIGHT not centred on ${screen_w}x$screen_h"
  fi
  wait_exit 20
  check "exit code after the close timer" 124 "$exit_code"
  check "table" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"
  check "LastDate" "28. Sep 2005  08:00:01" "$(last_date)"
  local init begin end close
  init=$(trace_time init) begin=$(trace_time import-begin) end=$(trace_time import-end)
  close=$(trace_time close)
  if [[ -n "$init" && -n "$begin" && -n "$end" && -n "$close" ]]; then
    local wait1=$((begin - init)) wait2=$((close - end))
    ((wait1 >= 900 && wait1 <= 2500)) && ok "import ${wait1} ms after initialisation" ||
      fail "import began ${wait1} ms after initialisation"
    ((wait2 >= 900 && wait2 <= 2500)) && ok "closed ${wait2} ms after the import" ||
      fail "closed ${wait2} ms after the import"
  else
    fail "trace incomplete: $(cat "$ZELBRUN_TRACE")"
  fi
  check "import ran on the configured log" "$work/sievra.log" \
    "$(awk '$2 == "import-begin" { print $3 }' "$ZELBRUN_TRACE")"
  reached_end=1
}

scenario_database_failure() {
  make_log
  write_settings "$work/sievra.log" "$work/missing.mdb"
  start /start
  local id
  if id=$(wait_window zelbrun); then
    ok "message box titled zelbrun"
    check "no dialog behind the box" 0 "$(visible_titled Zelbrun)"
    mkdir -p "$ZELBRUN_ARTIFACTS"
    import -window "$id" "$ZELBRUN_ARTIFACTS/zelbrun-database-failure.png" 2>/dev/null
    sleep 1
    wait_exit 1
    check "still waiting for OK" "still running" "$exit_code"
    press "$id" Return
  else
    fail "no message box"
  fi
  wait_exit 10
  check "exit code after a database failure" 255 "$exit_code"
  check "LastDate not written" "" "$(last_date)"
  [[ ! -e "$work/missing.mdb" ]] && ok "no database created" || fail "database was created"
  check "nothing imported" 0 "$(trace_count import-begin)"
  reached_end=1
}

scenario_interactive() {
  make_database "$work/statistics.mdb"; make_log
  write_settings "$work/sievra.log" "$work/statistics.mdb"
  start
  local id files
  id=$(wait_window Zelbrun) || { fail "no window Zelbrun"; return; }
  ok "window Zelbrun appears"

  # 1. Read Logfile ...: the file dialog selects the configured log; Return opens it.
  click_control "$id" 2
  if files=$(wait_window "Select a file"); then
    ok "file dialog appears"
    check "file dialog given the configured log's folder and name" "$work|sievra.log" \
      "$(awk '$2 == "filedialog" { print $3 }' "$ZELBRUN_TRACE" | tail -1)"
    sleep 2  # the file chooser selects the proposed file once its folder has loaded
    press "$files" Return
    for _ in $(seq 50); do [[ $(trace_count import-end) == 1 ]] && break; sleep 0.1; done
    check "imported the proposed file" "$work/sievra.log" \
      "$(awk '$2 == "import-end" { print $3 }' "$ZELBRUN_TRACE" | tail -1)"
  else
    fail "no file dialog"
  fi
  check "table after the first import" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"

  # 2. Another file typed by name: the mark of the first import (one second
  # past its last entry) passes over the earlier entry and the one dated at
  # that last entry, which the first import counted already.
  entry "27 Sep  105 23:00:00" "Earlier" >"$work/other.log"
  entry "28 Sep  105 08:00:00" "Viagra" >>"$work/other.log"
  entry "29 Sep  105 09:00:00" "Later" >>"$work/other.log"
  click_control "$id" 2
  if files=$(wait_window "Select a file"); then
    sleep 1
    press "$files" ctrl+l
    xdotool type --delay 20 "$work/other.log"
    sleep 0.5
    xdotool key Return
    for _ in $(seq 50); do [[ $(trace_count import-end) == 2 ]] && break; sleep 0.1; done
  else
    fail "no second file dialog"
  fi
  check "second import saw the first one's mark" "Later|1|29. Sep 2005 09:00:00 
Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"
  check "file dialog proposes the configured log again" "$work|sievra.log" \
    "$(awk '$2 == "filedialog" { print $3 }' "$ZELBRUN_TRACE" | tail -1)"

  # 3. Cancel imports nothing.
  click_control "$id" 2
  if files=$(wait_window "Select a file"); then
    sleep 1
    press "$files" Escape
    for _ in $(seq 30); do [[ $(trace_count filedialog-cancel) == 1 ]] && break; sleep 0.1; done
    check "cancelled" 1 "$(trace_count filedialog-cancel)"
  else
    fail "no third file dialog"
  fi
  check "no import after Cancel" 2 "$(trace_count import-begin)"
  check "settings keep the configured log" "SievraLogPath=$work/sievra.log" "$(grep '^SievraLogPath=' "$conf")"

  press "$id" Escape
  wait_exit 10
  check "exit code after Escape" 0 "$exit_code"
  check "LastDate after the imports" "29. Sep 2005  09:00:01" "$(last_date)"

  # Ending the dialog writes nothing: the imports saved their marks.
  local expected_mark=("29. Sep 2005  09:00:01" "29. Sep 2005  09:00:01" "29. Sep 2005  09:00:01")
  local n=0
  for way in Return Escape closebox; do
    start
    id=$(wait_window Zelbrun) || { fail "no window for $way"; continue; }
    sleep 0.5
    if [[ $way == closebox ]]; then "$ZELBRUN_CLOSE_WINDOW" "$id"; else press "$id" "$way"; fi
    wait_exit 10
    check "exit code after $way at the start" 0 "$exit_code"
    check "mark kept after $way" "${expected_mark[$n]}" "$(last_date)"
    check "nothing imported by $way" 0 "$(trace_count import-begin)"
    n=$((n + 1))
  done
  reached_end=1
}

# A scheduled run imports while the dialog is open; "Read Logfile ..." then
# starts from the mark that run saved, and closing the dialog writes no older
# mark back: nothing is counted twice, also by the next scheduled run.
scenario_scheduled_run_during_dialog() {
  make_database "$work/statistics.mdb"; make_log
  write_settings "$work/sievra.log" "$work/statistics.mdb"
  start
  local id files
  id=$(wait_window Zelbrun) || { fail "no window Zelbrun"; return; }
  ok "window Zelbrun appears"
  env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>"$work/scheduled.err"
  check "the scheduled run ends with 124" 124 "$?"
  local counted="Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 "
  check "table after the scheduled run" "$counted" "$(table "$work/statistics.mdb")"
  check "LastDate after the scheduled run" "28. Sep 2005  08:00:01" "$(last_date)"

  click_control "$id" 2
  if files=$(wait_window "Select a file"); then
    sleep 2  # the file chooser selects the proposed file once its folder has loaded
    press "$files" Return
    for _ in $(seq 50); do [[ $(trace_count import-end) == 1 ]] && break; sleep 0.1; done
    check "the dialog imported the configured log" "$work/sievra.log" \
      "$(awk '$2 == "import-end" { print $3 }' "$ZELBRUN_TRACE" | tail -1)"
  else
    fail "no file dialog"
  fi
  check "nothing counted twice by the dialog" "$counted" "$(table "$work/statistics.mdb")"
  press "$id" Escape
  wait_exit 10
  check "exit code after Escape" 0 "$exit_code"
  check "LastDate after Close" "28. Sep 2005  08:00:01" "$(last_date)"
  env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start 2>>"$work/scheduled.err"
  check "the next scheduled run ends with 124" 124 "$?"
  check "nothing counted twice by the next scheduled run" "$counted" \
    "$(table "$work/statistics.mdb")"
  check "no messages from the scheduled runs" "" "$(cat "$work/scheduled.err")"
  reached_end=1
}

scenario_timers_during_file_dialog() {
  make_database "$work/statistics.mdb"; make_log
  local id files opened began attempt
  # The file dialog must open before the import timer fires (1 s after the
  # start); on a loaded machine the click can come too late, and then the
  # run is started again (at most three times) before that counts as a failure.
  for attempt in 1 2 3; do
    write_settings "$work/sievra.log" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
    make_database "$work/statistics.mdb"
    start /start
    id=$(wait_window Zelbrun) || { fail "no window Zelbrun"; return; }
    for _ in $(seq 20); do grep -q " control 2 " "$ZELBRUN_TRACE" 2>/dev/null && break; sleep 0.05; done
    click_control "$id" 2
    files=$(wait_window "Select a file" 5) || { fail "no file dialog"; return; }
    opened=$(trace_time filedialog)
    began=$(trace_time import-begin)
    [[ -z "$began" || "$opened" -lt "$began" ]] && break
    echo "attempt $attempt: the import timer fired before the file dialog opened; again"
    kill_program
    sleep 0.5
  done
  sleep 3.5
  began=$(trace_time import-begin)
  [[ -n "$opened" && -n "$began" ]] && ((opened < began)) &&
    ok "timed import began while the file dialog was open" ||
    fail "file dialog opened at [$opened], import began at [$began]"
  check "timed import ran to its end" 1 "$(trace_count import-end)"
  check "close timer fired while the file dialog was open" 1 "$(trace_count close-deferred)"
  check "dialog not ended yet" 0 "$(trace_count close)"
  wait_exit 0
  check "the run waits for the file dialog" "still running" "$exit_code"
  press "$files" Escape
  wait_exit 5
  check "exit code once the file dialog has closed" 124 "$exit_code"
  check "ended right after the file dialog" 1 "$(trace_count close)"
  check "table" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"
  check "LastDate" "28. Sep 2005  08:00:01" "$(last_date)"
  reached_end=1
}

scenario_read_error() {
  make_database "$work/statistics.mdb"
  # Reading /proc/self/mem from its start fails with an I/O error.
  write_settings "/proc/self/mem" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
  start /start
  local id box
  id=$(wait_window Zelbrun) || { fail "no window Zelbrun"; return; }
  if box=$(wait_window zelbrun 10); then
    ok "message box appears"
    check "read error reported for the full path" "/proc/self/mem" \
      "$(awk '$2 == "import-error" { print $3 }' "$ZELBRUN_TRACE")"
    mkdir -p "$ZELBRUN_ARTIFACTS"
    import -window "$box" "$ZELBRUN_ARTIFACTS/zelbrun-read-error.png" 2>/dev/null
    press "$box" Return
  else
    fail "no message box"
  fi
  sleep 3
  wait_exit 1
  check "dialog stays open after the message" "still running" "$exit_code"
  check "close timer never armed" 0 "$(trace_count close-timer)"
  check "dialog still shown" 1 "$(visible_titled Zelbrun)"
  press "$id" Escape
  wait_exit 10
  check "exit code when the user closes it" 0 "$exit_code"
  check "mark kept: nothing was counted" "27. Sep 2005  20:00:00" "$(last_date)"
  reached_end=1
}

# The help window is modal: F1 opens it; Escape (as its "Close" button) or
# its close box closes it.
open_help() {  # open_help DIALOG: presses F1 and prints the help window's id
  press "$1" F1
  wait_window Help 15
}
close_window() {  # close_window WAY WINDOW; WAY is a key, "closebox" or "Close" (the button)
  case $1 in
    closebox) "$ZELBRUN_CLOSE_WINDOW" "$2" ;;
    Close) click_control "$2" 1 ;;
    *) press "$2" "$1" ;;
  esac
}

scenario_help() {
  make_database "$work/statistics.mdb"; make_log
  write_settings "$work/sievra.log" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
  # How the help window is closed, how the dialog is closed afterwards, and
  # how often F1 is pressed (the book is loaded once and shown again).
  local rows=("Escape Escape 1" "Escape closebox 1" "Escape Close 1" "closebox Escape 1"
              "Escape Escape 2" "closebox Close 2")
  local row way_help way_main times id help n=0 i
  for row in "${rows[@]}"; do
    read -r way_help way_main times <<<"$row"
    local name="help closed by $way_help (F1 x$times), dialog by $way_main"
    start
    id=$(wait_window Zelbrun) || { fail "$name: no window Zelbrun"; kill_program; continue; }
    sleep 0.5
    for ((i = 0; i < times; i++)); do
      help=$(open_help "$id") || { fail "$name: no help window"; break; }
      if ((n == 0 && i == 0)); then
        mkdir -p "$ZELBRUN_ARTIFACTS"
        import -window "$help" "$ZELBRUN_ARTIFACTS/zelbrun-help.png" 2>/dev/null
      fi
      close_window "$way_help" "$help"
      for _ in $(seq 30); do [[ $(visible_titled Help) == 0 ]] && break; sleep 0.1; done
      check "$name: help window gone" 0 "$(visible_titled Help)"
    done
    check "$name: help asked $times time(s) for context 0x20066 in the installed book" \
      "$times 131174 $share/zelbrun/zelbrun.htb" \
      "$(trace_count help) $(awk '$2 == "help" { print $3, $4; exit }' "$ZELBRUN_TRACE")"
    if ((n == 0)); then
      press "$id" shift+F1
      sleep 0.5
      check "Shift+F1 asks for nothing" 1 "$(trace_count help)"
    fi
    wait_exit 0
    check "$name: dialog still open after the help" "still running" "$exit_code"
    close_window "$way_main" "$id"
    wait_exit 10
    check "$name: exit code" 0 "$exit_code"
    n=$((n + 1))
    check "$name: mark kept" "27. Sep 2005  20:00:00" "$(last_date)"
  done
  reached_end=1
}

# The unattended run's close timer fires while the help window is open: the
# run ends (124) once the help window has been closed, with its import
# counted and the mark saved. The dialog's close box does nothing meanwhile:
# the modal help window has the input.
scenario_help_during_unattended_run() {
  local row way main_closebox id help
  for row in "Escape no" "closebox yes"; do
    read -r way main_closebox <<<"$row"
    make_database "$work/statistics.mdb"; make_log
    write_settings "$work/sievra.log" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
    start /start
    id=$(wait_window Zelbrun) || { fail "$way: no window Zelbrun"; kill_program; continue; }
    for _ in $(seq 20); do grep -q " control 5 " "$ZELBRUN_TRACE" 2>/dev/null && break; sleep 0.05; done
    help=$(open_help "$id") || { fail "$way: no help window"; kill_program; continue; }
    for _ in $(seq 60); do [[ $(trace_count close-deferred) == 1 ]] && break; sleep 0.1; done
    check "$way: close timer fired while the help window was open" 1 "$(trace_count close-deferred)"
    check "$way: timed import ran to its end" 1 "$(trace_count import-end)"
    if [[ $main_closebox == yes ]]; then
      "$ZELBRUN_CLOSE_WINDOW" "$id"
      sleep 1
    fi
    check "$way: help window still shown" 1 "$(visible_titled Help)"
    wait_exit 0
    check "$way: the run waits for the help window" "still running" "$exit_code"
    close_window "$way" "$help"
    wait_exit 10
    check "$way: exit code once the help window has closed" 124 "$exit_code"
    check "$way: ended by the close timer" 1 "$(trace_count close)"
    check "$way: table" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"
    check "$way: LastDate" "28. Sep 2005  08:00:01" "$(last_date)"
  done
  reached_end=1
}

scenario_no_display() {
  make_database "$work/statistics.mdb"; make_log
  write_settings "$work/sievra.log" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
  local rc
  env -u DISPLAY -u WAYLAND_DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code of the run without a display" 124 "$?"
  check "no messages" "" "$(cat "$work/stderr" "$work/stdout")"
  check "table" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"
  check "LastDate" "28. Sep 2005  08:00:01" "$(last_date)"
  local begin end
  begin=$(trace_time init 2>/dev/null)
  check "no window, no dialog initialisation" "" "$begin"

  write_settings "/proc/self/mem" "$work/statistics.mdb" "28. Sep 2005  08:00:01"
  env -u DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code after a read error" 1 "$?"
  check "read error and its reason on standard error" \
    "zelbrun: An unknown error occurred while accessing /proc/self/mem.
zelbrun: Input/output error" "$(cat "$work/stderr")"
  check "mark kept after the read error" "28. Sep 2005  08:00:01" "$(last_date)"

  write_settings "$work/rotated.log" "$work/statistics.mdb" "28. Sep 2005  08:00:02"
  env -u DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code for a missing log" 124 "$?"
  check "missing log named on standard error" \
    "zelbrun: cannot open the log $work/rotated.log: No such file or directory" "$(cat "$work/stderr")"

  write_settings "$work/sievra.log" "$work/missing.mdb"
  env -u DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code for a missing database" 255 "$?"
  # Then how to make the database, with the table script of this install.
  check "database message, the engine's reason and how to make the database" \
    "zelbrun: Cannot open statistics database '$work/missing.mdb'.
Program will abort
zelbrun: unable to open database file
zelbrun: create the database with: sqlite3 $work/missing.mdb < $ZELBRUN_PREFIX/share/zelbrun/hitbook.sql (man zelbrun)" "$(cat "$work/stderr")"
  check "LastDate not written" "" "$(last_date)"
  # An Access file where the database should be: the reason says what it is.
  { printf '\0\1\0\0Standard Jet DB\0\1\0\0'; head -c 4096 /dev/zero; } >"$work/access.mdb"
  write_settings "$work/sievra.log" "$work/access.mdb"
  env -u DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code for an Access file" 255 "$?"
  check "database message and the reason naming Access" \
    "zelbrun: Cannot open statistics database '$work/access.mdb'.
Program will abort
zelbrun: file is not a database; it is a Microsoft Access database, which Zelbrun does not read \
(the README's section \"Coming from an Access statistics file\" shows how to carry its counts over)" \
    "$(cat "$work/stderr")"
  # --help and --version alone answer without a display, and exit 0.
  env -u DISPLAY "$zelbrun" --help >"$work/stdout" 2>"$work/stderr"
  check "--help without a display" "0 Usage: zelbrun " "$? $(head -c 15 "$work/stdout")"
  env -u DISPLAY "$zelbrun" --version >"$work/stdout" 2>"$work/stderr"
  check "--version without a display" "0 zelbrun (Zelbrun) 1.0.0.1" "$? $(cat "$work/stdout")"

  sqlite3 "$work/other.mdb" "CREATE TABLE Other (x)"
  write_settings "$work/sievra.log" "$work/other.mdb" "27. Sep 2005  20:00:00"
  env -u DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code for a missing table" 255 "$?"
  check "missing table named on standard error" \
    "zelbrun: Error while updating database, program will crash now.
zelbrun: no such table: Hitbook" "$(cat "$work/stderr")"
  check "LastDate not moved" "27. Sep 2005  20:00:00" "$(last_date)"

  # Settings in a read-only folder (as under ProtectHome=read-only), run as
  # the user nobody: the import is not counted and the run ends with 3.
  make_database "$work/statistics.mdb"
  write_settings "$work/sievra.log" "$work/statistics.mdb" "27. Sep 2005  20:00:00"
  chmod 755 "$work" "$XDG_CONFIG_HOME" "$HOME" "$(dirname "$HOME")"
  chmod 777 "$work"
  chmod 666 "$work/statistics.mdb"
  chmod 644 "$conf" "$work/sievra.log"
  chmod 555 "$(dirname "$conf")"
  env -u DISPLAY setpriv --reuid=65534 --regid=65534 --clear-groups \
    env XDG_CONFIG_HOME="$XDG_CONFIG_HOME" "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "exit code when the mark cannot be saved" 3 "$?"
  check "the settings file and the reason on standard error" \
    "zelbrun: Cannot save the processing mark in '$conf': Permission denied.
Nothing of this import was counted." "$(cat "$work/stderr")"
  check "nothing counted" "" "$(table "$work/statistics.mdb")"
  check "LastDate kept" "27. Sep 2005  20:00:00" "$(last_date)"
  chmod 755 "$(dirname "$conf")"

  env -u DISPLAY "$zelbrun" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  ((rc != 0)) && ok "non-zero exit code without /start ($rc)" || fail "exit code 0 without /start"
  grep -q "needs a display" "$work/stderr" && ok "says that it needs a display" ||
    fail "message: $(cat "$work/stderr")"
  reached_end=1
}

# The README's commands load a CSV export of an Access Hitbook (the shape
# mdb-export writes: a header line, text fields in double quotes, quotes
# doubled) into a new SQLite table; the next import counts on from there.
scenario_access_migration() {
  local readme="$ZELBRUN_SOURCE_DIR/README.md"
  sed -n '/^<!-- access-import -->$/,/^<!-- \/access-import -->$/p' "$readme" | grep -v '^<!--' |
    sed 's/^ *//; s|/usr/share/zelbrun/|'"$share"'/zelbrun/|' >"$work/load.sh"
  check "README's load commands found" 2 "$(grep -c '^sqlite3 ' "$work/load.sh")"
  printf '%s\n' 'Regel,Count,MRU' \
    '"Viagra",2147483000,"28. Sep 2005 08:00:00 "' \
    '"Subject °Cheap°, now",12,"27. Sep 2005 20:52:30 "' \
    '"He said ""hi""",3,"01. Jan 2005 00:00:00 "' >"$work/hitbook.csv"
  (cd "$work" && bash -e load.sh) >"$work/stdout" 2>"$work/stderr"
  check "load exit code" "0" "$?"
  check "rows as exported" "He said \"hi\"|3|01. Jan 2005 00:00:00 
Subject °Cheap°, now|12|27. Sep 2005 20:52:30 
Viagra|2147483000|28. Sep 2005 08:00:00 " "$(table "$work/statistics.mdb")"
  check "counts stored as numbers" "integer integer integer" \
    "$(sqlite3 "$work/statistics.mdb" "SELECT group_concat(typeof(Count), ' ') FROM Hitbook")"
  { entry "29 Sep  105 09:00:00" 'Subject "Cheap", now'
    entry "29 Sep  105 09:00:05" "Viagra"; } >"$work/sievra.log"
  write_settings "$work/sievra.log" "$work/statistics.mdb" "29. Sep 2005  00:00:00"
  env -u DISPLAY "$zelbrun" /start >"$work/stdout" 2>"$work/stderr"
  check "import into the loaded table" 124 "$?"
  check "counts go on from the old ones" "He said \"hi\"|3|01. Jan 2005 00:00:00 
Subject °Cheap°, now|13|29. Sep 2005 09:00:00 
Viagra|2147483001|29. Sep 2005 09:00:05 " "$(table "$work/statistics.mdb")"
  reached_end=1
}

scenario_command_line() {
  make_database "$work/statistics.mdb"; make_log
  write_settings "$work/sievra.log" "$work/statistics.mdb"
  # "/start" in quotes reaches the program without them.
  start "/start" "--other" "/Start"
  wait_exit 20
  check '"/start" followed by other arguments is unattended' 124 "$exit_code"
  local id
  for args in "/Start" "start" "-start" "x /start"; do
    # shellcheck disable=SC2086
    start $args
    id=$(wait_window Zelbrun) || { fail "no window for [$args]"; continue; }
    sleep 2.5
    wait_exit 0
    check "[$args] is interactive: still open" "still running" "$exit_code"
    check "[$args] no timer import" 0 "$(trace_count import-begin)"
    check "[$args] initialised interactive" "interactive" "$(awk '$2 == "init" { print $3 }' "$ZELBRUN_TRACE")"
    press "$id" Escape
    wait_exit 10
    check "[$args] exit code" 0 "$exit_code"
  done
  reached_end=1
}

scenario_screenshot() {
  make_database "$work/statistics.mdb"
  write_settings "$work/sievra.log" "$work/statistics.mdb"
  start
  local id
  id=$(wait_window Zelbrun) || { fail "no window Zelbrun"; return; }
  sleep 1
  mkdir -p "$ZELBRUN_ARTIFACTS"
  local shot="$ZELBRUN_ARTIFACTS/zelbrun-dialog.png"
  rm -f "$shot"
  import -window "$id" "$shot"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  check "screenshot of the whole dialog" "${WIDTH}x$HEIGHT" "$(identify -format '%wx%h' "$shot")"
  # The icon is drawn at its place: the blue bar of the picture at (26, 12).
  local x y
  read -r _ _ _ x y _ < <(awk '$2 == "control" && $3 == 3' "$ZELBRUN_TRACE")
  check "icon drawn at its rectangle" "#2F7FD8" \
    "$(convert "$shot" -crop "1x1+$((x + 26))+$((y + 12))" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)"
  # Every control lies inside the dialog's client area.
  while read -r _ _ n cx cy cw ch; do
    ((cx >= 0 && cy >= 0 && cx + cw <= WIDTH && cy + ch <= HEIGHT)) &&
      ok "control $n inside the dialog" || fail "control $n at $cx,$cy ${cw}x$ch outside ${WIDTH}x$HEIGHT"
  done < <(awk '$2 == "control"' "$ZELBRUN_TRACE")
  echo "screenshot: $shot"
  press "$id" Escape
  wait_exit 10
  check "exit code" 0 "$exit_code"
  reached_end=1
}

reached_end=0
"scenario_$scenario"
# A shell error inside a scenario ends it early: that counts as a failure.
[[ $reached_end == 1 ]] || fail "scenario $scenario ended early"
if ((failures)); then
  echo "== $scenario: $failures failure(s)"
  echo "-- trace:"; cat "$ZELBRUN_TRACE" 2>/dev/null
  echo "-- stderr:"; cat "$work/stderr" 2>/dev/null
  exit 1
fi
echo "== $scenario: all passed"
