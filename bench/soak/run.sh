#!/usr/bin/env bash
# The soak in one command: builds soak_bench in the optimised tree that bench/run.sh uses (build/bench),
# runs it twice, as the C library's allocator comes and with its arenas capped (MALLOC_ARENA_MAX=4, which
# bench/README.md explains), and puts both reports, with the machine they ran on, into bench/RESULTS.md in
# place of its soak section. The full run takes a few minutes each.
#
#   bench/soak/run.sh                       both runs into bench/RESULTS.md
#   bench/soak/run.sh --operations 20000    other arguments go to soak_bench, one run, report on standard output
#
# Environment: RSIMAGE_JOBS, build jobs (default 8).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
{
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSIMAGE_TESTS=OFF -DRSIMAGE_BENCH=ON >/dev/null
  cmake --build "$build" --target soak_bench -j "${RSIMAGE_JOBS:-8}"
} >&2
if (($#)); then
  exec "$build/bin/soak_bench" "$@"
fi

results="$root/bench/RESULTS.md"
section="$(mktemp)"
trap 'rm -f "$section"' EXIT
# One run under `env` with the arguments given, the allocator's other settings taken away; its status (1
# when a limit is passed) is reported, not fatal.
unset_allocator=(-u GLIBC_TUNABLES -u MALLOC_ARENA_MAX -u MALLOC_ARENA_TEST -u MALLOC_MMAP_THRESHOLD_
                 -u MALLOC_TRIM_THRESHOLD_ -u MALLOC_TOP_PAD_ -u MALLOC_MMAP_MAX_)
soak() {
  local load_before status=0
  load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
  env "${unset_allocator[@]}" "$@" "$build/bin/soak_bench" >"$section.run" || status=$?
  echo "- load average (1, 5, 15 minutes): $load_before before the run, $(cut -d' ' -f1-3 /proc/loadavg) after;" \
       "exit status $status"
  echo
  cat "$section.run"
  rm -f "$section.run"
}
{
  echo "## Soak: a service stays flat"
  echo
  echo "Written by \`bench/soak/run.sh\` (bench/README.md says what it does and what the figures show)."
  echo
  echo "- processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores online;" \
       "memory: $(free -g | awk '/^Mem:/ {print $2}') GiB; $(uname -sr) $(uname -m)"
  echo "- C library: $(ldd --version | head -1); compiler: $(c++ --version | head -1); build type Release (build/bench)"
  echo "- source: commit $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' with uncommitted changes')"
  echo
  echo "### The allocator as it comes"
  echo
  echo "Resident memory here follows how many arenas the C library has made and how much each keeps, which the"
  echo "threads' timing decides: runs differ, and bench/README.md shows several."
  echo
  soak
  echo
  echo "### The allocator's arenas capped: MALLOC_ARENA_MAX=4"
  echo
  soak MALLOC_ARENA_MAX=4
} >"$section"

# Everything of the old file but its soak section (from its heading to the next of the same level), then
# the new one.
{
  if [ -f "$results" ]; then
    awk '/^## /{skip = /^## Soak/} !skip' "$results"
    echo
  fi
  cat "$section"
} >"$results.new"
mv "$results.new" "$results"
cat "$section"
