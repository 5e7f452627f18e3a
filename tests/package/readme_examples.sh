#!/bin/bash
# The README's command-line examples run as printed, in the order printed, after the sample job of
# ./run.sh alone: every shell block from "The command line" up to "The C++ API", line by line, in a scratch
# copy of the bundled data, with the built rsimage on PATH. A line that fails is named with what it said.
# Arguments: <source tree> <built rsimage>.
set -u
source=$(realpath "$1")
tool=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools" && cp -r "$source/tools/data" "$scratch/tools/" && cd "$scratch" || exit 1
PATH="$(dirname "$tool"):$PATH"
bash "$source/scripts/sample_job.sh" "$tool" >sample.log || { cat sample.log; exit 1; }

failures=0
count=0
while IFS= read -r line; do
  [[ -z $line || $line == '#'* ]] && continue
  count=$((count + 1))
  if ! said=$(bash -c "set -eo pipefail; $line" 2>&1 </dev/null); then
    echo "README example failed: $line"
    printf '%s\n' "$said" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
done < <(awk '/^## The command line/ { on = 1 } /^## The C\+\+ API/ { on = 0 }
              on && /^```sh$/ { block = 1; next } on && /^```/ { block = 0 } block' "$source/README.md")
((count > 0)) || { echo "README.md: no examples under 'The command line'"; exit 1; }
exit $((failures > 0))
