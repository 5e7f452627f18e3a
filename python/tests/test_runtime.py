# How the module behaves in a Python process: other threads run while it computes, memory stays flat
# over many calls, a forked child computes with a pool of its own, cubes pickle.
import os
import pickle
import threading
import time

import numpy as np
import pytest

import rsimage


def test_other_threads_run_while_a_call_computes():
    image = np.random.default_rng(1).integers(0, 256, (3000, 3000, 4), np.uint8)
    context = rsimage.Context(threads=1)
    done = threading.Event()
    iterations = [0]

    def count():
        while not done.is_set():
            iterations[0] += 1

    def counted(work):
        """The counter's iterations during work(), per second of it."""
        before, start = iterations[0], time.perf_counter()
        work()
        return (iterations[0] - before) / (time.perf_counter() - start)

    def kept_pace(call):
        """The best of three tries of the counter's pace during call() against its pace just before it,
        alone: a busy machine (other tests beside this one) may hold the counter up in one try, but a
        held GIL holds it up in every one."""
        paces = []
        for _ in range(3):
            alone = counted(lambda: time.sleep(0.05))
            paces.append(counted(call) / alone)
        return max(paces)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        paces = [kept_pace(call) for call in [
            lambda: rsimage.blur(image, radius=100, context=context),
            lambda: rsimage.grade(image, rsimage.Cube.identity(), context=context),
            lambda: rsimage.fade(image, image, context=context),
            lambda: rsimage.encode_jpeg(image, quality=95, context=context),
        ]]
    finally:
        done.set()
        counter.join()
    # With the GIL held through a call the counter runs only in the interpreter's switch interval around
    # it (at most 5 ms of a call that takes tens: a few per cent of its pace); released, it keeps most of
    # its pace, also on a busy machine.
    assert min(paces) > 0.15, paces


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.mark.skipif(os.environ.get("RSIMAGE_SANITIZER") == "address",
                    reason="AddressSanitizer holds freed memory back, so resident memory grows by design")
def test_memory_stays_flat_over_many_calls(photo):
    small = np.ascontiguousarray(photo[:64, :64])
    cube = rsimage.Cube.identity()
    context = rsimage.Context(threads=1)
    out = np.empty_like(small)

    def calls(count):
        for i in range(count):
            rsimage.blur(small, radius=3, context=context)
            rsimage.grade(small[..., :3], cube, context=context)
            rsimage.fade(small, small, alpha=i % 256, out=out, context=context)
            rsimage.encode_jpeg(small, context=context)
            try:
                rsimage.blur(small, radius=300, context=context)
            except rsimage.Error:
                pass

    calls(200)  # the pools, tables and caches of a first run
    samples = []
    for _ in range(5):
        calls(400)
        samples.append(resident_kib())
    # 2000 rounds of five calls sampled: a leak of 2 KiB a call (a sixth of the image) passes 16 MiB.
    assert samples[-1] - samples[0] < 16 * 1024, samples


def test_a_forked_child_computes_the_same(photo):
    expected = rsimage.blur(photo, radius=7).tobytes() + rsimage.encode_jpeg(photo, restart=True)
    own = rsimage.Context(threads=3)
    rsimage.fade(photo, photo, context=own)  # both pools have worker threads before the fork
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            got = rsimage.blur(photo, radius=7).tobytes() + rsimage.encode_jpeg(photo, restart=True)
            rsimage.fade(photo, photo, context=own)
            os.write(writer, b"same" if got == expected else b"different")
        finally:
            os._exit(0)
    os.close(writer)
    answer = os.read(reader, 100)
    os.close(reader)
    _, status = os.waitpid(child, 0)
    assert os.WIFEXITED(status) and answer == b"same", (status, answer)


def test_cubes_pickle_and_share_their_entries(cube_path):
    cube = rsimage.Cube.read(cube_path)
    copy = pickle.loads(pickle.dumps(cube))
    assert copy == cube and copy != rsimage.Cube.identity()
    np.testing.assert_array_equal(copy.array, cube.array)
    assert cube.array.shape == (512, 512, 4) and not cube.array.flags.writeable
    with pytest.raises(ValueError, match="holds 1048576 bytes"):
        rsimage.Cube.__new__(rsimage.Cube).__setstate__(b"short")
    rebuilt = rsimage.Cube.from_array(cube.array)
    assert rebuilt == cube
    assert rsimage.Cube.from_array(cube.flatten(), hald=True) == cube
    with pytest.raises(ValueError, match="a tiled cube is 512 x 512 pixels, not 512 x 64"):
        rsimage.Cube.from_array(cube.array[:64])


def test_contexts_take_their_threads():
    assert rsimage.Context(threads=3).threads == 3
    assert rsimage.Context().threads == os.cpu_count() or rsimage.Context().threads >= 1
    with pytest.raises(ValueError, match="threads must be 0"):
        rsimage.Context(threads=-2)
