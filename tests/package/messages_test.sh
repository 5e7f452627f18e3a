#!/bin/bash
# What rsimage says about itself: one-dash long options are named for what they were meant to be, every
# help text ends in a whole phrase, and grading through the identity cube moves pixels as its help says.
# Arguments: <built rsimage> <a photo>.
set -u
tool=$1
photo=$2
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# expect_usage_error FRAGMENT ARGS...: a wrong command line, exit 2, FRAGMENT in the message (or, with
# FRAGMENT "!TEXT", TEXT absent from it).
expect_usage_error() {
  local fragment=$1
  shift
  local err status
  err=$("$tool" "$@" 2>&1 >/dev/null)
  status=$?
  [[ $status == 2 ]] || fail "rsimage $*: exit $status, expected 2"
  if [[ $fragment == '!'* ]]; then
    [[ $err != *"${fragment#!}"* ]] || fail "rsimage $*: said '$err'"
  else
    [[ $err == *"$fragment"* ]] || fail "rsimage $*: said '$err', expected '$fragment'"
  fi
}
expect_usage_error "unknown option '-quality'; did you mean --quality?" encode "$photo" out.jpg -quality 90
expect_usage_error "did you mean --radius?" blur "$photo" out.png -radius 3
expect_usage_error "did you mean --radius?" blur "$photo" out.png --radius 3 -radius=4
expect_usage_error "did you mean --intensity?" grade -intensity 9
expect_usage_error "did you mean --quiet?" cube identity out.png -quiet
expect_usage_error "!did you mean" blur "$photo" out.png --radius 3 -sharpen
# An unknown option is named, even where a required one is missing too.
expect_usage_error "unknown option '-r'" blur -r 3 "$photo" out.png
expect_usage_error "unknown option '--sharpen'" blur --radius 3 --sharpen "$photo" out.png
[[ ! -e out.png && ! -e out.jpg ]] || fail "a refused command line wrote a file"

# Every description in every help, commands under commands too, ends in a whole phrase, not in a word
# that something must follow (a text cut off at "the same for any").
dangling='^(a|an|the|any|of|for|to|and|or|with|at|in|by|from|as|on|its|than|that)$'
pending=("")
while ((${#pending[@]})); do
  command=${pending[0]}
  pending=("${pending[@]:1}")
  help=$("$tool" $command --help) || fail "rsimage $command --help failed"
  while read -r sub; do pending+=("${command:+$command }$sub"); done < <(
    printf '%s\n' "$help" | awk '/^Subcommands:/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }')
  while read -r last; do
    [[ ! ${last,,} =~ $dangling ]] || fail "rsimage $command --help: a text ends in '$last'"
  done < <(printf '%s\n' "$help" | awk '
    # A description may go on over several lines: its last word is the last of the line before the next
    # entry (a line not in the description column) or the end of the list.
    function close_entry() { if (last != "") print last; last = "" }
    /^(Options|Positionals|Subcommands):/ { on = 1; next }
    /^$/ { if (on) close_entry(); on = 0 }
    on && /^  [^ ]/ { close_entry() }
    on { last = $NF }
    END { close_entry() }')
done

# The identity cube's help says grading through it moves pixels by up to 3: it does, and it does move them.
"$tool" cube identity identity.ppm --quiet && "$tool" blur "$photo" photo.ppm --radius 0 --quiet &&
  "$tool" grade "$photo" identity.ppm graded.ppm --quiet || fail "making the identity grading failed"
[[ $("$tool" cube identity --help) == *"up to 3 per channel"*"64 levels"* ]] || fail "cube identity --help"
# cmp -l lists each differing byte as offset, then the two values in octal.
largest=$(cmp -l photo.ppm graded.ppm | awk '
  function octal(text,   value, i) { for (i = 1; i <= length(text); i++) value = value * 8 + substr(text, i, 1); return value }
  { d = octal($2) - octal($3); if (d < 0) d = -d; if (d > most) most = d }
  END { print most + 0 }')
[[ $largest -ge 1 && $largest -le 3 ]] || fail "grading through the identity moved pixels by $largest"
exit $((failures > 0))
