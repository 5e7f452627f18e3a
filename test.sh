#!/usr/bin/env bash
# Installs what the project needs from Debian's packages (only what is missing), then configures, builds
# and tests every configuration: 32-bit x86, the native build, 32- and 64-bit ARM (under the user-mode
# emulator), the two sanitizer builds and the fuzz targets (each run for a fixed number of inputs). Each
# checks its libraries' outputs against the digests stored in the tree, so the order does not matter. A
# configuration whose build fails still runs the tests of what did build. Ends with a summary: tests passed, failed and skipped in each configuration, and why
# each skip happened. Exits non-zero if anything fails.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
install_missing_packages "${RSIMAGE_TEST_PACKAGES[@]}"

jobs=${RSIMAGE_JOBS:-$(nproc)}  # RSIMAGE_JOBS: fewer compiler and test jobs
configs=(${RSIMAGE_CONFIGS:-i386 default arm32 arm64 asan tsan fuzz})
failed=()
summaries=()
for config in "${configs[@]}"; do
  start=$SECONDS
  results="$PWD/build/$config/test-results.xml"  # JUnit, for the summary at the end
  rm -f "$results"
  summaries+=("$config=$results")
  echo "== $config: configure and build"
  if ! cmake --preset "$config" >/dev/null; then
    failed+=("$config (configure)")
    continue
  fi
  if ! cmake --build --preset "$config" -j "$jobs" -- -k 0; then
    failed+=("$config (build)")
  fi
  echo "== $config: test"
  if ! ctest --preset "$config" -j "$jobs" --timeout 900 --output-junit "$results"; then
    failed+=("$config (tests)")
  fi
  echo "== $config: $((SECONDS - start)) s"
done

scripts/test_summary.sh "${summaries[@]}"
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all configurations passed: ${configs[*]}"
