#!/usr/bin/env bash
# Installs what the project needs from Debian's packages (only what is missing), then configures, builds
# and tests every configuration: i386 first (the 64-bit build compares its outputs with it), then the
# native build, the two sanitizer builds and the fuzz targets (each run for a fixed number of inputs).
# Exits non-zero if anything fails.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
install_missing_packages "${RSIMAGE_TEST_PACKAGES[@]}"

export RSIMAGE_REQUIRE_CROSSWIDTH=1
jobs=$(nproc)
configs=(${RSIMAGE_CONFIGS:-i386 default asan tsan fuzz})
failed=()
for config in "${configs[@]}"; do
  start=$SECONDS
  echo "== $config: configure and build"
  if ! cmake --preset "$config" >/dev/null || ! cmake --build --preset "$config" -j "$jobs"; then
    failed+=("$config (build)")
    continue
  fi
  echo "== $config: test"
  if ! ctest --preset "$config" -j "$jobs" --timeout 900; then
    failed+=("$config (tests)")
  fi
  echo "== $config: $((SECONDS - start)) s"
done

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all configurations passed: ${configs[*]}"
