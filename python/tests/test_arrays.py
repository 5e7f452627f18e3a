# What the module takes as an image and what it hands back: layouts read as they are or converted,
# wrong dtypes and shapes refused with what was expected, results that own their memory, out=.
import numpy as np
import pytest

import rsimage


def views(photo):
    """Arrays of other layouts holding the photo's pixels (or part of them), and those pixels packed."""
    fortran = np.asfortranarray(photo)
    read_only = photo.copy()
    read_only.setflags(write=False)
    return [
        ("C-contiguous", photo, photo),
        ("read-only", read_only, photo),
        ("Fortran order", fortran, photo),
        ("every other row and third column", photo[::2, ::3], np.ascontiguousarray(photo[::2, ::3])),
        ("upside down", photo[::-1], np.ascontiguousarray(photo[::-1])),
        ("channels reversed", photo[..., ::-1], np.ascontiguousarray(photo[..., ::-1])),
        ("a crop", photo[10:50, 20:90], np.ascontiguousarray(photo[10:50, 20:90])),
    ]


CALLS = {
    "blur": lambda image: rsimage.blur(image, radius=4),
    "grade": lambda image: rsimage.grade(image, rsimage.Cube.identity(), intensity=180),
    "fade": lambda image: rsimage.fade(image, np.zeros_like(image), alpha=90),
    "encode_jpeg": lambda image: rsimage.encode_jpeg(image, quality=75),
}


@pytest.mark.parametrize("call", CALLS)
def test_every_layout_gives_the_result_of_its_packed_pixels(translucent, call):
    for name, image, packed in views(translucent):
        expected = CALLS[call](packed)
        got = CALLS[call](image)
        if isinstance(got, bytes):
            assert got == expected, name
        else:
            np.testing.assert_array_equal(got, expected, err_msg=name)
            assert got.flags.c_contiguous and got.dtype == np.uint8, name


@pytest.mark.parametrize("call", CALLS)
def test_rgb_is_rgba_without_alpha(photo, call):
    rgb = np.ascontiguousarray(photo[..., :3])  # the photo is opaque
    got, expected = CALLS[call](rgb), CALLS[call](photo)
    if isinstance(got, bytes):
        assert got == expected
    else:
        assert got.shape == rgb.shape
        np.testing.assert_array_equal(got, expected[..., :3])


@pytest.mark.parametrize("image, error, message", [
    (np.zeros((4, 4, 4), np.float32), TypeError, "dtype uint8, not float32"),
    (np.zeros((4, 4, 4), np.uint16), TypeError, "dtype uint8, not uint16"),
    ("photo.png", TypeError, "expected a numpy uint8 array"),
    (None, TypeError, "expected a numpy uint8 array"),
    (np.zeros((4, 4), np.uint8), ValueError, r"shape \(H, W, 4\) \(RGBA\) or \(H, W, 3\) \(RGB\), not \(4, 4\)"),
    (np.zeros((4, 4, 2), np.uint8), ValueError, r"not \(4, 4, 2\)"),
    (np.zeros((4, 4, 5), np.uint8), ValueError, r"not \(4, 4, 5\)"),
    (np.zeros((2, 4, 4, 4), np.uint8), ValueError, r"not \(2, 4, 4, 4\)"),
])
def test_wrong_arrays_are_refused_with_what_was_expected(image, error, message):
    for call in CALLS.values():
        with pytest.raises(error, match=message):
            call(image)


def test_copy_false_refuses_what_would_be_converted(photo):
    np.testing.assert_array_equal(rsimage.blur(photo, radius=2, copy=False), rsimage.blur(photo, radius=2))
    for image in [photo[:, ::2], photo[..., :3], np.asfortranarray(photo), photo[::-1]]:
        with pytest.raises(ValueError, match="copy=False needs RGBA pixels packed in rows"):
            rsimage.grade(image, rsimage.Cube.identity(), copy=False)
    crop = photo[10:50, 20:90]  # read where it lies, except by the blur
    np.testing.assert_array_equal(rsimage.grade(crop, rsimage.Cube.identity(), copy=False),
                                  rsimage.grade(np.ascontiguousarray(crop), rsimage.Cube.identity()))
    with pytest.raises(ValueError, match="copy=False needs a C-contiguous"):
        rsimage.blur(crop, radius=2, copy=False)
    with pytest.raises(ValueError, match="second: copy=False"):
        rsimage.fade(photo, photo[::-1], copy=False)


