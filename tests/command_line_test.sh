#!/usr/bin/env bash
# The command line in a terminal with no display: --help and --version answer
# on stdout with status 0 and open none; without a display, or with a
# toolkit option that lacks its value, one line on stderr says which and
# the status is 1.
# Usage: command_line_test.sh <rollanza> <version>
set -uo pipefail
exe=$1
version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run <expected status> <env...> -- <args...>: leaves stdout and stderr in $out and $err.
run() {
  local want=$1 vars=()
  shift
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  env -u DISPLAY "${vars[@]}" timeout 10 "$exe" "$@" >"$out" 2>"$err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "rollanza $*: status $got, not $want"
}

for flag in --help -h; do
  run 0 -- "$flag"
  grep -q '^Usage: rollanza \[toolkit options\] \[mode\]$' "$out" || fail "$flag: no synopsis"
  for mode in 1 2 3 4 5 6; do
    grep -qE "^  $mode  +[a-z]" "$out" || fail "$flag: no line for mode $mode"
  done
  grep -q 'left press, drag, release' "$out" || fail "$flag: no controls"
  grep -q 'man 6 rollanza' "$out" || fail "$flag: no word of the manual page"
  for option in -display -geometry -iconic -direct -indirect -sync -gldebug; do
    grep -qE "^  $option( [A-Z+x]+)? +[a-z]" "$out" || fail "$flag: no line for the toolkit's $option"
  done
  [ ! -s "$err" ] || fail "$flag wrote to stderr: $(cat "$err")"
done
# After the toolkit's options, and not when it is one's value.
run 0 -- -display :5 --help
grep -q '^Usage:' "$out" || fail "-display :5 --help: no usage"

run 0 -- --version
[ "$(cat "$out")" = "rollanza $version" ] || fail "--version said '$(cat "$out")'"
[ ! -s "$err" ] || fail "--version wrote to stderr: $(cat "$err")"

# expect_one_line <pattern>: stderr is that one line, stdout empty.
expect_one_line() {
  [ "$(wc -l <"$err")" -eq 1 ] || fail "not one line on stderr: $(cat "$err")"
  grep -q "$1" "$err" || fail "stderr says '$(cat "$err")', not /$1/"
  [ ! -s "$out" ] || fail "wrote to stdout: $(cat "$out")"
}
run 1 -- 3
expect_one_line 'DISPLAY is not set'
run 1 DISPLAY= -- 3
expect_one_line 'DISPLAY is not set'
run 1 DISPLAY=:97 --
expect_one_line "cannot open display ':97'"
run 1 DISPLAY=:97 -- -display :98 4
expect_one_line "cannot open display ':98'"
# The toolkit reads its options before it opens a display.
run 1 -- -geometry
expect_one_line '^rollanza: -geometry needs a value, such as 800x600+0+0$'
run 1 DISPLAY=:97 -- 3 -display
expect_one_line '^rollanza: -display needs a value, such as :0$'
run 1 -- -direct -indirect
expect_one_line '^rollanza: -direct and -indirect cannot both be given$'

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "command line: --help, -h, --version and the missing display all good"
