# The Debian packages the project builds, tests and runs with, and an idempotent installer for them.
# Sourced by test.sh and run.sh.
RSIMAGE_PACKAGES=(
  cmake ninja-build g++ g++-multilib binutils
  googletest libbenchmark-dev
  libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev
  liblcms2-dev  # colour profiles: pixels into sRGB
  libwebp-dev libtiff-dev libheif-dev pkgconf
  libcli11-dev
  pybind11-dev python3-dev python3-numpy  # the Python module
  time
)

# Only the tests need these. A user-mode emulator runs the encoder once more on a processor without AVX,
# so the SSE2 path of the transform is checked on machines that would never take it, and runs the ARM
# builds' tests. Those are built by clang and lld for the devices' processors (armv7-a hard-float and
# aarch64) against Debian's cross C and C++ libraries; Debian's cross GCC cannot be installed beside
# g++-multilib, which the 32-bit x86 build needs. llvm brings the archiver for every processor, the cross
# binutils the readelf that the symbol table test reads the ARM libraries with; clang's libFuzzer and
# sanitizer runtimes build the fuzz configuration. ffmpeg is the peer that the Hald table grading is
# compared with. groff reads the installed manual page for warnings.
RSIMAGE_TEST_PACKAGES=(
  qemu-user ffmpeg
  clang lld llvm libclang-rt-14-dev
  libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross libgcc-12-dev-armhf-cross binutils-arm-linux-gnueabihf
  libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross binutils-aarch64-linux-gnu
  libimage-exiftool-perl imagemagick  # metadata round trips: files written and read back by other tools
  groff-base
  python3-pytest python3-pil python3-opencv  # the Python module's tests, and its peers in them and the bench
  python3-distributed python3-dask  # rsimage.dask: batches on a dask cluster, tested on a local one
  dpkg-dev file  # the Debian package: cpack computes its dependencies with dpkg-shlibdeps, finding ELF files by file
)

# missing_packages [EXTRA PACKAGES...]: the project's packages and the extra ones that are not installed,
# one a line.
missing_packages() {
  local package
  for package in "${RSIMAGE_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$package"
    fi
  done
}

# install_packages PACKAGES...: installs them with apt-get, through sudo unless this is root.
install_packages() {
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "these Debian packages are missing and there is no sudo to install them with; as root, run" >&2
      echo "  apt-get install --no-install-recommends $*" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  # sudo clears the environment: the setting goes in through env.
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# count_packages N: "1 Debian package", "N Debian packages".
count_packages() {
  if (($1 == 1)); then echo "1 Debian package"; else echo "$1 Debian packages"; fi
}

# install_missing_packages [EXTRA PACKAGES...]: the project's packages and the extra ones, where missing;
# says on standard error which it installs.
install_missing_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]})) || return 0
  echo "installing $(count_packages ${#missing[@]}): ${missing[*]}" >&2
  install_packages "${missing[@]}"
}
