#!/usr/bin/env bash
# The sample job of ./run.sh: the bundled photo encoded, blurred, graded through the bundled colour cube
# and cross-faded, into out/ of the current folder (which must hold tools/data). Each step prints the file
# it wrote and its size; the last line names the folder. The README's examples start from what it leaves.
# Argument: the rsimage program.
set -euo pipefail
rsimage=$1
photo=tools/data/chelsea.png
cube=tools/data/warm.cube
out="$PWD/out"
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