@pytest.mark.parametrize("shape", [(0, 0, 4), (0, 7, 4), (7, 0, 3)])
def test_empty_images(shape):
    empty = np.zeros(shape, np.uint8)
    for call in ["blur", "grade", "fade"]:
        result = CALLS[call](empty)
        assert result.shape == shape and result.dtype == np.uint8, call
    with pytest.raises(rsimage.Error):
        rsimage.encode_jpeg(empty)


def test_results_own_their_memory_and_leave_the_input_alone(translucent):
    before = translucent.copy()
    result = rsimage.blur(translucent, radius=5)
    np.testing.assert_array_equal(translucent, before)
    assert result.base is not None and not result.flags.owndata  # the host's buffer, held by its owner
    assert result.flags.writeable and not np.shares_memory(result, translucent)
    # A view of the result keeps the host's buffer alive after the result itself is gone.
    expected = result[100:110].copy()
    view = result[100:110]
    del result
    import gc
    gc.collect()
    np.testing.assert_array_equal(view, expected)


def test_out_receives_the_result(photo):
    for image in [photo, np.ascontiguousarray(photo[..., :3])]:
        out = np.zeros_like(image)
        assert rsimage.blur(image, radius=3, out=out) is out
        np.testing.assert_array_equal(out, rsimage.blur(image, radius=3))
        out = np.zeros_like(image)
        assert rsimage.fade(image, image[::-1], alpha=10, out=out) is out
        np.testing.assert_array_equal(out, rsimage.fade(image, image[::-1], alpha=10))
    for out, error, message in [
        (np.zeros((3, 3, 4), np.uint8), ValueError, r"out: expected an array of shape \(300, 451, 4\)"),
        (np.zeros(photo.shape, np.float64), TypeError, "out: expected a numpy array of dtype uint8"),
        (np.zeros(photo.shape, np.uint8, order="F"), ValueError, "C-contiguous"),
        (np.zeros(photo.shape, np.uint8)[:], None, None),
    ]:
        if error is None:
            rsimage.grade(photo, rsimage.Cube.identity(), out=out)
            continue
        with pytest.raises(error, match=message):
            rsimage.grade(photo, rsimage.Cube.identity(), out=out)
    # In place: the result replaces the input it was computed from.
    for call in [lambda image, out: rsimage.blur(image, radius=6, out=out),
                 lambda image, out: rsimage.grade(image, rsimage.Cube.identity(), intensity=99, out=out),
                 lambda image, out: rsimage.fade(image, photo[::-1], alpha=200, out=out)]:
        image = photo.copy()
        assert call(image, image) is image
        np.testing.assert_array_equal(image, call(photo, None))
    read_only = np.zeros_like(photo)
    read_only.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        rsimage.blur(photo, radius=1, out=read_only)


def test_errors_are_rsimage_errors_with_the_hosts_message(photo, tmp_path):
    assert issubclass(rsimage.Error, Exception)
    for call, message in [
        (lambda: rsimage.blur(photo, radius=255), "radius 255 is out of range; it must be 0 to 254"),
        (lambda: rsimage.grade(photo, rsimage.Cube.identity(), intensity=256), "intensity"),
        (lambda: rsimage.fade(photo, photo, alpha=-1), "alpha"),
        (lambda: rsimage.encode_jpeg(photo, quality=0), "quality"),
        (lambda: rsimage.encode_jpeg(photo, restart=12), "multiple of 8"),
        (lambda: rsimage.read(tmp_path / "missing.png"), "missing.png"),
        (lambda: rsimage.read(b"P6 no image"), "the bytes given"),
        (lambda: rsimage.Cube.read(tmp_path / "missing.cube"), "missing.cube"),
    ]:
        with pytest.raises(rsimage.Error, match=message):
            call()
    with pytest.raises(ValueError, match="same size"):
        rsimage.fade(photo, photo[1:])
    with pytest.raises(ValueError, match="radius must be 0 to 254, not -1"):
        rsimage.blur(photo, radius=-1)
