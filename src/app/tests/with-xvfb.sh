#!/usr/bin/env bash
# Runs a command on a private Xvfb server (a free display number, chosen by
# Xvfb itself) with GTK kept quiet and away from the user's settings.
#   with-xvfb.sh COMMAND [ARG...]
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/zelbrun-xvfb.XXXXXX")
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
number=$(tr -dc '0-9' <"$work/display")
[[ -n "$number" ]] || { echo "Xvfb gave no display number" >&2; exit 1; }

export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GDK_BACKEND=x11
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"

"$@"
status=$?
exit $status
