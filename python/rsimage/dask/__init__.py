"""Batches of image files on a dask cluster: the tool's ``encode``, ``blur`` and ``grade`` with
``-o DIR``, the files spread over the workers of a ``distributed.Client``.

    from distributed import Client, LocalCluster
    import rsimage.dask

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        records = rsimage.dask.run_batch(client, "blur", "photos/", "soft/", {"radius": 5})

The outputs are those of ``rsimage blur --radius 5 -o soft/ photos/*``, byte for byte, under the same
names. The client names every output and refuses what the tool refuses before any work; the files are
sent to the workers in chunks of paths, each about ``chunk_seconds`` of work, and every chunk is done by
the host's batch on the worker's own rsimage context. Only paths go to the workers and only a small
record per file comes back, so the client, the workers and the inputs' and outputs' folders must share
their storage (one machine, or a shared file system mounted at the same path on every node).

An output appears only by a rename of a complete file and its bytes follow from the input and the
options alone, so a chunk that the scheduler runs again (its worker died) or twice does no harm. The
output folder's manifest (``.rsimage-batch.jsonl``, see _manifest.py) records each file written as it
comes back, and ``resume=True`` skips the files whose record still holds.
"""

import hashlib
import os
import re

from . import _chunks, _manifest, _options, _worker

__all__ = ["run_batch", "MANIFEST"]

MANIFEST = _manifest.NAME
_IMAGE_EXTENSIONS = (".png", ".jpg", ".jpeg", ".ppm", ".pam", ".webp", ".tif", ".tiff", ".heic", ".heif", ".avif")


def _images_in(folder):
    names = sorted(name for name in os.listdir(folder)
                   if not name.startswith(".") and name.lower().endswith(_IMAGE_EXTENSIONS)
                   and os.path.isfile(os.path.join(folder, name)))
    return [os.path.join(folder, name) for name in names]


