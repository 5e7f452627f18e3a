"""What runs on a worker: one chunk of a batch, done by the host's batch on this process's own context,
and a small record for each file (the SHA-256 of its output, read back as it is written; never pixels).

Every worker process keeps one rsimage.Context, made on its first chunk, with its share of the host's
cores: the cores this process may run on, divided among the worker processes on its host (which the
client counts when it sends the chunk), unless the batch names its threads."""

import hashlib
import os

import rsimage
from rsimage import _rsimage

_context = None  # this process's context, made on its first chunk
_MAX_ERROR = 480  # bytes of an error message kept in a record, so that records stay small


def _share_of_cores(workers_here):
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    return max(1, cores // max(1, workers_here))


def _context_for(threads, workers_here):
    global _context
    wanted = threads or _share_of_cores(workers_here)
    if _context is None or _context.threads != wanted:
        _context = rsimage.Context(threads=wanted)
    return _context


def _workers_on_this_host(worker_hosts):
    try:
        from distributed import get_worker
        from distributed.comm import get_address_host
        host = get_address_host(get_worker().address)
    except (ImportError, ValueError):
        return 1
    return worker_hosts.get(host, 1)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _short(message):
    data = message.encode("utf-8", "backslashreplace")
    return message if len(data) <= _MAX_ERROR else data[:_MAX_ERROR].decode("utf-8", "ignore") + "..."


_cubes = {}  # grade's cubes read by this process, by what identifies them


def _cube_for(cube):
    """Grade's cube, read once per process: `cube` is (path, hald, smooth, max_pixels, limit_name, size,
    mtime_ns), the last two telling a file changed since apart."""
    if cube is None:
        return None
    if cube not in _cubes:
        _cubes.clear()
        _cubes[cube] = _rsimage._BatchCube(*cube[:5])
    return _cubes[cube]


def run_chunk(chunk, command, options, cube, worker_hosts):
    """Does the chunk's files [(index, input, output)] and returns a record for each: (index, status,
    bytes, sha256, error). Files the host could not start (a thread the system refused) are a failure
    of the whole chunk, which the scheduler runs again."""
    context = _context_for(options.get("threads"), _workers_on_this_host(worker_hosts))
    results = _rsimage._run_batch(
        [(input, output) for _, input, output in chunk], command, options.get("radius", 0), options.get("sigma"),
        options.get("premultiplied", False), _cube_for(cube), options.get("intensity", 255),
        options.get("nearest", False), options.get("interpolation"), options.get("format"),
        options.get("quality", 80), options.get("optimize", False), options.get("progressive", False),
        options.get("png_level"), options.get("stripe", 64), options.get("comment"), options.get("restart"),
        options.get("lossless", False), options.get("tiff_compression"), options.get("strip", False), options.get("auto_orient", False), options.get("to_srgb", False),
        options["max_pixels"], options["limit_name"], options.get("jobs", 4), context)
    records = []
    for (index, _, output), (_, _, status, size, digest, error) in zip(chunk, results):
        if status == "not started":
            raise RuntimeError(f"{output}: not started on this worker: {error or 'the batch stopped'}")
        records.append((index, status, size, digest, _short(error) if error else None))
    return records
