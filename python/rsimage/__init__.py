"""rsimage: the exact JPEG streams, stack blur, colour cubes and cross-fades of the rsimage tool, on
numpy arrays.

Images are numpy uint8 arrays of shape (H, W, 4) (RGBA) or (H, W, 3) (RGB), in RGB order (OpenCV's BGR
turns into it with ``bgr[..., ::-1]``). An array whose pixels lie packed in rows (C-contiguous, or a
crop of such rows; RGBA or RGB) is handed to the host as it lies; one that no image view describes
(reversed or strided pixels, Fortran order) is converted once first; ``copy=False`` refuses
anything the libraries cannot read as it lies (RGB, such layouts, and for blur a crop). Results are new arrays over the memory the host wrote (an RGB input
gives an RGB result), or ``out=`` receives them. Every call releases the GIL while it works, on a
worker pool shared by the whole module (or the ``rsimage.Context`` given as ``context=``). Failures
raise ``rsimage.Error`` with the tool's message; arrays of the wrong dtype raise TypeError, of the
wrong shape ValueError.

    import rsimage
    photo = rsimage.read("photo.jpg")            # Picture(pixels, metadata)
    soft = rsimage.blur(photo.pixels, radius=8)
    rsimage.write("soft.jpg", soft, metadata=photo.metadata, quality=90)
    data = rsimage.encode_jpeg(soft, quality=80)  # bytes: the encoder's own stream
"""

import math as _math
import os as _os
from typing import NamedTuple as _NamedTuple

import numpy as _np

from ._rsimage import Context, Cube, Error, Metadata, __version__  # noqa: F401
from . import _rsimage

__all__ = ["Context", "Cube", "Error", "Metadata", "Picture", "blur", "encode", "encode_jpeg", "fade",
           "flatten", "grade", "read", "write"]

_DEFAULT_MAX_PIXELS = 1 << 30
_PICTURE_FORMATS = {".png": "png", ".jpg": "jpeg", ".jpeg": "jpeg", ".ppm": "ppm", ".pam": "pam"}
_FORMAT_NAMES = {"png": "png", "jpeg": "jpeg", "jpg": "jpeg", "ppm": "ppm", "pam": "pam"}


class Picture(_NamedTuple):
    """An image read from a file: its pixels, a (H, W, 4) uint8 RGBA array, and its Metadata.

    Unpacks as ``pixels, metadata = rsimage.read(path)``. Every call that takes an image takes a Picture
    too; write(), encode() and encode_jpeg() then keep its metadata unless told otherwise.
    """

    pixels: _np.ndarray
    metadata: Metadata


def _pixels(image):
    return image.pixels if isinstance(image, Picture) else image


def _kept_metadata(image, metadata, strip):
    if strip:
        return None
    if metadata is not None:
        return metadata
    return image.metadata if isinstance(image, Picture) else None


def _limit(max_pixels):
    return _DEFAULT_MAX_PIXELS if max_pixels is None else int(max_pixels)


def read(source, *, max_pixels=None, auto_orient=False, strip=False):
    """Reads an image file (PNG, JPEG, PPM or PAM, told by its contents) as a Picture.

    source: a path (str or os.PathLike), or the bytes of an encoded file (bytes, bytearray, memoryview).
    max_pixels: refuse an image that claims more pixels than this (default 2**30), before reading it.
    auto_orient: turn the pixels the way the EXIF orientation says and set the tag to 1.
    strip: leave the metadata out (an empty Metadata).
    Raises rsimage.Error naming the file when it cannot be read.
    """
    if isinstance(source, (str, _os.PathLike)):
        source = _os.fsdecode(_os.fspath(source))
    pixels, metadata = _rsimage._read(source, _limit(max_pixels), bool(auto_orient), bool(strip))
    return Picture(pixels, metadata)


def _picture_format(path, format):
    if format is not None:
        name = _FORMAT_NAMES.get(str(format).lower())
        if name is None:
            raise ValueError(f"format must be one of png, jpeg, ppm, pam, not {format!r}")
        return name
    extension = _os.path.splitext(path)[1].lower()
    if extension not in _PICTURE_FORMATS:
        raise ValueError(f"{path}: cannot tell the format from the extension {extension or '(none)'!r}; "
                         "name it .png, .jpg, .jpeg, .ppm or .pam, or give format=")
    return _PICTURE_FORMATS[extension]


