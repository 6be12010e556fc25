# The checks of the shell tests, sourced by them: each check prints one line,
# "ok   WHAT" or "FAIL: WHAT ...", and a failure counts in $failures, which
# the test's end turns into its exit code.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
check() {  # check WHAT EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then ok "$1"; else fail "$1: expected [$2], got [$3]"; fi
}
