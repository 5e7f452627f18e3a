# read() from paths and bytes, write() that never leaves a half-written or replaced file behind, and
# the metadata that travels between them.
import os
import pickle

import numpy as np
import pytest

import rsimage


def test_read_takes_paths_and_bytes(photo_path, photo):
    data = photo_path.read_bytes()
    for source in [photo_path, str(photo_path), data, bytearray(data), memoryview(data)]:
        picture = rsimage.read(source)
        np.testing.assert_array_equal(picture.pixels, photo)
        assert picture.metadata == rsimage.read(photo_path).metadata
    pixels, metadata = rsimage.read(data, strip=True)
    assert not metadata and pixels.shape == (300, 451, 4)
    with pytest.raises(rsimage.Error, match="max_pixels"):
        rsimage.read(photo_path, max_pixels=1000)


@pytest.mark.parametrize("name", ["a.png", "a.ppm", "a.pam", "a.jpg", "a.JPEG"])
def test_written_files_read_back(tmp_path, translucent, name):
    rsimage.write(tmp_path / name, translucent)
    back = rsimage.read(tmp_path / name).pixels
    if name.endswith(("ppm",)):
        np.testing.assert_array_equal(back[..., :3], translucent[..., :3])
    elif name.lower().endswith(("jpg", "jpeg")):
        assert back.shape == translucent.shape
    else:
        np.testing.assert_array_equal(back, translucent)
    assert os.listdir(tmp_path) == [name]


def test_a_failed_write_leaves_the_file_as_it_was(tmp_path, photo):
    target = tmp_path / "keep.jpg"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    for image in [np.zeros((0, 4, 4), np.uint8), np.zeros((8, 65501, 3), np.uint8)]:
        with pytest.raises(rsimage.Error):
            rsimage.write(target, image)
    with pytest.raises(ValueError, match="quality applies to JPEG output only"):
        rsimage.write(tmp_path / "keep.png", photo, quality=90)
    with pytest.raises(ValueError, match="cannot tell the format"):
        rsimage.write(tmp_path / "keep.bin", photo)
    assert target.read_bytes() == b"old" and sorted(os.listdir(tmp_path)) == ["keep.jpg"]
    rsimage.write(target, photo)  # replaced whole, keeping its mode
    assert target.read_bytes()[:2] == b"\xff\xd8" and (os.stat(target).st_mode & 0o777) == 0o640
    rsimage.encode(photo, tmp_path / "any.name")
    assert (tmp_path / "any.name").read_bytes() == rsimage.encode_jpeg(photo)


def test_metadata_is_kept_set_and_pickled(tmp_path, photo_path):
    picture = rsimage.read(photo_path)
    exif = bytes.fromhex("49492a000800000001001201030001000000060000000000")  # orientation 6
    metadata = rsimage.Metadata(exif=exif, xmp=picture.metadata.xmp, icc=picture.metadata.icc, iptc=b"\x1c\x02\x05\x00\x03cat",
                                texts=[("Title", "a cat")], resolution=(11811, 11811, "m"))
    assert metadata.orientation == 6 and pickle.loads(pickle.dumps(metadata)) == metadata
    rsimage.write(tmp_path / "tagged.png", picture.pixels, metadata=metadata)
    assert rsimage.read(tmp_path / "tagged.png").metadata == metadata
    rsimage.write(tmp_path / "tagged.jpg", picture.pixels, metadata=metadata)
    back = rsimage.read(tmp_path / "tagged.jpg").metadata
    assert (back.exif, back.xmp, back.icc, back.iptc) == (exif, metadata.xmp, metadata.icc, metadata.iptc)
    assert back.comments == rsimage.read(rsimage.encode_jpeg(picture.pixels)).metadata.comments  # the encoder's
    for name in ["tagged.png", "tagged.jpg"]:
        upright = rsimage.read(tmp_path / name, auto_orient=True)
        assert upright.pixels.shape == (451, 300, 4) and upright.metadata.orientation == 1
    rsimage.write(tmp_path / "bare.png", picture, strip=True)
    assert not rsimage.read(tmp_path / "bare.png").metadata
