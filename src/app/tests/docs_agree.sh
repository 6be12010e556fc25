#!/usr/bin/env bash
# The facts that the README, the manual page, the help book, the usage text
# and the shipped systemd units all state must agree: the exit codes, the
# installed paths, the cron line and the systemd command.
#   docs_agree.sh SOURCE-DIR ZELBRUN-BINARY
set -uo pipefail
src=$1 zelbrun=$2
# shellcheck source=src/app/tests/checks.sh
source "$(dirname "$0")/checks.sh"

readme=$(cat "$src/README.md")
man=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$src/res/zelbrun.1" 2>/dev/null)
help=$(cat "$src/res/help/"*.html | sed 's/<[^>]*>//g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g')
usage=$("$zelbrun" --help)
declare -A docs=([README]="$readme" [manual]="$man" [help book]="$help")

# Every exit code, with its first words, in each; the usage lists them all.
codes=(124 0 255 3 1 2)
readme_codes=$(grep -oE '^\| [0-9]+ \|' "$src/README.md" | tr -dc '0-9\n' | tr '\n' ' ')
[[ "$readme_codes" == "124 0 255 3 1 2 "* ]] && ok "README's exit-code table: ${codes[*]}" ||
  fail "README's exit-code table lists [$readme_codes]"
help_codes=$(grep -oE '<tr><td>[0-9]+</td>' "$src/res/help/unattended.html" | tr -dc '0-9\n' | tr '\n' ' ')
[[ "$help_codes" == "124 0 255 3 1 2 " ]] && ok "help book's exit codes: ${codes[*]}" ||
  fail "help book lists exit codes [$help_codes]"
man_codes=$(printf '%s\n' "$man" | sed -n '/^EXIT STATUS/,/^FILES/p' | grep -oE '^       [0-9]+( |$)' | tr -dc '0-9\n' | tr '\n' ' ')
[[ "$man_codes" == "124 0 255 3 1 2 " ]] && ok "manual's exit codes: ${codes[*]}" ||
  fail "manual lists exit codes [$man_codes]"
usage_codes=$(printf '%s\n' "$usage" | grep -oE '^ +[0-9]+  ' | tr -dc '0-9\n' | tr '\n' ' ')
[[ "$usage_codes" == "124 0 255 3 1 2 " ]] && ok "usage's exit codes: ${codes[*]}" ||
  fail "usage lists exit codes [$usage_codes]"
# What exit code 3 means after a commit whose final rename failed.
for name in "${!docs[@]}"; do
  tr '\n' ' ' <<<"${docs[$name]}" | tr -s ' ' | grep -qF "the hits are counted" &&
    ok "$name: exit code 3 after the commit counts the hits" || fail "$name: exit code 3 row"
done

# Shared facts, word for word in each.
facts=(
  '0 * * * * /usr/bin/zelbrun /start; [ $? -eq 124 ] || echo "zelbrun failed"'
  'systemctl --user enable --now zelbrun.timer'
  '/usr/share/zelbrun/hitbook.sql'
  'hitbook-postgresql.sql'
  '/usr/lib/systemd/user/zelbrun.service'
  'zelbrun.timer'
  'loginctl enable-linger'
  '~/.config/Zelbrun/zelbrun.conf'
  'zelbrun-report'
  '/usr/local/bin/zelbrun'
)
for fact in "${facts[@]}"; do
  for name in "${!docs[@]}"; do
    grep -qF -- "$fact" <<<"${docs[$name]}" && ok "$name: $fact" || fail "$name lacks: $fact"
  done
done
grep -qF -- "sqlite3 -box" <<<"$help" && fail "help book still sends the user to sqlite3 -box" ||
  ok "help book shows the counts with zelbrun-report"
grep -q '/usr/local/bin/zelbrun /start$' <<<"$help" && fail "help book's cron line names /usr/local" || true

# The shipped units say what the documents say.
unit="$src/res/systemd/zelbrun.service" timer="$src/res/systemd/zelbrun.timer"
[[ "$(grep '^ExecStart=' "$unit")" == "ExecStart=@ZELBRUN_BINDIR@/zelbrun /start" ]] &&
  ok "the service runs <bindir>/zelbrun /start" || fail "ExecStart: $(grep '^ExecStart=' "$unit")"
grep -qx 'SuccessExitStatus=124' "$unit" && ok "the service: 124 is success" || fail "SuccessExitStatus"
grep -qx 'UnsetEnvironment=DISPLAY WAYLAND_DISPLAY' "$unit" && ok "the service has no display" ||
  fail "UnsetEnvironment"
grep -qx 'OnCalendar=\*:0/15' "$timer" && grep -qx 'Persistent=true' "$timer" &&
  grep -qF "every 15 minutes" <<<"$readme" && grep -qF "every 15" <<<"$man" && grep -qF "every 15 minutes" <<<"$help" &&
  ok "every 15 minutes, in the timer and the documents" || fail "the timer's interval"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all document checks passed"
