#!/usr/bin/env bash
# Installs what is missing, builds Zelbrun three ways and runs every test:
#   build/release  warnings as errors, unit tests, program tests under Xvfb,
#                  the Debian package (built, checked with lintian, and as root
#                  installed, run and removed again)
#   build/fuzz     clang + libFuzzer, each fuzz target for a bounded time
#   build/asan     AddressSanitizer + UndefinedBehaviorSanitizer: unit tests and
#                  program tests again (leak checks for the unit tests only: GTK
#                  keeps memory to the end of the process)
#   build/windows  the Windows build (scripts/build-windows.sh: mingw-w64, the
#                  third-party libraries cached once per machine): the unit
#                  tests and the program's end-to-end tests under Wine
# Where the third-party libraries for Windows are not cached yet, they are
# built in the background at the lowest priority while the Linux part runs:
# that build takes the processor time the Linux tests leave idle (they wait on
# displays, locks, timers and disk syncs), so the Windows part finds them
# built, or mostly built.
# With --quick it builds the library's unit tests in build/release only and
# runs them (the inner loop while working on the core); with --windows only
# the Windows build and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

windows_tests() {
  bash scripts/build-windows.sh
  # The Windows report is compared with the Linux one (nothing to do when
  # the release build has it).
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELBRUN_WERROR=ON >/dev/null
  cmake --build build/release -j "$(nproc)" --target zelbrun-report
  echo "== Windows: unit and program tests under Wine"
  ctest --test-dir build/windows --output-on-failure -L windows
}
if [[ "${1:-}" == "--windows" ]]; then
  windows_tests
  exit
fi

jobs=$(nproc)
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELBRUN_WERROR=ON >/dev/null
if [[ "${1:-}" == "--quick" ]]; then
  cmake --build build/release -j "$jobs" --target zelbrun_tests
  exec ctest --test-dir build/release --output-on-failure -j "$jobs" -L unit
fi

# The Windows part's packages now, while nothing else uses apt and dpkg (the
# package tests install the Debian package); its libraries in the background.
# build-windows.sh builds the cache under a lock, so the Windows part's own
# call waits for this one and builds whatever it left unfinished.
# The job gets a process group of its own (to be stopped as a whole when
# this script ends early) but stays in this session: the kernel's scheduler
# weighs sessions against each other (autogroups), so nice works only inside
# one.
bash scripts/build-windows.sh --packages
mkdir -p build
set -m
nice -n 19 bash scripts/build-windows.sh --deps </dev/null >build/windows-deps.log 2>&1 &
windows_deps=$!
set +m
trap 'kill -- -$windows_deps 2>/dev/null || true' EXIT

cmake --build build/release -j "$jobs"

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELBRUN_WERROR=ON -DZELBRUN_FUZZ=ON \
  -DZELBRUN_BUILD_TESTS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$jobs" --target zelbrun_fuzzers

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZELBRUN_WERROR=ON -DZELBRUN_SANITIZE=ON \
  -DZELBRUN_BUILD_APP=ON -DZELBRUN_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"

echo "== unit and program tests (release build)"
ctest --test-dir build/release --output-on-failure -j "$jobs"
echo "== fuzz runs"
ctest --test-dir build/fuzz --output-on-failure -L fuzz
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE app
echo "== program tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L app
echo "== the Linux part took $SECONDS s"
linux_seconds=$SECONDS
if ! wait "$windows_deps"; then
  echo "== the background build of the Windows libraries failed; the Windows part tries again:"
  tail -n 20 build/windows-deps.log
fi
windows_tests
echo "== the Windows part took $((SECONDS - linux_seconds)) s"
