#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests:
#   pg-test-cluster.sh start DIR   initdb into DIR/data, start a server that
#                                  listens only on a Unix socket in DIR
#   pg-test-cluster.sh restart DIR stop the server (fast: sessions are ended)
#                                  and start it again
#   pg-test-cluster.sh stop DIR    stop it (immediately) and remove DIR
# The server runs as nobody when started as root (initdb refuses root). Local
# connections as "postgres" need no password; every other role needs its
# password (scram-sha-256), so tests can try a wrong one.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)

as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}

stop() {
  if [[ -f "$dir/data/postmaster.pid" ]]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case $cmd in
  start)
    stop  # whatever an earlier run left
    mkdir -p "$dir"
    [[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$dir"
    chmod 700 "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      -A trust >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$dir/data/pg_hba.conf"
    [[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$dir/data/pg_hba.conf"
    if ! as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-k $dir -c listen_addresses= -c fsync=off" start >/dev/null; then
      cat "$dir/server.log" >&2
      exit 1
    fi
    ;;
  restart)
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 -m fast \
      -o "-k $dir -c listen_addresses= -c fsync=off" restart >/dev/null
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|restart|stop DIR" >&2; exit 2 ;;
esac
