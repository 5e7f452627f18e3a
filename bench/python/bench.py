"""Throughput of the Python module: against the C++ host API making the same calls on its own images
(libpython_bench_host.so, built in the same tree from host_calls.cpp and loaded here with ctypes), and
against what Python users call today for the same jobs (OpenCV, Pillow), all in this process. Run with Debian's interpreter and the build tree's module:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/bench.py --build build/default --corpus CORPUS

CORPUS is the folder of the benchmark photos (path-2560x1600.jpg, tiled 2 x 2: 5120 x 3200, 16.4 MP).
Figures are megapixels a second, the median of the repetitions after a warm-up, contenders interleaved.
"""

import argparse
import io
import os
import pathlib
import statistics
import sys
import time

import numpy as np

import rsimage

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def median_seconds(work, repetitions):
    work()
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def interleaved(contenders, repetitions):
    """Median seconds of each contender, run in turns so that a busy spell of the machine hits all."""
    for work in contenders.values():
        work()
    times = {name: [] for name in contenders}
    for _ in range(repetitions):
        for name, work in contenders.items():
            start = time.perf_counter()
            work()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


class Host:
    """The host API's calls on images of its own (host_calls.cpp), on a context of `threads` threads."""

    def __init__(self, build, threads, photo, second, cube):
        import ctypes
        self.library = ctypes.CDLL(str(pathlib.Path(build) / "lib" / "libpython_bench_host.so"))
        self.library.bench_open.restype = ctypes.c_void_p
        self.library.bench_open.argtypes = [ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32,
                                            ctypes.c_uint32, ctypes.c_void_p]
        for name in ["bench_close", "bench_blur", "bench_grade", "bench_fade", "bench_encode_jpeg"]:
            getattr(self.library, name).argtypes = [ctypes.c_void_p] + [ctypes.c_int] * {
                "bench_close": 0, "bench_blur": 1, "bench_grade": 0, "bench_fade": 1, "bench_encode_jpeg": 2}[name]
        self.handle = self.library.bench_open(threads, photo.ctypes.data, second.ctypes.data, photo.shape[1],
                                              photo.shape[0], np.ascontiguousarray(cube.array).ctypes.data)

    def close(self):
        self.library.bench_close(self.handle)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(SOURCE / "build" / "default"))
    parser.add_argument("--corpus", default=os.environ.get("RSIMAGE_CORPUS"), required="RSIMAGE_CORPUS" not in os.environ)
    parser.add_argument("--repetitions", type=int, default=9)
    args = parser.parse_args()

    import cv2
    from PIL import Image, ImageFilter

    tile = rsimage.read(pathlib.Path(args.corpus) / "path-2560x1600.jpg").pixels
    photo = np.ascontiguousarray(np.tile(tile, (2, 2, 1)))
    megapixels = photo.shape[0] * photo.shape[1] / 1e6
    cube_path = SOURCE / "tools" / "data" / "warm.cube"
    cube = rsimage.Cube.read(cube_path)
    cores = os.cpu_count()
    rows = []

    def figure(subject, seconds, peer_seconds=None, target=None):
        ours = megapixels / seconds
        line = {"subject": subject, "ours": ours}
        if peer_seconds is not None:
            line["peer"] = megapixels / peer_seconds
            line["ratio"] = peer_seconds / seconds
            line["target"] = target
        rows.append(line)
        text = f"{subject}: {ours:8.1f} MP/s"
        if peer_seconds is not None:
            verdict = "" if target is None else ("  met" if line["ratio"] >= target else "  MISSED")
            text += f" vs {line['peer']:8.1f} MP/s: {line['ratio']:.2f}x" + (f" (>= {target}){verdict}" if target else "")
        print(text, flush=True)

    # The module against the host API's own calls, one thread and all cores, in turns.
    for threads in [1, cores]:
        context = rsimage.Context(threads=threads)
        second = rsimage.blur(photo, radius=3, context=context)
        host = Host(args.build, threads, photo, second, cube)
        h, handle = host.library, host.handle
        label = "1 thread" if threads == 1 else f"all cores ({threads})"
        calls = {
            "blur r=10": (lambda: rsimage.blur(photo, radius=10, context=context), lambda: h.bench_blur(handle, 10)),
            "grade": (lambda: rsimage.grade(photo, cube, context=context), lambda: h.bench_grade(handle)),
            "fade": (lambda: rsimage.fade(photo, second, alpha=128, context=context), lambda: h.bench_fade(handle, 128)),
            "encode_jpeg q80": (lambda: rsimage.encode_jpeg(photo, context=context),
                                lambda: h.bench_encode_jpeg(handle, 80, -1)),
            "encode_jpeg q80 restarts": (lambda: rsimage.encode_jpeg(photo, restart=True, context=context),
                                         lambda: h.bench_encode_jpeg(handle, 80, 0)),
        }
        for subject, (ours, theirs) in calls.items():
            t = interleaved({"ours": ours, "host": theirs}, args.repetitions)
            figure(f"python vs host API: {subject}, {label}", t["ours"], t["host"], 0.95)
        host.close()

    # The module against OpenCV and Pillow, in this process.
    bgr = np.ascontiguousarray(photo[..., 2::-1])
    table = cube.flatten()  # entry b * 4096 + g * 64 + r: Pillow's order, red fastest
    lut = ImageFilter.Color3DLUT(64, (table[..., :3].reshape(-1, 3) / 255.0).tolist())
    pil_rgb = Image.fromarray(np.ascontiguousarray(photo[..., :3]))
    second = rsimage.blur(photo, radius=3)
    for threads in [1, cores]:
        cv2.setNumThreads(threads)
        context = rsimage.Context(threads=threads)
        label = "1 thread" if threads == 1 else f"all cores ({threads})"
        t = interleaved({
            "ours": lambda: rsimage.blur(photo, radius=10, context=context),
            "peer": lambda: cv2.GaussianBlur(photo, (21, 21), 0),
        }, args.repetitions)
        figure(f"blur r=10 vs cv2.GaussianBlur 21x21, {label}", t["ours"], t["peer"], 1.5)
        t = interleaved({
            "ours": lambda: rsimage.grade(photo, cube, context=context),
            "peer": lambda: pil_rgb.filter(lut),
        }, args.repetitions)
        figure(f"grade vs Pillow Color3DLUT 64^3 (one thread of its own), {label}", t["ours"], t["peer"], 5.0)
        t = interleaved({
            "ours": lambda: rsimage.fade(photo, second, alpha=128, context=context),
            "peer": lambda: cv2.addWeighted(photo, 0.5, second, 0.5, 0),
        }, args.repetitions)
        figure(f"fade vs cv2.addWeighted, {label}", t["ours"], t["peer"], 1.0 if threads == cores else None)
        # OpenCV 4.6 writes 4:2:0 whatever it is asked (it has no sampling setting yet), half the chroma
        # of our 4:4:4: Pillow's encoder (libjpeg-turbo), told subsampling=0, is the 4:4:4 peer.
        t = interleaved({
            "ours": lambda: rsimage.encode_jpeg(photo, context=context),
            "restarts": lambda: rsimage.encode_jpeg(photo, restart=True, context=context),
            "opencv": lambda: cv2.imencode(".jpg", bgr, [cv2.IMWRITE_JPEG_QUALITY, 80]),
            "pillow": lambda: pil_rgb.save(io.BytesIO(), "JPEG", quality=80, subsampling=0),
        }, args.repetitions)
        figure(f"encode_jpeg q80 4:4:4 vs Pillow q80 4:4:4, {label}", t["ours"], t["pillow"],
               0.9 if threads == 1 else None)
        figure(f"encode_jpeg q80 with restarts vs Pillow q80 4:4:4, {label}", t["restarts"], t["pillow"],
               3.0 if threads == cores else None)
        figure(f"encode_jpeg q80 4:4:4 vs cv2.imencode q80 (4:2:0), {label}", t["ours"], t["opencv"])
        figure(f"encode_jpeg q80 with restarts vs cv2.imencode q80 (4:2:0), {label}", t["restarts"], t["opencv"],
               3.0 if threads == cores else None)
    cv2.setNumThreads(cores)
    return 0


if __name__ == "__main__":
    sys.exit(main())
