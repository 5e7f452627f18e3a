#!/usr/bin/env bash
# Installs what is missing, builds the default configuration, and then either runs the sample job on the
# bundled photo (no arguments) or passes its arguments to rsimage:
#   ./run.sh                                        the sample job: tools/data/chelsea.png into out/
#                                                   (beside this script, wherever it is run from)
#   ./run.sh blur photo.png soft.png --radius 8     any rsimage command line
set -euo pipefail
caller="$PWD"
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
source scripts/packages.sh

# Installing and building write to a log file and print only a few lines on standard error (what is
# being installed, then how long the build took), so that standard output carries only what rsimage
# writes there ("./run.sh encode photo.png - > photo.jpg").
mkdir -p build
log="$here/build/run.log"
start=$SECONDS
mapfile -t missing < <(missing_packages)
if ((${#missing[@]})); then
  echo "installing $(count_packages ${#missing[@]}) (the log is $log): ${missing[*]}" >&2
fi
if ! {
  { ((${#missing[@]} == 0)) || install_packages "${missing[@]}"; } &&
    cmake --preset default &&
    # Only the tool, the libraries it loads and its manual page; ./test.sh builds the rest.
    cmake --build --preset default --target rsimage rsimage_man_page -j "${RSIMAGE_JOBS:-$(nproc)}"  # RSIMAGE_JOBS: fewer jobs
} >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "run.sh: installing or building failed; the full log is $log" >&2
  exit 1
fi
echo "rsimage built in $((SECONDS - start)) s (the full log is $log)" >&2
rsimage="$here/build/default/bin/rsimage"

if (($#)); then
  cd "$caller"  # relative paths in the arguments mean what the caller meant
  exec "$rsimage" "$@"
fi

# The sample job, into out/ beside this script.
exec scripts/sample_job.sh "$rsimage"
