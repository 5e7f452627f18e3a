"""Chunks of a batch: runs of files in the plan's order, each weighed to keep a worker busy for about
chunk_seconds, so that the scheduler's cost per task (about a millisecond) stays small beside it.

A file is weighed before it is read, from its size on disk: its pixels are those its header claims for
a PNG (read from the first 24 bytes), and are guessed from its bytes for the others: about 4 pixels a
byte for JPEG, WebP, HEIC and AVIF at common qualities, 3 or 4 bytes a pixel for PPM and PAM, 2 for
TIFF. The cost of a file is a fixed part (opening,
writing and renaming) plus a part per pixel (reading, the operation and writing), measured on the
tool's batches for PNG and JPEG outputs and guessed for the others: rough, but within a few times of the
truth, which is all the sizing needs."""

import os
import struct

_PNG = b"\x89PNG\r\n\x1a\n"
# Seconds of one worker's work per file and per megapixel, by the format written.
_PER_FILE = 0.0008
_PER_MEGAPIXEL = {"png": 0.3, "jpeg": 0.03, "ppm": 0.02, "pam": 0.02, "webp": 0.3, "tiff": 0.1}


def _pixels(path):
    """The pixels a file likely holds, from its first bytes and its size; 0 when it cannot be read."""
    try:
        with open(path, "rb") as file:
            start = file.read(24)
            size = os.fstat(file.fileno()).st_size
    except OSError:
        return 0
    if start.startswith(_PNG) and start[12:16] == b"IHDR":
        width, height = struct.unpack(">II", start[16:24])
        return width * height
    if start.startswith(b"\xff\xd8\xff") or start[:4] == b"RIFF" or start[4:8] == b"ftyp":
        return size * 4  # JPEG, WebP, HEIC and AVIF: lossy, mostly
    if start[:2] in (b"P6", b"P7"):
        return size // 3
    return size // 2  # TIFF and the rest: compressed without loss, or not at all


def _written_format(output):
    extension = os.path.splitext(output)[1].lower()
    return {".jpg": "jpeg", ".jpeg": "jpeg", ".ppm": "ppm", ".pam": "pam", ".webp": "webp", ".tif": "tiff",
            ".tiff": "tiff"}.get(extension, "png")


def seconds(planned):
    """The estimated seconds of one worker's work for each (input, output) of the plan."""
    return [_PER_FILE + _pixels(input) / 1e6 * _PER_MEGAPIXEL[_written_format(output)] for input, output in planned]


# The least time a chunk is cut to when a batch is spread thinner for the workers' sake: the scheduler's
# millisecond a task stays well under a percent of it.
LEAST_SECONDS = 0.2


def chunks(planned, chunk_seconds, slots=1, jobs=1):
    """The plan's files cut into runs in order, lists of (index in the plan, input, output), each about
    chunk_seconds of a worker's time (a file heavier than that alone). A worker does `jobs` files of a
    run at once, and a run ends with the slowest of its last files, so a run holds about jobs times
    chunk_seconds of one thread's work, and enough files that the wait for its last few is short
    beside it. A batch too small to give each of the cluster's `slots` (its worker threads) four runs is
    cut finer, but not below LEAST_SECONDS a run, so that the last runs to finish are short and every
    worker has its share."""
    costs = seconds(planned)
    jobs = max(1, jobs)
    spread = sum(costs) / (4 * max(1, slots))
    target = min(chunk_seconds * jobs, max(spread, LEAST_SECONDS * jobs))
    runs, run, held = [], [], 0.0
    for index, ((input, output), cost) in enumerate(zip(planned, costs)):
        if run and held + cost > target:
            runs.append(run)
            run, held = [], 0.0
        run.append((index, input, output))
        held += cost
    if run:
        runs.append(run)
    return runs
