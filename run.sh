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
    # Only the tool and the libraries it loads; ./test.sh builds the rest.
    cmake --build --preset default --target rsimage -j "${RSIMAGE_JOBS:-$(nproc)}"  # RSIMAGE_JOBS: fewer jobs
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

# The sample job: each step prints the file it wrote and its size; the last line names the folder.
photo=tools/data/chelsea.png
cube=tools/data/warm.cube
out="$here/out"
mkdir -p "$out"
exec 2>&1  # rsimage's lines and these in the order they happen, on one stream
echo "sample job on $photo and $cube:"
"$rsimage" encode "$photo" "$out/chelsea.jpg" --quality 85
"$rsimage" blur "$photo" "$out/chelsea-blurred.png" --radius 6
"$rsimage" grade "$photo" "$cube" "$out/chelsea-graded.png"
"$rsimage" cube import "$cube" "$out/warm-cube.png"
"$rsimage" grade "$photo" "$out/warm-cube.png" "$out/chelsea-graded-nearest.jpg" --nearest --intensity 160
"$rsimage" fade "$out/chelsea-graded.png" "$out/chelsea-blurred.png" "$out/chelsea-faded.png" --alpha 96
"$rsimage" flatten "$out/warm-cube.png" "$out/warm-linear.cube"
echo "results in $out"
