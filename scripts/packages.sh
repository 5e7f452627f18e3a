# The Debian packages the project builds, tests and runs with, and an idempotent installer for them.
# Sourced by test.sh and run.sh.
RSIMAGE_PACKAGES=(
  cmake ninja-build g++ g++-multilib binutils
  googletest libbenchmark-dev
  libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev
  libcli11-dev
  time
)

# Only the tests need these: a user-mode emulator runs the encoder once more on a processor without AVX,
# so the SSE2 path of the transform is checked on machines that would never take it; clang with its
# libFuzzer and sanitizer runtimes builds the fuzz configuration.
RSIMAGE_TEST_PACKAGES=(qemu-user clang libclang-rt-14-dev)

# install_missing_packages [EXTRA PACKAGES...]: the project's packages and the extra ones, where missing.
install_missing_packages() {
  local missing=() package
  for package in "${RSIMAGE_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
