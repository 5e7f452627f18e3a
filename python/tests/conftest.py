# Fixtures of the module's tests: the built tool to compare with, the project's sample photo and cube.
# ctest runs them with PYTHONPATH at the build tree's package and RSIMAGE_TOOL at the built program.
import os
import pathlib
import subprocess

import numpy as np
import pytest

import rsimage

DATA = pathlib.Path(__file__).resolve().parents[2] / "tools" / "data"


@pytest.fixture(scope="session")
def photo_path():
    return DATA / "chelsea.png"


@pytest.fixture(scope="session")
def cube_path():
    return DATA / "warm.cube"


@pytest.fixture(scope="session")
def photo(photo_path):
    pixels = rsimage.read(photo_path).pixels
    pixels.setflags(write=False)
    return pixels


@pytest.fixture(scope="session")
def translucent(photo):
    """The photo with an alpha that varies across it, so that straight and premultiplied blurs differ."""
    pixels = photo.copy()
    pixels[..., 3] = (np.arange(pixels.shape[1]) * 255 // max(pixels.shape[1] - 1, 1)).astype(np.uint8)
    return pixels


@pytest.fixture(scope="session")
def tool():
    """Runs the built rsimage with the arguments, in the given folder; returns its standard output."""
    program = os.environ.get("RSIMAGE_TOOL")
    if not program:
        pytest.skip("RSIMAGE_TOOL names no built rsimage program (ctest sets it)")

    def run(*args, cwd=None):
        done = subprocess.run([program, *map(str, args), "--quiet"], cwd=cwd, capture_output=True)
        if done.returncode != 0:
            raise AssertionError(f"rsimage {' '.join(map(str, args))} failed: {done.stderr.decode()}")
        return done.stdout

    return run
