#!/usr/bin/env bash
# Cross-builds Zelbrun for 64-bit Windows with mingw-w64:
#   build/windows/zelbrun.exe                  statically linked, resources compiled in
#   build/windows/zelbrun_tests.exe            the core library's unit tests
#   build/windows/zelbrun-<version>-win64.zip  the programs, the help book, the table scripts
#   build/windows/zelbrun-<version>-x64.msi    the same as a per-user installer (wixl)
# Installs what is missing (as root), then builds the third-party libraries
# (wxWidgets and SQLite from Debian's source packages, GoogleTest from
# /usr/src/googletest) once per machine into a cache outside the checkout,
# keyed by version and build flags: ZELBRUN_THIRDPARTY_CACHE, by default
# /var/cache/zelbrun-thirdparty. A library is reused only when its build ran
# to the end (a marker file written last).
#   build-windows.sh            everything
#   build-windows.sh --packages the packages only
#   build-windows.sh --deps     the packages and the third-party libraries only
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
cache=${ZELBRUN_THIRDPARTY_CACHE:-/var/cache/zelbrun-thirdparty}
jobs=$(nproc)
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix

wx_version=3.2.2
sqlite_version=3.40.1

log() { echo "== $*" >&2; }

install_missing() {
  local packages=(
    cmake make zip dpkg-dev xz-utils
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev sqlite3
    googletest
    wine wine64 fonts-wine
    xvfb xauth xdotool x11-utils imagemagick
    tcl
    wixl groff-base
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Unpacks Debian's source package NAME into the current folder. apt gets a
# private configuration: the machine's own deb lists turned into deb-src lists
# in a temporary folder, with their own package lists; the system's apt
# configuration and state are not touched.
apt_source() {
  local name=$1 conf f
  conf=$(mktemp -d)
  trap "rm -rf '$conf'" EXIT  # also when apt fails
  mkdir -p "$conf/sources.list.d" "$conf/lists/partial"
  : >"$conf/sources.list"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$conf/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f ]] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$conf/sources.list.d/${f##*/}"
  done
  local opts=(-o "Dir::Etc::SourceList=$conf/sources.list" -o "Dir::Etc::SourceParts=$conf/sources.list.d"
              -o "Dir::State::Lists=$conf/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
              -o APT::Sandbox::User=root)  # private folders: no download as the user _apt
  apt-get "${opts[@]}" update -qq
  apt-get "${opts[@]}" source -qq --only-source "$name" >/dev/null
  rm -rf "$conf"
}

flags_hash() { printf '%s\n' "$@" "$($CXX -dumpfullversion)" | sha256sum | cut -c1-12; }

# reuse_or_build NAME PREFIX BUILDER: runs BUILDER PREFIX unless PREFIX is
# complete; a half-built PREFIX is removed first.
reuse_or_build() {
  local name=$1 prefix=$2 builder=$3
  if [[ -f $prefix/.complete ]]; then
    log "reusing $prefix"
    return
  fi
  log "building $name into $prefix"
  rm -rf "$prefix" "$prefix.work"
  mkdir -p "$prefix.work"
  (cd "$prefix.work" && "$builder" "$prefix")
  rm -rf "$prefix.work"
  date -u +%FT%TZ >"$prefix/.complete"
}

wx_flags=(
  --host=$host --build=x86_64-linux-gnu --with-msw --disable-shared
  --with-zlib=sys --without-libpng --without-libjpeg --without-libtiff --without-expat
  --without-opengl --with-regex=builtin --disable-svg
  --disable-webview --disable-mediactrl --disable-stc --disable-richtext --disable-propgrid
  --disable-ribbon --disable-aui --disable-xrc --enable-precomp-headers
  CFLAGS=-O2 CXXFLAGS=-O2
)
# The program links wx's base, core and html libraries only (and regex, which
# base needs): the others are left out of the build and the install.
wx_skipped=()
for lib in net adv qa; do
  wx_skipped+=("__${lib}lib___depname=" "__install_${lib}lib___depname=")
done
build_wx() {
  local prefix=$1
  apt_source wxwidgets3.2
  local src
  src=$(echo wxwidgets3.2-"$wx_version"*/)
  [[ -f $src/configure ]] || { echo "Debian's wxwidgets3.2 is not $wx_version" >&2; exit 1; }
  mkdir build
  (cd build && "../$src/configure" --prefix="$prefix" "${wx_flags[@]}" >configure.out)
  make -C build -j "$jobs" "${wx_skipped[@]}" >/dev/null
  make -C build install "${wx_skipped[@]}" >/dev/null
}

sqlite_flags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_OMIT_LOAD_EXTENSION)
build_sqlite() {
  local prefix=$1
  apt_source sqlite3
  local src
  src=$(echo sqlite3-"$sqlite_version"*/)
  [[ -d $src ]] || { echo "Debian's sqlite3 is not $sqlite_version" >&2; exit 1; }
  if [[ ! -f $src/sqlite3.c ]]; then
    # The tarball is SQLite's source tree: its makefile writes the amalgamation
    # (with the build machine's compiler and tclsh; the file itself is portable).
    (cd "$src" && CC=cc CXX=c++ ./configure >/dev/null && make -j "$jobs" sqlite3.c >/dev/null)
  fi
  mkdir -p "$prefix/include" "$prefix/lib"
  $CC "${sqlite_flags[@]}" -c "$src/sqlite3.c" -o sqlite3.o
  $host-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$prefix/include/"
}

build_gtest() {
  local prefix=$1
  cmake -S /usr/src/googletest -B build -DCMAKE_TOOLCHAIN_FILE="$checkout/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON >/dev/null
  cmake --build build -j "$jobs" >/dev/null
  cmake --install build >/dev/null
}

install_missing
[[ "${1:-}" == "--packages" ]] && exit 0
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build of the cache at a time

wx_prefix=$cache/wxwidgets-$wx_version-$(flags_hash "${wx_flags[@]}" "${wx_skipped[@]}")
sqlite_prefix=$cache/sqlite-$sqlite_version-$(flags_hash "${sqlite_flags[@]}")
gtest_prefix=$cache/googletest-$(dpkg-query -W -f='${Version}' googletest)-$(flags_hash "$(cat cmake/mingw-w64-x86_64.cmake)")
reuse_or_build sqlite "$sqlite_prefix" build_sqlite
reuse_or_build googletest "$gtest_prefix" build_gtest
reuse_or_build wxWidgets "$wx_prefix" build_wx
[[ "${1:-}" == "--deps" ]] && exit 0
exec 9>&-

log "building build/windows"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$checkout/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZELBRUN_WERROR=ON -DZELBRUN_BUILD_BENCH=OFF \
  -DZELBRUN_THIRDPARTY_PREFIXES="$sqlite_prefix;$gtest_prefix;$wx_prefix" \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" >/dev/null
cmake --build build/windows -j "$jobs"
ls -l build/windows/zelbrun.exe build/windows/zelbrun-report.exe build/windows/zelbrun-*-win64.zip \
  build/windows/zelbrun-*-x64.msi
