# The module gives exactly what the tool gives for the same file and options: the same JPEG bytes, the
# same pixels of every operation, the same cube files.
import numpy as np
import pytest

import rsimage


@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"quality": 93, "comment": "a cat"}, ["--quality", "93", "--comment", "a cat"]),
    ({"restart": 16}, ["--restart", "16"]),
    ({"restart": True}, ["--restart"]),
    ({"optimize": True}, ["--optimize"]),
    ({"progressive": True, "quality": 60}, ["--progressive", "--quality", "60"]),
])
def test_encode_jpeg_gives_the_tools_stream(tmp_path, tool, photo_path, photo, options, arguments):
    tool("encode", photo_path, tmp_path / "tool.jpg", "--strip", "--threads", "4", *arguments)
    context = rsimage.Context(threads=4)  # restart bands follow the threads
    assert rsimage.encode_jpeg(photo, context=context, **options) == (tmp_path / "tool.jpg").read_bytes()
    # An RGB view of the pixels (read row by row) gives the same stream.
    assert rsimage.encode_jpeg(photo[..., :3], context=context, **options) == (tmp_path / "tool.jpg").read_bytes()


def test_metadata_goes_where_the_tool_puts_it(tmp_path, tool, photo_path):
    picture = rsimage.read(photo_path)
    assert picture.metadata.icc and picture.metadata.xmp
    tool("encode", photo_path, tmp_path / "tool.jpg")
    assert rsimage.encode_jpeg(picture) == (tmp_path / "tool.jpg").read_bytes()
    rsimage.write(tmp_path / "module.jpg", picture)
    assert (tmp_path / "module.jpg").read_bytes() == (tmp_path / "tool.jpg").read_bytes()
    back = rsimage.read(tmp_path / "module.jpg").metadata  # besides the encoder's comment and JFIF density
    assert (back.exif, back.xmp, back.icc) == (picture.metadata.exif, picture.metadata.xmp, picture.metadata.icc)
    assert rsimage.encode_jpeg(picture, strip=True) == rsimage.encode_jpeg(picture.pixels)


def pixels_of(path):
    return rsimage.read(path).pixels


@pytest.mark.parametrize("call, arguments", [
    (lambda p, cube: rsimage.blur(p, radius=6), ["blur", "{in}", "{out}", "--radius", "6"]),
    (lambda p, cube: rsimage.blur(p, sigma=5.3), ["blur", "{in}", "{out}", "--radius", "12"]),
    (lambda p, cube: rsimage.blur(p, radius=9, premultiplied=True),
     ["blur", "{in}", "{out}", "--radius", "9", "--premultiplied"]),
    (lambda p, cube: rsimage.grade(p, cube, intensity=200), ["grade", "{in}", "{cube}", "{out}", "--intensity", "200"]),
    (lambda p, cube: rsimage.grade(p, rsimage.Cube.read(cube), kernel="nearest"),
     ["grade", "{in}", "{cube}", "{out}", "--nearest"]),
    (lambda p, cube: rsimage.grade(p, cube, interpolation="tetrahedral"),
     ["grade", "{in}", "{cube}", "{out}", "--interpolation", "tetrahedral"]),
    (lambda p, cube: rsimage.grade(p, str(cube), interpolation="trilinear", intensity=128),
     ["grade", "{in}", "{cube}", "{out}", "--interpolation", "trilinear", "--intensity", "128"]),
])
def test_operations_give_the_tools_pixels(tmp_path, tool, translucent, cube_path, call, arguments):
    rsimage.write(tmp_path / "in.png", translucent)
    names = {"in": tmp_path / "in.png", "out": tmp_path / "out.png", "cube": cube_path}
    tool(*[a.format(**names) for a in arguments])
    np.testing.assert_array_equal(call(translucent, cube_path), pixels_of(tmp_path / "out.png"))


def test_fade_and_written_files_are_the_tools(tmp_path, tool, photo, translucent):
    rsimage.write(tmp_path / "first.png", photo)
    rsimage.write(tmp_path / "second.png", translucent)
    tool("fade", tmp_path / "first.png", tmp_path / "second.png", tmp_path / "tool.png", "--alpha", "77")
    faded = rsimage.fade(photo, translucent, alpha=77)
    np.testing.assert_array_equal(faded, pixels_of(tmp_path / "tool.png"))
    for extension in ["png", "ppm", "pam"]:
        tool("fade", tmp_path / "first.png", tmp_path / "second.png", tmp_path / f"tool.{extension}", "--alpha", "77")
        rsimage.write(tmp_path / f"module.{extension}", faded)
        assert (tmp_path / f"module.{extension}").read_bytes() == (tmp_path / f"tool.{extension}").read_bytes()


@pytest.mark.parametrize("name, hald", [("flat.cube", False), ("flat.rgba", False), ("flat.png", True)])
def test_cube_files_are_the_tools(tmp_path, tool, cube_path, name, hald):
    tool("flatten", cube_path, tmp_path / f"tool-{name}")
    rsimage.Cube.read(cube_path).write(tmp_path / name, hald=hald)
    assert (tmp_path / name).read_bytes() == (tmp_path / f"tool-{name}").read_bytes()


def test_cube_commands_are_the_tools(tmp_path, tool, cube_path):
    tool("cube", "identity", tmp_path / "tool-identity.png")
    rsimage.Cube.identity().write(tmp_path / "identity.png")
    assert (tmp_path / "identity.png").read_bytes() == (tmp_path / "tool-identity.png").read_bytes()
    tool("cube", "import", cube_path, tmp_path / "tool-warm.png")
    rsimage.Cube.read(cube_path).write(tmp_path / "warm.png")
    assert (tmp_path / "warm.png").read_bytes() == (tmp_path / "tool-warm.png").read_bytes()
    # The written pictures read back as the same cubes, tiled and as a Hald table.
    assert rsimage.Cube.read(tmp_path / "warm.png") == rsimage.Cube.read(cube_path)
    rsimage.Cube.read(cube_path).write(tmp_path / "hald.png", hald=True)
    assert rsimage.Cube.read(tmp_path / "hald.png", hald=True) == rsimage.Cube.read(cube_path)
    with pytest.raises(rsimage.Error, match="looks like a Hald table"):
        rsimage.Cube.read(tmp_path / "hald.png")