def write(path, image, *, format=None, metadata=None, quality=None, optimize=False, progressive=False,
          strip=False, context=None):
    """Writes an image file as PNG, JPEG, PPM or PAM, by the extension of path or format=.

    The file appears whole or not at all: it is written beside the target and renamed onto it (a
    failure leaves the target as it was).
    image: an array or a Picture, whose metadata is kept unless metadata= or strip=True says otherwise.
    metadata: a Metadata for a JPEG or PNG (PPM and PAM hold none).
    quality (1 to 100, default 80), optimize, progressive: the JPEG options, refused for other formats.
    A JPEG is the encoder's own stream, byte for byte that of the tool for the same pixels and options.
    """
    path = _os.fsdecode(_os.fspath(path))
    kind = _picture_format(path, format)
    if kind != "jpeg" and (quality is not None or optimize or progressive):
        option = "quality" if quality is not None else "optimize" if optimize else "progressive"
        raise ValueError(f"{option} applies to JPEG output only, and {path} is written as {kind.upper()}")
    _rsimage._write(path, _pixels(image), kind, _kept_metadata(image, metadata, strip),
                    80 if quality is None else int(quality), bool(optimize), bool(progressive), None, None, 64,
                    context)


def _restart_rows(restart):
    if restart is None or restart is False:
        return None
    if restart is True:
        return 0
    return int(restart)


def encode_jpeg(image, *, quality=80, restart=None, metadata=None, optimize=False, progressive=False,
                comment=None, stripe=64, strip=False, context=None):
    """Encodes an image as a baseline JPEG (JFIF, full-resolution colour) and returns its bytes.

    For an array without metadata these are the bytes of ``rsimage encode --strip`` for the same pixels.
    quality: 1 to 100. restart: None (one scan, the encoder's own stream), True or 0 (bands of the
    encoder's choosing, encoded side by side on all threads and joined with restart markers), or the
    rows of each band (a multiple of 8). optimize: Huffman tables fitted to the image. progressive: a
    progressive file. Both rewrite the stream losslessly (the same decoded pixels).
    metadata: a Metadata put right after APP0 (a Picture's own by default; strip=True leaves it out).
    comment: the text of the comment segment (default: the encoder's own). stripe: rows encoded at a
    time (a multiple of 8); the stream is the same for every stripe height.
    """
    return _rsimage._encode_jpeg(_pixels(image), int(quality), _restart_rows(restart),
                                 _kept_metadata(image, metadata, strip), bool(optimize), bool(progressive),
                                 comment, int(stripe), context)


def encode(image, path, *, quality=80, restart=None, metadata=None, optimize=False, progressive=False,
           comment=None, stripe=64, strip=False, context=None):
    """Writes image to path as a JPEG whatever the name says, as ``rsimage encode`` does: the bytes of
    encode_jpeg() with the same options. The file appears whole or not at all.
    """
    _rsimage._write(_os.fsdecode(_os.fspath(path)), _pixels(image), "jpeg", _kept_metadata(image, metadata, strip),
                    int(quality), bool(optimize), bool(progressive), _restart_rows(restart), comment, int(stripe),
                    context)


def blur(image, radius=None, *, sigma=None, premultiplied=False, out=None, copy=True, context=None):
    """Stack blur of the given radius (0 to 254): rows first, then columns.

    sigma: instead of radius, the Gaussian sigma to come close to; the radius taken is the nearest to
    solving sigma = sqrt(R * (R + 2) / 6) (R 12: sigma 5.3, R 30: sigma 12.6).
    premultiplied: the pixels hold premultiplied alpha already; by default straight alpha is
    premultiplied before the blur and turned back afterwards (opaque pixels are unchanged by that).
    out: an array of the result's shape to write into (it may be the image itself). copy=False: refuse
    input that would be copied before the blur (anything but a C-contiguous (H, W, 4) array) instead.
    """
    if (radius is None) == (sigma is None):
        raise TypeError("blur() takes either radius or sigma")
    if sigma is not None:
        if not sigma >= 0:
            raise ValueError(f"sigma must be 0 or more, not {sigma}")
        radius = max(0, round(_math.sqrt(1 + 6 * float(sigma) ** 2) - 1))
    if radius != int(radius):
        raise TypeError(f"radius must be a whole number of pixels, not {radius}")
    return _rsimage._blur(_pixels(image), int(radius), bool(premultiplied), out, context, bool(copy))


def _cube_of(cube, hald, max_pixels):
    if isinstance(cube, Cube):
        if hald:
            raise ValueError("hald=True applies to a cube given as a path or an array, not to an rsimage.Cube")
        return cube
    if isinstance(cube, (str, _os.PathLike)):
        return Cube.read(cube, hald=hald, max_pixels=max_pixels)
    return Cube.from_array(cube, hald=hald)


