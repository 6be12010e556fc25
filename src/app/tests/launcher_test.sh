#!/usr/bin/env bash
# zelbrun on its own, without the dialog program beside it or in any libexec
# folder: a display that may be there cannot be used, so the scheduled import
# runs without a window (and says why); without "/start" it exits 2.
#   launcher_test.sh ZELBRUN-BINARY RES-DIR
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-launcher.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=src/app/tests/checks.sh
source "$(dirname "$0")/checks.sh"

mkdir -p "$work/bin" "$work/config/Zelbrun"
cp "$1" "$work/bin/zelbrun"
sqlite3 "$work/statistics.mdb" <"$2/hitbook.sql"
printf '27 Sep  105 20:52:28 --- New match from sievra\n   Rule valid: [[Spam-Rules][Viagra]]\n' \
  >"$work/sievra.log"
printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$work/sievra.log" "$work/statistics.mdb" \
  >"$work/config/Zelbrun/zelbrun.conf"
run() { env -i PATH=/usr/bin:/bin HOME="$work" XDG_CONFIG_HOME="$work/config" "$@"; }

if [[ -e /usr/local/libexec/zelbrun-gui || -e /usr/libexec/zelbrun-gui ]]; then
  echo "a dialog program is installed; this test needs none"
  exit 77
fi
run DISPLAY=:97 "$work/bin/zelbrun" /start >"$work/stdout" 2>"$work/stderr"
check "exit code of the scheduled import" 124 "$?"
grep -q '^zelbrun: cannot start the dialog program .*zelbrun-gui: No such file or directory$' \
  "$work/stderr" && ok "says that the dialog program is missing" || fail "stderr: $(cat "$work/stderr")"
check "imported without a window" "Viagra|1" \
  "$(sqlite3 -separator '|' "$work/statistics.mdb" 'SELECT Regel, Count FROM Hitbook')"

run DISPLAY=:97 "$work/bin/zelbrun" >"$work/stdout" 2>"$work/stderr"
check "exit code without /start" 2 "$?"
# Without any display the program itself answers, as before.
run "$work/bin/zelbrun" >"$work/stdout" 2>"$work/stderr"
check "exit code without a display and /start" 2 "$?"
check "the message that a display is needed" \
  'zelbrun: this program needs a display (set DISPLAY or WAYLAND_DISPLAY); without one, run it as "zelbrun /start" for the unattended import.' \
  "$(cat "$work/stderr")"
((failures == 0)) && echo "all launcher checks passed"
exit $((failures > 0))
