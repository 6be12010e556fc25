#!/usr/bin/env bash
# Tests of the Debian package.
#   package_test.sh build BUILD-DIR
#     builds BUILD-DIR/zelbrun_<version>_<arch>.deb with cpack and checks it:
#     lintian without errors (everything it says is printed), the files under
#     /usr, the copyright, changelog, manual pages, desktop entry and metainfo.
#   package_test.sh install BUILD-DIR
#     installs that package with apt-get (root only; exit 77, "skipped",
#     otherwise), runs /usr/bin/zelbrun /start without a display against
#     files of its own and /usr/bin/zelbrun-report on what it counted,
#     removes the package and checks that none of its files is left. The package is removed again on any exit, and one left from an
#     earlier run is removed first.
set -uo pipefail
mode=$1 build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-package.XXXXXX")

# shellcheck source=src/app/tests/checks.sh
source "$(dirname "$0")/checks.sh"
finish() {
  ((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
  echo "all package checks passed"
  exit 0
}
the_deb() {  # the one package cpack wrote
  local debs=("$build"/zelbrun_*_*.deb)
  ((${#debs[@]} == 1)) && [[ -f "${debs[0]}" ]] || { echo "no single zelbrun_*.deb in $build: ${debs[*]}" >&2; return 1; }
  echo "${debs[0]}"
}

test_build() {
  trap 'rm -rf "$work"' EXIT
  rm -f "$build"/zelbrun_*.deb
  (cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; finish; }
  local deb version arch
  deb=$(the_deb) || { fail "package"; finish; }
  version=$(dpkg-deb -f "$deb" Version) arch=$(dpkg-deb -f "$deb" Architecture)
  check "file name" "zelbrun_${version}_$arch.deb" "$(basename "$deb")"
  check "version is the project's" "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" "$version"
  check "architecture is the machine's" "$(dpkg --print-architecture)" "$arch"
  # Dependencies from dpkg-shlibdeps: the libraries the program links.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libsqlite3-0 libwxgtk3.2-1 libwxbase3.2-1; do
    [[ ",$depends" == *", $lib ("* || ",$depends" == *",$lib ("* ]] &&
      ok "depends on $lib with a version" || fail "no versioned $lib in [$depends]"
  done

  # libpq is loaded only for a PostgreSQL database, so dpkg-shlibdeps cannot see it.
  [[ ", $depends," == *", libpq5,"* ]] && ok "depends on libpq5" || fail "no libpq5 in [$depends]"
  check "suggests the sqlite3 shell" "sqlite3" "$(dpkg-deb -f "$deb" Suggests)"

  echo "== lintian"
  lintian --info --display-info --pedantic --fail-on error "$deb" >"$work/lintian" 2>&1
  local lintian_status=$?
  grep -v 'running with root privileges' "$work/lintian"
  check "lintian finds no error" 0 "$lintian_status"
  check "no error tag" 0 "$(grep -c '^E:' "$work/lintian")"

  mkdir "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  local root="$work/root"
  check "every file under /usr" "usr" "$(ls "$root")"
  local expected=(
    usr/bin/zelbrun
    usr/bin/zelbrun-report
    usr/lib/systemd/user/zelbrun-prometheus.service
    usr/lib/systemd/user/zelbrun.service
    usr/lib/systemd/user/zelbrun.timer
    usr/libexec/zelbrun-gui
    usr/share/applications/zelbrun.desktop
    usr/share/doc/zelbrun/changelog.gz
    usr/share/doc/zelbrun/copyright
    usr/share/icons/hicolor/128x128/apps/zelbrun.png
    usr/share/icons/hicolor/16x16/apps/zelbrun.png
    usr/share/icons/hicolor/256x256/apps/zelbrun.png
    usr/share/icons/hicolor/32x32/apps/zelbrun.png
    usr/share/icons/hicolor/48x48/apps/zelbrun.png
    usr/share/icons/hicolor/scalable/apps/zelbrun.svg
    usr/share/man/man1/zelbrun-report.1.gz
    usr/share/man/man1/zelbrun.1.gz
    usr/share/metainfo/io.github.zelbrun.zelbrun.metainfo.xml
    usr/share/zelbrun/hitbook-day-postgresql.sql
    usr/share/zelbrun/hitbook-day.sql
    usr/share/zelbrun/hitbook-postgresql.sql
    usr/share/zelbrun/hitbook.sql
    usr/share/zelbrun/zelbrun.htb
  )
  check "the package's files" "$(printf '%s\n' "${expected[@]}")" "$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"

  local copyright="$root/usr/share/doc/zelbrun/copyright"
  check "copyright in the machine-readable format" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -1 "$copyright")"
  grep -q '^License: Expat$' "$copyright" && grep -q '^ THE SOFTWARE IS PROVIDED "AS IS"' "$copyright" &&
    ok "copyright holds the MIT licence" || fail "copyright without the licence text"
  check "changelog names this version" "$version" \
    "$(zcat "$root/usr/share/doc/zelbrun/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
  # Compressed without a file name or time stamp inside (reproducible).
  check "manual page compressed with gzip -n" "0" \
    "$(od -An -tu4 -j4 -N4 "$root/usr/share/man/man1/zelbrun.1.gz" | tr -d ' ')"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/zelbrun.1.gz" \
    >"$work/man.txt" 2>"$work/man.warnings"
  check "manual page without groff warnings" "" "$(cat "$work/man.warnings")"
  local section
  for section in NAME SYNOPSIS DESCRIPTION SETTINGS "EXIT STATUS" FILES EXAMPLES "YOUR DATA"; do
    grep -qx "$section" "$work/man.txt" && ok "manual page section $section" || fail "manual page lacks $section"
  done
  for text in "zelbrun /start" "zelbrun.conf" "124" "systemctl --user enable --now zelbrun.timer" \
    "0 * * * * /usr/bin/zelbrun /start" "hitbook-postgresql.sql" "postgresql://" "--help"; do
    grep -qF -- "$text" "$work/man.txt" && ok "manual page mentions $text" || fail "manual page lacks $text"
  done
  check "report's manual page compressed with gzip -n" "0" \
    "$(od -An -tu4 -j4 -N4 "$root/usr/share/man/man1/zelbrun-report.1.gz" | tr -d ' ')"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/zelbrun-report.1.gz" \
    >"$work/man-report.txt" 2>"$work/man-report.warnings"
  check "report's manual page without groff warnings" "" "$(cat "$work/man-report.warnings")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$work/man-report.txt" && ok "report's manual page section $section" ||
      fail "report's manual page lacks $section"
  done
  for text in "--stale DAYS" "--format html -o rules.html" "zelbrun.conf"; do
    grep -qF -- "$text" "$work/man-report.txt" && ok "report's manual page mentions $text" ||
      fail "report's manual page lacks $text"
  done
  local units="$root/usr/lib/systemd/user"
  check "the service runs the packaged program" "ExecStart=/usr/bin/zelbrun /start" \
    "$(grep '^ExecStart=' "$units/zelbrun.service")"
  check "the service never has a display" "UnsetEnvironment=DISPLAY WAYLAND_DISPLAY" \
    "$(grep '^UnsetEnvironment=' "$units/zelbrun.service")"
  check "124 is success" "SuccessExitStatus=124" "$(grep '^SuccessExitStatus=' "$units/zelbrun.service")"
  check "the counts for Prometheus after each import" \
    "After=zelbrun.service
ExecStart=/usr/bin/zelbrun-report --format prometheus -o \${ZELBRUN_PROM_FILE}
WantedBy=zelbrun.service" \
    "$(grep -E '^(ExecStart|After|WantedBy)=' "$units/zelbrun-prometheus.service" | LC_ALL=C sort)"
  check "every 15 minutes, runs missed while off come later" "OnCalendar=*:0/15
Persistent=true" "$(grep -E '^(OnCalendar|Persistent)=' "$units/zelbrun.timer")"
  check "desktop entry valid, no hint" "" \
    "$(desktop-file-validate "$root/usr/share/applications/zelbrun.desktop" 2>&1)"
  appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.zelbrun.zelbrun.metainfo.xml" \
    >"$work/appstream" 2>&1 && ok "metainfo valid" || { cat "$work/appstream"; fail "metainfo invalid"; }
  # The screenshot the metainfo names is the one in the repository.
  local shot
  shot=$(sed -n 's|.*<image>https://raw.githubusercontent.com/[^/]*/[^/]*/[^/]*/\(.*\)</image>.*|\1|p' \
    "$root/usr/share/metainfo/io.github.zelbrun.zelbrun.metainfo.xml")
  [[ -n "$shot" && -f "$(dirname "$0")/../../../$shot" ]] && ok "screenshot $shot in the repository" ||
    fail "metainfo screenshot [$shot] not in the repository"
  finish
}

installed_state() { dpkg-query -W -f='${db:Status-Abbrev}' zelbrun 2>/dev/null | tr -d ' '; }
purge() {  # removes the package in whatever state an earlier run left it
  [[ -n "$(installed_state)" && "$(installed_state)" != "un" ]] || return 0
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zelbrun >/dev/null 2>&1 || dpkg --purge zelbrun >/dev/null
}

test_install() {
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    echo "skipped: installing the package needs root and apt-get"
    exit 77
  fi
  local deb
  deb=$(the_deb) || { fail "package"; finish; }
  trap 'purge; rm -rf "$work"' EXIT
  purge
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 &&
    ok "apt-get install $(basename "$deb")" || { cat "$work/apt.log"; fail "apt-get install"; finish; }
  check "package state" "ii" "$(installed_state)"
  dpkg -L zelbrun >"$work/files"
  check "program in /usr/bin" "/usr/bin/zelbrun" "$(grep -x /usr/bin/zelbrun "$work/files")"
  check "report in /usr/bin" "/usr/bin/zelbrun-report" "$(grep -x /usr/bin/zelbrun-report "$work/files")"

  # An unattended run without a display, with settings, log and database of
  # its own in a home folder of its own.
  local home="$work/home"
  mkdir -p "$home/.config/Zelbrun"
  sqlite3 "$home/statistics.mdb" </usr/share/zelbrun/hitbook.sql
  entry() { printf '%s --- New match from sievra\n   Rule valid: [[Spam-Rules][%s]]\n' "$1" "$2"; }
  {
    entry "27 Sep  105 20:52:28" "Viagra"
    entry "27 Sep  105 20:52:30" "Lottery"
    entry "28 Sep  105 08:00:00" "Viagra"
  } >"$home/sievra.log"
  printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$home/sievra.log" "$home/statistics.mdb" \
    >"$home/.config/Zelbrun/zelbrun.conf"
  local status=0
  (cd "$home" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u ZELBRUN_TRACE HOME="$home" \
    timeout --preserve-status 60 /usr/bin/zelbrun /start) >"$work/stdout" 2>"$work/stderr" || status=$?
  check "zelbrun /start from /usr/bin ends with 124" 124 "$status"
  check "nothing on standard error" "" "$(cat "$work/stderr")"
  check "table" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 " \
    "$(sqlite3 -separator '|' "$home/statistics.mdb" "SELECT Regel, Count, MRU FROM Hitbook ORDER BY Regel")"
  check "mark saved in the settings of that home" "28. Sep 2005  08:00:01" \
    "$(sed -n 's/^LastDate=//p' "$home/.config/Zelbrun/zelbrun.conf")"
  # The report reads the same settings and database.
  status=0
  (cd "$home" && env -u XDG_CONFIG_HOME HOME="$home" /usr/bin/zelbrun-report --format csv \
    --as-of 2005-10-01) >"$work/report.csv" 2>"$work/stderr" || status=$?
  check "zelbrun-report from /usr/bin ends with 0" 0 "$status"
  check "nothing on standard error from the report" "" "$(cat "$work/stderr")"
  check "report" "rank,rule,count,share,last_hit,last_hit_iso,days_ago,list
1,Viagra,2,0.6666666666666666,28. Sep 2005 08:00:00 ,2005-09-28T08:00:00,3,top
2,Lottery,1,0.3333333333333333,27. Sep 2005 20:52:30 ,2005-09-27T20:52:30,4,top" "$(tr -d '\r' <"$work/report.csv")"

  test_units "$home"

  apt-get remove -y -qq zelbrun >"$work/apt.log" 2>&1 && ok "apt-get remove" || { cat "$work/apt.log"; fail "apt-get remove"; }
  check "package gone, nothing kept (no configuration files)" "" "$(dpkg-query -W -f='${Status}' zelbrun 2>/dev/null)"
  # Every file is gone; a folder may stay only when another package owns it.
  local path left=0
  while IFS= read -r path; do
    [[ -e "$path" || -L "$path" ]] || continue
    if [[ -d "$path" && ! -L "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    fail "left after removal: $path"; left=$((left + 1))
  done <"$work/files"
  ((left == 0)) && ok "none of the $(wc -l <"$work/files") paths of the package is left"
  [[ -f "$home/statistics.mdb" && -f "$home/.config/Zelbrun/zelbrun.conf" ]] &&
    ok "the user's database and settings stay" || fail "the user's files were touched"
  finish
}

# The installed systemd user units: systemd-analyze verify (as the user
# manager would load them; it needs only a runtime folder), then the
# service's command run as systemd runs it, with the unit's environment,
# from a session that has a display (a private Xvfb). A user manager
# (systemd-run --user) needs systemd as the init process, which a container
# may lack; then this is the run that stands for it.
test_units() {
  local home=$1 units=/usr/lib/systemd/user runtime="$work/runtime"
  mkdir -m 700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" systemd-analyze --user verify "$units/zelbrun.service" "$units/zelbrun.timer" \
    >"$work/verify" 2>&1 && check "systemd-analyze --user verify: nothing said" "" "$(cat "$work/verify")" ||
    { cat "$work/verify"; fail "systemd-analyze --user verify"; }
  systemd-analyze verify "$units/zelbrun.service" "$units/zelbrun.timer" >"$work/verify" 2>&1 &&
    check "systemd-analyze verify: nothing said" "" "$(cat "$work/verify")" ||
    { cat "$work/verify"; fail "systemd-analyze verify"; }

  local display=":$((RANDOM % 400 + 100))" xvfb
  Xvfb "$display" -nolisten tcp -screen 0 640x480x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  local exec unset successes
  exec=$(sed -n 's/^ExecStart=//p' "$units/zelbrun.service")
  unset=$(sed -n 's/^UnsetEnvironment=//p' "$units/zelbrun.service")
  successes=$(sed -n 's/^SuccessExitStatus=//p' "$units/zelbrun.service")
  run_unit() {  # the unit's command in the session's environment less the unit's UnsetEnvironment
    local args=() name
    for name in $unset; do args+=(-u "$name"); done
    # The session's environment first, then what the unit takes away from it
    # (env takes its -u options before any NAME=VALUE, so two calls).
    (cd / && env DISPLAY="$display" HOME="$home" env -u XDG_CONFIG_HOME "${args[@]}" \
      timeout --preserve-status 30 $exec) >"$work/unit.out" 2>&1
  }
  local entries=$(( $(sqlite3 "$home/statistics.mdb" "SELECT sum(Count) FROM Hitbook") ))
  printf '%s --- New match from sievra\n   Rule valid: [[Spam-Rules][%s]]\n' "29 Sep  105 09:00:00" Unit \
    >>"$home/sievra.log"
  local status=0
  run_unit || status=$?
  [[ " $successes 0 " == *" $status "* ]] && ok "the service's command ends with $status, a success" ||
    { cat "$work/unit.out"; fail "the service's command ended with $status"; }
  check "it counted the new entry" "$((entries + 1))" \
    "$(sqlite3 "$home/statistics.mdb" "SELECT sum(Count) FROM Hitbook")"
  # A database failure with the session's display would wait on a message
  # box; the unit's run ends at once with 255 and says why.
  cp "$home/.config/Zelbrun/zelbrun.conf" "$work/zelbrun.conf"
  printf '[Settings]\nSievraLogPath=%s\nDatabasePath=%s\n' "$home/sievra.log" "$home/none.mdb" \
    >"$home/.config/Zelbrun/zelbrun.conf"
  status=0
  run_unit || status=$?
  check "a database failure under the unit ends with 255, no window" 255 "$status"
  grep -q "Cannot open statistics database '$home/none.mdb'" "$work/unit.out" &&
    ok "its message went to the journal (standard error)" || { cat "$work/unit.out"; fail "no message"; }
  cp "$work/zelbrun.conf" "$home/.config/Zelbrun/zelbrun.conf"
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  if systemd-run --user --wait --quiet true >/dev/null 2>&1; then
    ok "a user manager runs here (systemd-run --user)"
  else
    echo "note: no user manager here (systemd-run --user fails); the run above stood for it"
  fi
}

case "$mode" in
  build) test_build ;;
  install) test_install ;;
  *) echo "usage: $0 build|install BUILD-DIR" >&2; exit 2 ;;
esac
