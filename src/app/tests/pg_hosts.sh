#!/usr/bin/env bash
# Two hosts, one PostgreSQL server, set up as the README shows: a role with a
# password, the database and the table made from the installed script, a
# ~/.pgpass and one settings line on each host. Both hosts run the installed
# `zelbrun /start` (without a display) at the same time, round after round,
# each on a log that grows; after each round the table must hold exactly the
# sum of both logs, one row per rule. A host with a wrong password fails
# cleanly and never shows it.
# Environment: ZELBRUN_PREFIX (the test install), ZELBRUN_PG_DIR (the test
# server's folder and socket, scripts/pg-test-cluster.sh).
set -uo pipefail
zelbrun="$ZELBRUN_PREFIX/bin/zelbrun"
share="$ZELBRUN_PREFIX/share"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-pg-hosts.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=src/app/tests/checks.sh
source "$(dirname "$0")/checks.sh"

as_postgres() { psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$ZELBRUN_PG_DIR" -U postgres "$@"; }
password='Secret-4-Hosts'

# The server side.
as_postgres -d postgres -c "DROP DATABASE IF EXISTS spamstats WITH (FORCE)" \
  -c "DROP ROLE IF EXISTS zelbrun" -c "CREATE ROLE zelbrun LOGIN PASSWORD '$password'" || exit 1
createdb -h "$ZELBRUN_PG_DIR" -U postgres -E UTF8 -T template0 spamstats || exit 1
as_postgres -d spamstats -f "$share/zelbrun/hitbook-postgresql.sql" || exit 1
as_postgres -d spamstats -c "GRANT SELECT, INSERT, UPDATE ON Hitbook TO zelbrun" || exit 1

# Each host: its ~/.pgpass, its settings file with its log and the server's
# URI (the socket folder percent-encoded as the host).
uri="postgresql://zelbrun@${ZELBRUN_PG_DIR//\//%2F}/spamstats"
make_host() {  # make_host NAME PASSWORD
  local home="$work/$1"
  mkdir -p "$home/.config/Zelbrun"
  printf '*:*:spamstats:zelbrun:%s\n' "$2" >"$home/.pgpass"
  chmod 600 "$home/.pgpass"
  printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$home/sievra.log" "$uri" \
    >"$home/.config/Zelbrun/zelbrun.conf"
  : >"$home/sievra.log"
}
run_host() {  # run_host NAME: zelbrun /start as that host, without a display
  env -i HOME="$work/$1" PATH="$PATH" LANG=C.UTF-8 "$zelbrun" /start \
    2>"$work/$1.err"
}
# add_entries NAME ROUND: 120 entries of round ROUND, dated after all before;
# rules "shared N" on both hosts and "only NAME N" on one.
add_entries() {
  local i
  for ((i = 0; i < 120; i++)); do
    printf '27 Sep  105 %02d:%02d:%02d --- New match for message %d\n' \
      "$((10 + $2))" "$((i / 60))" "$((i % 60))" "$i"
    if ((i % 3 == 0)); then
      printf '   Rule valid: [[Spam-Rules][only %s %d]]\n' "$1" "$((i % 7))"
    else
      printf '   Rule valid: [[Spam-Rules][shared "%d"]]\n' "$((i % 11))"
    fi
  done >>"$work/$1/sievra.log"
}
# What the table must hold: the rules of both logs and their numbers of hits,
# quotes as the degree sign.
expected_table() {
  cat "$work/a/sievra.log" "$work/b/sievra.log" |
    sed -n 's/^   Rule valid: \[\[Spam-Rules\]\[\(.*\)\]\]$/\1/p' | sed 's/"/°/g' |
    LC_ALL=C sort | uniq -c | awk '{ n = $1; sub(/^ *[0-9]+ /, ""); print $0 "|" n }'
}
actual_table() {
  as_postgres -d spamstats -F '|' -c "SELECT Regel, Count FROM Hitbook ORDER BY Regel COLLATE \"C\""
}

make_host a "$password"
make_host b "$password"
for round in 1 2 3; do
  add_entries a "$round"
  add_entries b "$round"
  run_host a &
  pid_a=$!
  run_host b &
  pid_b=$!
  wait "$pid_a"
  code_a=$?
  wait "$pid_b"
  code_b=$?
  check "round $round: both hosts end with 124" "124 124" "$code_a $code_b"
  check "round $round: nothing on standard error" "" "$(cat "$work/a.err" "$work/b.err")"
  check "round $round: the table is the sum of both logs" "$(expected_table)" "$(actual_table)"
  check "round $round: 25 rules" "25" "$(actual_table | wc -l)"
  check "round $round: one row per rule" \
    "$(as_postgres -d spamstats -c 'SELECT count(DISTINCT Regel) FROM Hitbook')" \
    "$(as_postgres -d spamstats -c 'SELECT count(*) FROM Hitbook')"
  check "round $round: entries counted" "$((round * 240))" \
    "$(as_postgres -d spamstats -c 'SELECT sum(Count) FROM Hitbook')"
done

# Run again with unchanged logs: nothing is counted twice.
run_host a
check "an unchanged log counts nothing" "720" \
  "$(as_postgres -d spamstats -c 'SELECT sum(Count) FROM Hitbook')"

# A host with a wrong password: the open fails, the URI is shown as it is
# (it holds no password), the server's reason follows, the password never.
make_host c 'Wrong-Secret'
add_entries c 1
run_host c
check "a wrong password ends with 255" "255" "$?"
check "the message names the database" \
  "zelbrun: Cannot open statistics database '$uri'." "$(sed -n 1p "$work/c.err")"
if grep -q 'password authentication failed' "$work/c.err"; then
  ok "the server's reason is given"
else
  fail "no reason: $(cat "$work/c.err")"
fi
if grep -q -e "$password" -e 'Wrong-Secret' "$work/c.err"; then
  fail "a password was shown: $(cat "$work/c.err")"
else
  ok "no password is shown"
fi
check "the failed host counted nothing" "720" \
  "$(as_postgres -d spamstats -c 'SELECT sum(Count) FROM Hitbook')"

as_postgres -d postgres -c "DROP DATABASE spamstats WITH (FORCE)" -c "DROP ROLE zelbrun"
echo "$failures failure(s)"
[[ $failures -eq 0 ]]
