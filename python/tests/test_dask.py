# rsimage.dask: batches on a local dask cluster of three worker processes (loopback only, no
# dashboard) give the built tool's outputs byte for byte, survive a worker killed in mid-chunk, report a
# bad input by name, return small records and resume where a run stopped.
import hashlib
import json
import os
import pathlib
import pickle
import subprocess
import sys
import threading

import numpy as np
import pytest

import rsimage

distributed = pytest.importorskip("distributed")
import rsimage.dask  # noqa: E402

IMAGES = 1000


def folder_manifest(folder):
    """{name: SHA-256} of every file in the folder but the batch's own manifest."""
    return {path.name: hashlib.sha256(path.read_bytes()).hexdigest()
            for path in pathlib.Path(folder).iterdir() if path.name != rsimage.dask.MANIFEST}


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """IMAGES small PNGs of 32 x 32 to 96 x 96 pixels, some translucent."""
    folder = tmp_path_factory.mktemp("images")
    rng = np.random.default_rng(18)
    for number in range(IMAGES):
        height, width = rng.integers(32, 97, 2)
        pixels = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
        if number % 3:
            pixels[..., 3] = 255
        rsimage.write(folder / f"img{number:04d}.png", pixels)
    return folder


@pytest.fixture(scope="module")
def blurred(images, tool, tmp_path_factory):
    """The tool's own batch of the images: {name: SHA-256}."""
    out = tmp_path_factory.mktemp("tool-blur")
    tool("blur", "--radius", "3", "-o", out, *sorted(images.iterdir()))
    return folder_manifest(out)


def no_temporaries(folder):
    return [name for name in os.listdir(folder) if ".rsimage-" in name and name != rsimage.dask.MANIFEST]


