#!/usr/bin/env bash
# Installs what Zelbrun needs to build, run and test on Debian 12.
# Safe to run again: it installs only the packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsqlite3-dev sqlite3 libpq-dev
  libwxgtk3.2-dev
  librsvg2-bin
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    locales xvfb xauth xdotool x11-utils imagemagick
    binutils-mingw-w64-i686
    file lintian desktop-file-utils appstream
    postgresql util-linux systemd python3
    chromium nodejs
    prometheus
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ "${1:-}" == "--test" ]]; then
  # Locales that the date tests use: German and English month names.
  for entry in de_DE:UTF-8:de_DE.utf8 de_DE:ISO-8859-1:de_DE.iso88591 en_US:UTF-8:en_US.utf8; do
    IFS=: read -r source charset listed <<<"$entry"
    if ! locale -a 2>/dev/null | grep -qx "$listed"; then
      localedef -i "$source" -f "$charset" "$source.$charset" || true
      locale -a | grep -qx "$listed" || { echo "cannot generate locale $listed" >&2; exit 1; }
    fi
  done
fi
