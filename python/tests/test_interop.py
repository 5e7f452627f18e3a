# Pillow's and OpenCV's images go in and come out with the conversions the documentation shows.
import io

import numpy as np
import pytest

import rsimage


def test_pillow_images(photo_path, photo):
    Image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) is not installed")
    with Image.open(photo_path) as opened:
        rgba = np.asarray(opened.convert("RGBA"))
        rgb = np.asarray(opened.convert("RGB"))
    np.testing.assert_array_equal(rgba, photo)
    soft = rsimage.blur(rgb, radius=5)
    np.testing.assert_array_equal(soft, rsimage.blur(photo, radius=5)[..., :3])
    shown = Image.fromarray(soft)
    assert shown.mode == "RGB" and shown.size == (451, 300)
    # Pillow decodes the module's JPEG, and the module reads what Pillow writes.
    with Image.open(io.BytesIO(rsimage.encode_jpeg(rgba, quality=95))) as decoded:
        assert decoded.format == "JPEG" and decoded.size == (451, 300)
        assert np.abs(np.asarray(decoded).astype(int) - rgb).mean() < 3
    written = io.BytesIO()
    Image.fromarray(rgba).save(written, format="PNG")
    np.testing.assert_array_equal(rsimage.read(written.getvalue()).pixels, photo)


def test_opencv_images(photo_path, photo):
    cv2 = pytest.importorskip("cv2", reason="OpenCV (python3-opencv) is not installed")
    bgr = cv2.imread(str(photo_path), cv2.IMREAD_COLOR)
    rgb = bgr[..., ::-1]  # OpenCV's BGR order as RGB: a view, converted by the module as it reads
    np.testing.assert_array_equal(rgb, photo[..., :3])
    graded = rsimage.grade(rgb, rsimage.Cube.identity(), intensity=128)
    np.testing.assert_array_equal(graded, rsimage.grade(photo, rsimage.Cube.identity(), intensity=128)[..., :3])
    back = np.ascontiguousarray(graded[..., ::-1])  # and back to BGR for OpenCV
    ok, png = cv2.imencode(".png", back)
    assert ok
    np.testing.assert_array_equal(rsimage.read(png.tobytes()).pixels[..., :3], graded)
    decoded = cv2.imdecode(np.frombuffer(rsimage.encode_jpeg(rgb, quality=95), np.uint8), cv2.IMREAD_COLOR)
    assert decoded.shape == bgr.shape and np.abs(decoded.astype(int) - bgr).mean() < 3