def _inputs_of(inputs):
    """The inputs as a list of paths: a path or a list of them, where a folder gives its image files
    (named as a format the tool reads, any case, not hidden) in name order."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    paths = []
    for path in inputs:
        path = os.fsdecode(os.fspath(path))
        paths += _images_in(path) if os.path.isdir(path) else [path]
    return paths


def _cube_of(options):
    """Grade's cube read once on the client, as the tool reads it, so that a bad one stops the batch
    before any work; what the workers read it by (each once); and the SHA-256 of its file, which the
    manifest records."""
    from rsimage import _rsimage
    path = options["cube"]
    reading = (path, options.get("hald", False), "interpolation" in options, options["max_pixels"],
               options["limit_name"])
    _rsimage._BatchCube(*reading)
    found = os.stat(path)
    # The workers read it by its absolute path: their folder is not the client's.
    return (os.path.abspath(path),) + reading[1:] + (found.st_size, found.st_mtime_ns), _worker.sha256_of(path)


def _cluster_shape(client):
    """The worker processes on each host, and the worker threads of the whole cluster."""
    hosts, threads = {}, 0
    for worker in client.scheduler_info()["workers"].values():
        hosts[worker["host"]] = hosts.get(worker["host"], 0) + 1
        threads += worker.get("nthreads", 1)
    return hosts, threads


# A temporary of the careful writer: ".NAME.rsimage-XXXXXX", NAME cut short only when the folder's limit
# on a name needs it.
_TEMPORARY = re.compile(r"\.(.+)\.rsimage-[A-Za-z0-9]{6}", re.S)


def _remove_leftovers(folder, planned):
    """Removes the temporaries of this batch's outputs from the folder. A worker that dies in the instant
    between linking a finished output to its temporary name and renaming it into place leaves one; the
    chunk has been done again since, so the output is in place and the temporary is a stray copy."""
    names = {os.path.basename(output) for _, output in planned}
    for entry in os.scandir(folder):
        found = _TEMPORARY.fullmatch(entry.name)
        if not found or not entry.is_file(follow_symlinks=False):
            continue
        stem = found.group(1)
        if stem in names or (len(entry.name) >= 240 and any(name.startswith(stem) for name in names)):
            try:
                os.unlink(entry.path)
            except FileNotFoundError:
                pass


def _record(input, output, status, size=None, digest=None, error=None):
    return {"input": input, "output": os.path.basename(output), "status": status, "bytes": size,
            "sha256": digest, "error": error}


def run_batch(client, command, inputs, output_dir, options=None, *, chunk_seconds=0.5, resume=False):
    """Runs ``rsimage COMMAND [OPTIONS] -o output_dir INPUT...`` on the client's cluster; returns one
    record per input, in the inputs' order: a dict of input (as given), output (its name in output_dir),
    status ("written", "failed", or "skipped" for a file that resume found done), bytes and sha256 of
    the output, and error (the tool's message naming the file) for a failed one.

    command: "encode", "blur" or "grade". inputs: a list of paths, or a folder, whose image files are
    taken (.png, .jpg, .jpeg, .ppm, .pam, .webp, .tif, .tiff, .heic, .heif, .avif; not hidden).
    output_dir: an existing folder.
    options: the tool's options of the command as keywords, dashes as underscores: radius or sigma,
    premultiplied (blur); cube (the CUBE argument), intensity, nearest or interpolation, hald (grade);
    stripe, comment, restart (encode); format, quality, optimize, progressive, png_level, lossless,
    tiff_compression, strip, auto_orient, to_srgb, max_pixels (as the tool takes them); and how the work is spread: jobs (files
    at once in each chunk, default 4) and threads (of each worker process's context; default: the
    host's cores shared among its worker processes).
    chunk_seconds: the time of a worker that each task is sized for (its jobs files at once), estimated
    from the files' sizes before they are read; a batch too small to give every worker thread four
    tasks is cut finer, down to 0.2 s a task. The scheduler spends about a millisecond on each.
    resume: skip the files that the output folder's manifest shows done and unchanged.

    Raises ValueError for a request the tool refuses as a wrong command line (an unknown option, two
    inputs writing one name, a JPEG option for an output that is not JPEG), rsimage.Error when the
    output folder is missing, an output would replace an input, or grade's cube cannot be read.
    """
    import rsimage
    from distributed import as_completed

    options = _options.checked(command, options)
    inputs = _inputs_of(inputs)
    output_dir = os.fsdecode(os.fspath(output_dir))
    cube, cube_digest = _cube_of(options) if command == "grade" else (None, None)
    also_read = [options["cube"]] if command == "grade" else []
    planned = rsimage._rsimage._plan_batch(output_dir, inputs, command, options.get("format"), also_read)
    _options.refuse_misplaced(command, options, [output for _, output in planned])
    batch = _options.what_it_makes(command, options)
    if cube_digest:
        batch["cube_sha256"] = cube_digest
    kept = _manifest.done_before(output_dir, batch, planned) if resume else {}

    records = [None] * len(planned)
    left = []
    for index, (input, output) in enumerate(planned):
        line = kept.get(os.path.basename(output))
        if line:
            records[index] = _record(input, output, "skipped", line["bytes"], line["sha256"])
        else:
            left.append((input, output))
    positions = [index for index, record in enumerate(records) if record is None]
    manifest = _manifest.Manifest(output_dir, batch, kept)
    try:
        if left:
            worker_options = {name: value for name, value in options.items() if name not in ("cube", "hald")}
            hosts, slots = _cluster_shape(client)
            token = hashlib.sha256(os.urandom(16)).hexdigest()[:16]
            futures = {}
            for number, chunk in enumerate(_chunks.chunks(left, chunk_seconds, slots, options.get("jobs", 4))):
                # Absolute paths: a worker's folder is not the client's.
                chunk = [(positions[index], os.path.abspath(input), os.path.abspath(output))
                         for index, input, output in chunk]
                future = client.submit(_worker.run_chunk, chunk, command, worker_options, cube, hosts,
                                       key=f"rsimage-batch-{token}-{number}", retries=2)
                futures[future] = chunk
            for future in as_completed(list(futures)):
                chunk = futures.pop(future)
                try:
                    done = future.result()
                except Exception as failure:  # the chunk itself failed, on every try: each of its files did
                    message = _worker._short(f"{type(failure).__name__}: {failure}")
                    for index, _, _ in chunk:
                        input, output = planned[index]
                        records[index] = _record(input, output, "failed", error=f"{input}: {message}")
                    continue
                for (index, full_input, full_output), (_, status, size, digest, error) in zip(chunk, done):
                    input, output = planned[index]
                    if error:  # named as the caller named the files
                        error = error.replace(full_input, input).replace(full_output, output)
                    records[index] = _record(input, output, status, size if status == "written" else None,
                                             digest, error)
                    if status == "written":
                        manifest.add(input, output, size, digest)
        _remove_leftovers(output_dir, left)
    finally:
        manifest.close()
    return records
