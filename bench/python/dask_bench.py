"""Batches on a dask cluster against the tool's own batch on the same cores: a LocalCluster of worker
processes (rsimage.dask.run_batch) and ``rsimage COMMAND -o DIR --jobs N`` over the same photos, both
pinned to the same CPUs. Run with Debian's interpreter and the build tree's module:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/dask_bench.py --corpus CORPUS --cpus 0-5

The photos are made from the corpus's pictures (CORPUS: its .jpg and .png files): COUNT crops of about
3.8 megapixels (2400 x 1600) from them tiled and mirrored, each at its own offset, written as JPEG
quality 90, as photos come. The tool works on as many files at once as the cluster (each worker
process does 4 of its chunk at a time), unless --jobs says otherwise. Every run writes into a fresh folder; the outputs of the two are checked to
be the same bytes. Figures are seconds of wall time, the median of the repetitions, the two contenders
taking turns so that a busy spell of the machine hits both, and the ratio of their speeds.
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy as np

import rsimage
import rsimage.dask
from distributed import Client, LocalCluster

SOURCE = pathlib.Path(__file__).resolve().parents[2]
WIDTH, HEIGHT = 2400, 1600

COMMANDS = {
    "blur": (["blur", "--radius", "5"], {"radius": 5}),
    "encode": (["encode", "--quality", "85", "--progressive"], {"quality": 85, "progressive": True}),
}


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


def make_photos(corpus, count, folder):
    sources = [rsimage.read(path).pixels for path in sorted(pathlib.Path(corpus).iterdir())
               if path.suffix.lower() in (".jpg", ".png")]
    paths = []
    for number in range(count):
        source = sources[number % len(sources)]
        # Tiled with its mirror images so that any crop is continuous, large enough for the crop.
        tile = np.concatenate([source, source[:, ::-1]], axis=1)
        tile = np.concatenate([tile, tile[::-1]], axis=0)
        top, left = (number * 37) % tile.shape[0], (number * 53) % tile.shape[1]
        rows = (top + np.arange(HEIGHT)) % tile.shape[0]
        columns = (left + np.arange(WIDTH)) % tile.shape[1]
        path = folder / f"photo{number:04d}.jpg"
        rsimage.write(path, np.ascontiguousarray(tile[np.ix_(rows, columns)]), quality=90)
        paths.append(path)
    return paths


def digests(folder):
    return {path.name: hashlib.sha256(path.read_bytes()).hexdigest()
            for path in pathlib.Path(folder).iterdir() if path.name != rsimage.dask.MANIFEST}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(SOURCE / "build" / "default"))
    parser.add_argument("--corpus", default=os.environ.get("RSIMAGE_CORPUS"), required="RSIMAGE_CORPUS" not in os.environ)
    parser.add_argument("--count", type=int, default=200, help="photos in the batch (default 200)")
    parser.add_argument("--cpus", default="0-5", help="the CPUs both contenders run on (default 0-5)")
    parser.add_argument("--workers", type=int, default=3, help="worker processes of the cluster (default 3)")
    parser.add_argument("--jobs", type=int, default=0,
                        help="the tool's --jobs (default: as many files at once as the cluster has, 4 a worker)")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--commands", default="blur,encode")
    arguments = parser.parse_args()

    cpus = cpu_list(arguments.cpus)
    os.sched_setaffinity(0, cpus)  # the tool, the cluster's processes and their threads inherit it
    jobs = arguments.jobs or 4 * arguments.workers
    program = pathlib.Path(arguments.build) / "bin" / "rsimage"
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="rsimage-dask-bench-"))
    try:
        photos_dir = scratch / "photos"
        photos_dir.mkdir()
        photos = make_photos(arguments.corpus, arguments.count, photos_dir)
        megapixels = len(photos) * WIDTH * HEIGHT / 1e6
        print(f"{len(photos)} photos of {WIDTH} x {HEIGHT} ({megapixels:.0f} MP), on {len(cpus)} CPUs; "
              f"tool --jobs {jobs}, cluster of {arguments.workers} worker processes")
        with LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            for name in arguments.commands.split(","):
                words, options = COMMANDS[name]
                folders = {}

                def fresh(contender):
                    folder = scratch / contender
                    shutil.rmtree(folder, ignore_errors=True)
                    folder.mkdir()
                    folders[contender] = folder
                    return folder

                def tool():
                    subprocess.run([str(program), *words, "-o", str(fresh("tool")), *map(str, photos),
                                    "--jobs", str(jobs), "--quiet"], check=True)

                def cluster_batch():
                    records = rsimage.dask.run_batch(client, name, photos_dir, fresh("dask"), options)
                    assert all(record["status"] == "written" for record in records), records

                times = {"tool": [], "dask": []}
                for repetition in range(arguments.repetitions + 1):
                    for contender, work in (("tool", tool), ("dask", cluster_batch)):
                        start = time.perf_counter()
                        work()
                        if repetition:  # the first round warms the caches and the workers
                            times[contender].append(time.perf_counter() - start)
                assert digests(folders["tool"]) == digests(folders["dask"]), "the outputs differ"
                tool_s, dask_s = statistics.median(times["tool"]), statistics.median(times["dask"])
                print(f"{name:7s} tool {tool_s:6.2f} s ({megapixels / tool_s:6.0f} MP/s)   "
                      f"dask {dask_s:6.2f} s ({megapixels / dask_s:6.0f} MP/s)   dask/tool speed {tool_s / dask_s:.2f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