def test_a_thousand_files_as_the_tool_writes_them(client, images, blurred, tmp_path):
    records = rsimage.dask.run_batch(client, "blur", images, tmp_path, {"radius": 3}, chunk_seconds=0.1)
    assert folder_manifest(tmp_path) == blurred
    assert [record["status"] for record in records] == ["written"] * IMAGES
    assert {record["output"]: record["sha256"] for record in records} == blurred
    assert all(record["bytes"] == (tmp_path / record["output"]).stat().st_size for record in records)
    # Small records, never pixels.
    assert len(json.dumps(records)) < 1024 * IMAGES and len(pickle.dumps(records)) < 1024 * IMAGES
    assert max(len(json.dumps(record)) for record in records) < 1024
    # Each worker process works on its share of the cores.
    share = max(1, len(os.sched_getaffinity(0)) // 3)
    threads = client.run(lambda: rsimage.dask._worker._context.threads)
    assert sorted(threads.values()) == [share] * 3


@pytest.mark.parametrize("command, options, words", [
    ("encode", {"quality": 85, "progressive": True}, ["encode", "--quality", "85", "--progressive"]),
    ("encode", {"auto_orient": True, "to_srgb": True, "comment": "batch", "stripe": 16},
     ["encode", "--auto-orient", "--to-srgb", "--comment", "batch", "--stripe", "16"]),
    ("grade", {"intensity": 192, "nearest": True}, ["grade", "--intensity", "192", "--nearest"]),
    ("grade", {"interpolation": "tetrahedral", "format": "png", "png_level": 1},
     ["grade", "--interpolation", "tetrahedral", "--format", "png", "--png-level", "1"]),
    ("blur", {"radius": 5, "format": "jpeg", "quality": 90}, ["blur", "--radius", "5", "--format", "jpeg",
                                                             "--quality", "90"]),
    ("blur", {"sigma": 2.5, "auto_orient": True, "strip": True}, ["blur", "--sigma", "2.5", "--auto-orient",
                                                                 "--strip"]),
    ("blur", {"radius": 2, "format": "webp", "quality": 70}, ["blur", "--radius", "2", "--format", "webp",
                                                             "--quality", "70"]),
    ("grade", {"format": "tiff", "tiff_compression": "lzw"}, ["grade", "--format", "tiff", "--tiff-compression",
                                                             "lzw"]),
])
def test_each_command_as_the_tool(client, photo_path, cube_path, tool, tmp_path, command, options, words):
    # Inputs of every format, a PNG named .jpg (named by its contents), gray and palette PNGs (which a
    # PNG output keeps), and a photo with an EXIF orientation and a colour profile.
    from PIL import Image
    inputs = tmp_path / "in"
    inputs.mkdir()
    photo = rsimage.read(photo_path)
    for name in ("a.png", "b.jpg", "c.ppm", "d.pam"):
        rsimage.write(inputs / name, photo)
    rsimage.write(inputs / "e.jpg", photo, format="png")
    (inputs / "f.jpg").write_bytes((photo_path.parent / "chelsea-tagged.jpg").read_bytes())
    colour = Image.fromarray(photo.pixels[..., :3])
    colour.convert("L").save(inputs / "g.png")
    colour.convert("P", palette=Image.ADAPTIVE, colors=64).save(inputs / "h.png")
    tool("blur", "--radius", "0", photo_path, inputs / "i.webp", "--lossless")
    tool("blur", "--radius", "0", photo_path, inputs / "j.tif")
    paths = sorted(inputs.iterdir())
    mine, theirs = tmp_path / "mine", tmp_path / "theirs"
    mine.mkdir()
    theirs.mkdir()
    if command == "grade":
        options = {**options, "cube": cube_path}
        words = [*words, "-o", theirs, cube_path]
    else:
        words = [*words, "-o", theirs]
    tool(*words, *paths)
    records = rsimage.dask.run_batch(client, command, paths, mine, options)
    assert {record["status"] for record in records} == {"written"}
    assert folder_manifest(mine) == folder_manifest(theirs)


class KillOnce(distributed.WorkerPlugin):
    """Ends the first worker process that has been executing one of a batch's chunks for a moment (and has
    done a few before), in mid-chunk, as a crash would: os._exit, no clean-up. `claim` is a file whose
    creation claims the one kill among all workers, those the nanny starts anew included."""

    name = "kill-once"

    def __init__(self, claim):
        self.claim = claim

    def setup(self, worker):
        self.worker = worker
        self.started = 0

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing" or not str(key).startswith("rsimage-batch-"):
            return
        self.started += 1
        if self.started >= 3:
            threading.Thread(target=self._kill_if_still_executing, args=(key,), daemon=True).start()

    def _kill_if_still_executing(self, key):
        threading.Event().wait(0.002)
        task = self.worker.state.tasks.get(key)
        if task is None or task.state != "executing":
            return
        try:
            os.close(os.open(self.claim, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            return
        os._exit(1)


def test_a_worker_killed_in_mid_chunk(client, images, blurred, tmp_path):
    claim = tmp_path / "killed"
    out = tmp_path / "out"
    out.mkdir()
    client.register_worker_plugin(KillOnce(str(claim)))
    try:
        records = rsimage.dask.run_batch(client, "blur", images, out, {"radius": 3}, chunk_seconds=0.02)
    finally:
        client.unregister_worker_plugin(KillOnce.name)
    assert claim.exists(), "no worker was killed"
    assert {record["status"] for record in records} == {"written"}
    assert folder_manifest(out) == blurred
    assert no_temporaries(out) == []
    client.wait_for_workers(3)


def test_a_corrupt_input_fails_alone(client, images, tmp_path, monkeypatch):
    # Named relative to the client's folder, which is not the workers'.
    monkeypatch.chdir(tmp_path)
    inputs = sorted(images.iterdir())[:40]
    pathlib.Path("bad.png").write_bytes(inputs[0].read_bytes()[:100])  # cut short in its image data
    os.mkdir("out")
    records = rsimage.dask.run_batch(client, "blur", [*inputs[:20], "bad.png", *inputs[20:]], "out", {"radius": 3})
    failed = [record for record in records if record["status"] != "written"]
    assert [(record["input"], record["status"]) for record in failed] == [("bad.png", "failed")]
    assert failed[0]["error"].startswith("bad.png: ")
    assert sorted(os.listdir("out")) == sorted([rsimage.dask.MANIFEST] + [path.name for path in inputs])


def test_resume_skips_what_is_done(client, images, blurred, tmp_path):
    inputs = sorted(images.iterdir())[:60]
    expected = {path.name: blurred[path.name] for path in inputs}
    rsimage.dask.run_batch(client, "blur", inputs, tmp_path, {"radius": 3})
    (tmp_path / inputs[5].name).unlink()  # lost
    (tmp_path / inputs[7].name).write_bytes(b"changed since")  # no longer what was written
    records = rsimage.dask.run_batch(client, "blur", inputs, tmp_path, {"radius": 3}, resume=True)
    redone = sorted(record["output"] for record in records if record["status"] == "written")
    assert redone == sorted([inputs[5].name, inputs[7].name])
    assert {record["status"] for record in records} == {"written", "skipped"}
    assert folder_manifest(tmp_path) == expected
    # Other options make other bytes: nothing is skipped.
    records = rsimage.dask.run_batch(client, "blur", inputs, tmp_path, {"radius": 4}, resume=True)
    assert {record["status"] for record in records} == {"written"}


@pytest.mark.parametrize("options, inputs, refusal", [
    ({"radius": 3, "quality": 90}, ["a.png"], "--quality applies to JPEG and WebP output only"),
    ({"radius": 3, "lossless": True}, ["a.jpg"], "--lossless applies to WebP output only"),
    ({"radius": 3}, ["a.png", "old/a.png"], "would both be written to"),
    ({"radius": 3, "kernel": 2}, ["a.png"], "takes no option 'kernel'"),
    ({}, ["a.png"], "needs a radius"),
    ({"radius": 255}, ["a.png"], "radius must be 0 to 254"),
])
def test_refused_before_any_work(client, tmp_path, options, inputs, refusal):
    with pytest.raises(ValueError, match=refusal):
        rsimage.dask.run_batch(client, "blur", [str(tmp_path / name) for name in inputs], tmp_path, options)
    assert os.listdir(tmp_path) == []


def test_the_command_line(client, images, blurred, tmp_path):
    inputs = sorted(images.iterdir())[:30]
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"no image")
    out = tmp_path / "out"
    out.mkdir()
    scheduler = client.scheduler.address
    run = [sys.executable, "-m", "rsimage.dask", "--scheduler", scheduler]
    done = subprocess.run([*run, "blur", "--radius", "3", "-o", out, *inputs], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert folder_manifest(out) == {path.name: blurred[path.name] for path in inputs}
    done = subprocess.run([*run, "--resume", "blur", "--radius", "3", "-o", out, bad, *inputs],
                          capture_output=True, text=True)
    assert done.returncode == 1
    assert f"rsimage: error: {bad}" in done.stderr
    assert "0 of 31 files written, 30 done before, 1 failed" in done.stderr
    done = subprocess.run([*run, "blur", "--radius", "3", "--quality", "80", "-o", out, *inputs],
                          capture_output=True, text=True)
    assert done.returncode == 2 and "--quality applies to JPEG and WebP output only" in done.stderr