def grade(image, cube, *, intensity=255, nearest=False, kernel=None, hald=False, interpolation=None, out=None,
          copy=True, context=None):
    """Recolours an image through a colour cube; every result pixel is opaque.

    cube: an rsimage.Cube, a path (a .cube file, a 512 x 512 tiled picture, or with hald=True a Hald
    table picture) or an array (tiled, or with hald=True a Hald table). intensity: how much of the
    graded colour to take, 0 to 255 (default 255: all). nearest (or kernel="nearest"): the nearest cube
    entry instead of blending the two blue slices around the colour (kernel="blend", the default).
    out: as for blur(). copy=False: refuse input that the library cannot read as it lies (RGB, reversed
    or strided pixels) instead of converting it; a crop of RGBA rows is read where it lies.

    interpolation="tetrahedral" or "trilinear": the smooth grade instead, as the tool's --interpolation:
    the table read at its own size (a .cube file of any size, a Hald picture of any level; a tiled cube
    or an rsimage.Cube at its 64 levels) and interpolated in all three axes, with no banding; alpha is
    kept. Without it, the libraries' exact grade.
    """
    if interpolation is not None:
        if nearest or kernel is not None:
            raise ValueError("interpolation= takes no nearest= or kernel=: it is the smooth grade")
        if not isinstance(cube, (Cube, str, _os.PathLike)):
            raise TypeError("interpolation= needs the cube as a path or an rsimage.Cube")
        if isinstance(cube, _os.PathLike):
            cube = _os.fsdecode(_os.fspath(cube))
        return _rsimage._smooth_grade(_pixels(image), cube, bool(hald), str(interpolation), int(intensity), out,
                                      context, bool(copy))
    if kernel is not None:
        if kernel not in ("blend", "nearest"):
            raise ValueError(f"kernel must be 'blend' or 'nearest', not {kernel!r}")
        if nearest and kernel != "nearest":
            raise ValueError("nearest=True contradicts kernel='blend'")
        nearest = kernel == "nearest"
    return _rsimage._grade(_pixels(image), _cube_of(cube, hald, None), int(intensity), bool(nearest), out,
                           context, bool(copy))


def fade(first, second, *, alpha=128, out=None, copy=True, context=None):
    """Cross-fades from first to second, two images of one size.

    alpha: the weight of second in 255ths, 0 (first) to 255 (second), default 128; each colour moves
    from first towards second by alpha / 255, rounded towards first, and the alpha is second's. The
    result has four channels when either image has. out, copy: as for grade().
    """
    return _rsimage._fade(_pixels(first), _pixels(second), int(alpha), out, context, bool(copy))


def flatten(cube, *, hald=False, context=None):
    """The cube in the linear layout: a (512, 512, 4) array whose entry b * 4096 + g * 64 + r is taken
    row after row, which is a Hald table of level 8. cube: as for grade()."""
    return _cube_of(cube, hald, None)._flatten(context)


def _cube_read(path, *, hald=False, max_pixels=None):
    """Cube.read(path, *, hald=False, max_pixels=None): a cube from a .cube file (LUT_3D_SIZE 2 to 256,
    sampled at 64 levels), a 512 x 512 tiled picture, or with hald=True a Hald table picture of any
    level from 2 to 16. A picture that looks like a Hald table is refused without hald=True."""
    return Cube._read(_os.fsdecode(_os.fspath(path)), bool(hald), _limit(max_pixels))


def _cube_from_array(array, *, hald=False, context=None):
    """Cube.from_array(array, *, hald=False): a cube from a (512, 512, 3 or 4) uint8 array in the tiled
    layout, or with hald=True from a Hald table of any level (resampled to 64 levels as a .cube is)."""
    return Cube._from_array(array, bool(hald), context)


_CUBE_FORMATS = {".cube": "cube", ".rgba": "rgba", ".png": "png", ".ppm": "ppm", ".pam": "pam"}


def _cube_write(self, path, *, format=None, hald=False, title="", context=None):
    """cube.write(path, *, format=None, hald=False, title=""): writes the cube by the extension of path
    or format=: "cube" (the .cube text of 64 levels, title in its TITLE line), "rgba" (the 262144
    linear entries as raw R, G, B, A bytes), or a picture ("png", "ppm", "pam"): the tiled layout, or
    with hald=True the linear one (a Hald table of level 8). The file appears whole or not at all."""
    path = _os.fsdecode(_os.fspath(path))
    if format is None:
        extension = _os.path.splitext(path)[1].lower()
        if extension not in _CUBE_FORMATS:
            raise ValueError(f"{path}: cannot tell the format from the extension {extension or '(none)'!r}; "
                             "name it .cube, .rgba, .png, .ppm or .pam, or give format=")
        format = _CUBE_FORMATS[extension]
    if format not in _CUBE_FORMATS.values():
        raise ValueError(f"format must be one of cube, rgba, png, ppm, pam, not {format!r}")
    self._write(path, format, bool(hald), str(title), context)


def _cube_flatten(self, *, context=None):
    """cube.flatten(): the cube in the linear layout (see rsimage.flatten)."""
    return self._flatten(context)


Cube.read = staticmethod(_cube_read)
Cube.from_array = staticmethod(_cube_from_array)
Cube.write = _cube_write
Cube.flatten = _cube_flatten
