#!/bin/bash
# The bash completion as a shell runs it: sourced, then asked for the words that complete a command line.
# Arguments: <rsimage.bash> <built rsimage>.
set -u
source "$1" || exit 1
tool=$2
failures=0

# expect "EXPECTED WORDS" WORDS...: completing the last of WORDS offers exactly EXPECTED WORDS.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _rsimage
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$expected" ]]; then
    echo "rsimage $*: offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

expect "blur" bl
expect "cube" cu
expect "identity import" cube i
expect "--radius" blur --ra
expect "--radius" blur photo.png soft.png --ra
expect "--quality --quiet" encode --qu
expect "jpeg jpg" blur photo.png soft.jpg --format j
expect "png" cube identity --format pn
expect "" cube identity --ra          # an option of another command
expect "" nothing --ra                 # no such command: no options to offer
expect "--jobs" blur --jo
expect "--output-dir" encode --output
# A batch's output folder is a folder; the inputs beside it are files.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/soft"
touch "$work/soft.png"
cd "$work" || exit 1
expect "soft" blur --radius 2 -o so
expect "soft" grade --output-dir so
expect "soft soft.png" blur --radius 2 -o soft so
exit $((failures > 0))
