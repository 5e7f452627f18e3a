#!/usr/bin/env bash
# Every subject against its peer, in one command: installs the peers (libjpeg-turbo's turbojpeg and cjpeg,
# OpenCV, ffmpeg, vips, and /usr/bin/time for peak memory) where missing, builds an optimised tree of its
# own in build/bench (peers_bench and the rsimage tool, whose whole-process runs it measures too), runs
# peers_bench and writes
# its report, with the machine it ran on, to bench/RESULTS.md (keeping the soak section that
# bench/soak/run.sh writes there).
#
#   bench/run.sh                      the whole run into bench/RESULTS.md (a few minutes)
#   bench/run.sh --only grade         one subject (jpeg, blur, grade, fade, small, tool), the report on standard output
#   bench/run.sh --repetitions 3      other arguments go to peers_bench; the report then goes to standard output
#
# Environment: RSIMAGE_CORPUS, the corpus folder (default ../shared/corpus beside the source tree);
# RSIMAGE_JOBS, build jobs (default 8); RSIMAGE_BENCH_REPETITIONS, repetitions of a whole run (default 7);
# RSIMAGE_TOOL_REPETITIONS, repetitions of the tool's whole-process runs (default 3, seconds each).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/packages.sh

build="$root/build/bench"
corpus="${RSIMAGE_CORPUS:-$root/../shared/corpus}"
if [ ! -f "$corpus/path-2560x1600.jpg" ]; then
  echo "no path-2560x1600.jpg in $corpus: set RSIMAGE_CORPUS to the corpus folder" >&2
  exit 1
fi

{
  install_missing_packages libopencv-dev ffmpeg libturbojpeg0-dev libvips-tools libjpeg-turbo-progs time
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSIMAGE_TESTS=OFF -DRSIMAGE_BENCH=ON >/dev/null
  cmake --build "$build" --target peers_bench rsimage -j "${RSIMAGE_JOBS:-8}"
  # peers_bench leaves out, with a line in the report, a peer whose program is missing.
  for program in ffmpeg vips cjpeg /usr/bin/time; do
    command -v "$program" >/dev/null || echo "$program is not installed: its rows are left out" >&2
  done
} >&2

run() {
  "$build/bin/peers_bench" --corpus "$corpus" --cube "$root/tools/data/warm.cube" --work "$build/peers-work" \
    --tool "$build/bin/rsimage" --repetitions "${RSIMAGE_BENCH_REPETITIONS:-7}" \
    --tool-repetitions "${RSIMAGE_TOOL_REPETITIONS:-3}" "$@"
}
if (($#)); then
  run "$@"
  exit
fi

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "not installed"; }
# The soak's section (bench/soak/run.sh writes it) is kept as it is, after this run's report.
soak_section="$(awk '/^## /{keep = /^## Soak/} keep' "$root/bench/RESULTS.md" 2>/dev/null || true)"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
started=$SECONDS
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
run >"$report"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
took=$((SECONDS - started))

{
  echo "# Benchmark results: every subject against its peer"
  echo
  echo "Written by \`bench/run.sh\` (bench/README.md says what it measures); run it again to refresh."
  echo
  echo "## Machine"
  echo
  echo "- processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores online"
  echo "- memory: $(free -g | awk '/^Mem:/ {print $2}') GiB; $(uname -sr) $(uname -m)"
  echo "- load average (1, 5, 15 minutes): $load_before before the run, $load_after after;" \
       "the run took $((took / 60)) min $((took % 60)) s"
  echo "- compiler: $(c++ --version | head -1); build type Release (build/bench)"
  echo "- peers: libturbojpeg0-dev $(version libturbojpeg0-dev), libopencv-dev $(version libopencv-dev)," \
       "ffmpeg $(version ffmpeg), libvips-tools $(version libvips-tools), libjpeg-turbo-progs $(version libjpeg-turbo-progs)"
  echo "- source: commit $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' with uncommitted changes')"
  echo
  cat "$report"
  if [ -n "$soak_section" ]; then
    echo
    echo "$soak_section"
  fi
} >"$root/bench/RESULTS.md"
cat "$root/bench/RESULTS.md"
