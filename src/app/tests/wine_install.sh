#!/usr/bin/env bash
# The Windows installer under Wine: a silent per-user install, the first
# start with the log at its default place, an upgrade from an older version,
# an uninstall; then the same with a DatabasePath set before the install.
#   wine_install.sh BUILD-DIR MSI
# The older version is the same package folder built again with wixl as
# version 0.9.0. Environment: WINEPREFIX (private), WINEDLLOVERRIDES.
set -uo pipefail
build=$1 msi=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=src/app/tests/wine_common.sh
source "$(dirname "$0")/wine_common.sh"

exists() { [[ -e "$1" ]] && echo yes || echo no; }

unixpath() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
winenv() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
msiexec() { timeout 300 wine msiexec "$@" /qn >"$work/msiexec.out" 2>&1; }
# A database that is missing stops zelbrun.exe at its message box: a run
# that hangs there is killed (exit code 137, never /start's 124).
# The installed programs as Wine's list of them shows them ("{code}|Name").
installed() { wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -c '|Zelbrun$'; }

old_msi="$work/zelbrun-0.9.0-x64.msi"
(cd "$build/package" && wixl -a x64 -D Version=0.9.0 -o "$old_msi" zelbrun.wxs) ||
  fail "the older installer could not be built"

wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
appdata=$(unixpath "$(winenv APPDATA)")
programs=$(unixpath "$(winenv LOCALAPPDATA)\\Programs\\Zelbrun")
startmenu="$appdata/Microsoft/Windows/Start Menu/Programs/Zelbrun.lnk"
sievra="$appdata/SpamPal/plugins/sievra"
[[ -d "$appdata" && "$programs" == */Programs/Zelbrun ]] || fail "no AppData folders: [$appdata] [$programs]"
rm -rf "$appdata/Zelbrun" "$sievra" "$programs"
mkdir -p "$sievra"
{
  entry "27 Sep  105 20:52:28" "Viagra"
  entry "27 Sep  105 20:52:30" "Lottery"
} >"$sievra/sievra.log"

echo "== a silent install of the older version, and the first start"
msiexec /i "$old_msi"
check "msiexec /i exit code" 0 $?
for file in zelbrun.exe zelbrun-report.exe zelbrun-setup.exe zelbrun.htb zelbrun-report.txt \
            hitbook.sql hitbook-day.sql LICENSE.txt; do
  check "installed $file" yes "$(exists "$programs/$file")"
done
check "Start-menu entry" yes "$(exists "$startmenu")"
check "one entry in the installed programs" 1 "$(installed)"
database_win=$(get_value DatabasePath)
check "DatabasePath names the new database" "$(winenv APPDATA)\\Zelbrun\\statistics.db" "$database_win"
database=$(unixpath "$database_win")
check "the database has the empty table" "" "$(table "$database" 2>&1)"
check "the log keeps its default" "" "$(get_value SievraLogPath)"
(cd "$programs" && timeout -s KILL 120 wine ./zelbrun.exe /start >"$work/out" 2>&1)
check "zelbrun.exe /start from the installed folder: exit code" 124 $?
check "the counts land in the database the install made" "Lottery|1|27. Sep 2005 20:52:30 
Viagra|1|27. Sep 2005 20:52:28 " "$(table "$database")"
mark=$(get_value LastDate)
check "the mark" "27. Sep 2005  20:52:31" "$mark"

echo "== the upgrade keeps the settings and the counts"
msiexec /i "$msi"
check "msiexec /i (upgrade) exit code" 0 $?
check "still one entry in the installed programs" 1 "$(installed)"
check "the upgraded program is there" yes "$(exists "$programs/zelbrun.exe")"
check "DatabasePath kept" "$database_win" "$(get_value DatabasePath)"
check "LastDate kept" "$mark" "$(get_value LastDate)"
entry "28 Sep  105 08:00:00" "Viagra" >>"$sievra/sievra.log"
(cd "$programs" && timeout -s KILL 120 wine ./zelbrun.exe /start >"$work/out" 2>&1)
check "the upgraded program imports: exit code" 124 $?
counts="Lottery|1|27. Sep 2005 20:52:30 
Viagra|2|28. Sep 2005 08:00:00 "
check "the counts go on" "$counts" "$(table "$database")"

echo "== the uninstall keeps the settings, the database and the log"
msiexec /x "$msi"
check "msiexec /x exit code" 0 $?
check "the programs are gone" no "$(exists "$programs")"
check "the Start-menu entry is gone" no "$(exists "$startmenu")"
check "no entry in the installed programs" 0 "$(installed)"
check "DatabasePath kept" "$database_win" "$(get_value DatabasePath)"
check "LastDate kept" "28. Sep 2005  08:00:01" "$(get_value LastDate)"
check "the counts kept" "$counts" "$(table "$database")"
check "the log kept" yes "$(exists "$sievra/sievra.log")"

echo "== a DatabasePath set before the install is left alone"
wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
rm -rf "$appdata/Zelbrun"
sqlite3 "$work/own.db" "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT);
  INSERT INTO Hitbook VALUES ('Own rule', 7, '01. Jan 2020 10:00:00');"
own_win=$(winpath "$work/own.db")
set_value DatabasePath "$own_win"
before=$(sha256sum <"$work/own.db")
msiexec /i "$old_msi"
check "install exit code" 0 $?
msiexec /i "$msi"
check "upgrade exit code" 0 $?
check "DatabasePath unchanged" "$own_win" "$(get_value DatabasePath)"
check "no second database made" no "$(exists "$appdata/Zelbrun/statistics.db")"
msiexec /x "$msi"
check "uninstall exit code" 0 $?
check "DatabasePath still unchanged" "$own_win" "$(get_value DatabasePath)"
check "the own database unchanged" "$before" "$(sha256sum <"$work/own.db")"

wine reg delete 'HKCU\Software\Zelbrun' /f >/dev/null 2>&1
rm -rf "$appdata/Zelbrun" "$sievra"
finish
