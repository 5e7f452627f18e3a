# Types of the rsimage package, for editors and type checkers. Images are numpy uint8 arrays of shape
# (H, W, 4) (RGBA) or (H, W, 3) (RGB); results keep the input's channel count.
import os
from typing import List, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

ImageArray = npt.NDArray[np.uint8]
PathLike = Union[str, "os.PathLike[str]"]
BytesLike = Union[bytes, bytearray, memoryview]


class Error(Exception):
    """A failure of an rsimage operation, with the tool's message."""


class Context:
    """The worker pool calls run on: threads=0 is one per core."""
    def __init__(self, threads: int = 0) -> None: ...
    @property
    def threads(self) -> int: ...


class Metadata:
    """EXIF, XMP, ICC profile and IPTC of a photo as bytes; JPEG comments, PNG texts, the resolution."""
    exif: bytes
    xmp: bytes
    icc: bytes
    iptc: bytes
    comments: List[str]
    texts: List[Tuple[str, str]]
    resolution: Tuple[int, int, str]  # (x, y, unit): pixels per "inch", "cm", "m", or "" without a unit
    def __init__(self, *, exif: bytes = b"", xmp: bytes = b"", icc: bytes = b"", iptc: bytes = b"",
                 comments: List[str] = ..., texts: List[Tuple[str, str]] = ...,
                 resolution: Tuple[int, int, str] = (0, 0, "")) -> None: ...
    @property
    def orientation(self) -> int: ...
    def __bool__(self) -> bool: ...


class Picture(NamedTuple):
    """An image read from a file: its (H, W, 4) RGBA pixels and its metadata."""
    pixels: ImageArray
    metadata: Metadata


Image = Union[ImageArray, Picture]


class Cube:
    """A colour cube of 64 levels a channel, as grade() takes it; immutable, picklable."""
    @staticmethod
    def read(path: PathLike, *, hald: bool = False, max_pixels: Optional[int] = None) -> "Cube": ...
    @staticmethod
    def identity() -> "Cube": ...
    @staticmethod
    def from_array(array: ImageArray, *, hald: bool = False, context: Optional[Context] = None) -> "Cube": ...
    @property
    def array(self) -> ImageArray: ...
    def flatten(self, *, context: Optional[Context] = None) -> ImageArray: ...
    def write(self, path: PathLike, *, format: Optional[str] = None, hald: bool = False, title: str = "",
              context: Optional[Context] = None) -> None: ...


CubeSource = Union[Cube, PathLike, ImageArray]


def read(source: Union[PathLike, BytesLike], *, max_pixels: Optional[int] = None, auto_orient: bool = False,
         strip: bool = False) -> Picture: ...
def write(path: PathLike, image: Image, *, format: Optional[str] = None, metadata: Optional[Metadata] = None,
          quality: Optional[int] = None, optimize: bool = False, progressive: bool = False, strip: bool = False,
          context: Optional[Context] = None) -> None: ...
def encode_jpeg(image: Image, *, quality: int = 80, restart: Union[None, bool, int] = None,
                metadata: Optional[Metadata] = None, optimize: bool = False, progressive: bool = False,
                comment: Optional[str] = None, stripe: int = 64, strip: bool = False,
                context: Optional[Context] = None) -> bytes: ...
def encode(image: Image, path: PathLike, *, quality: int = 80, restart: Union[None, bool, int] = None,
           metadata: Optional[Metadata] = None, optimize: bool = False, progressive: bool = False,
           comment: Optional[str] = None, stripe: int = 64, strip: bool = False,
           context: Optional[Context] = None) -> None: ...
def blur(image: Image, radius: Optional[int] = None, *, sigma: Optional[float] = None, premultiplied: bool = False,
         out: Optional[ImageArray] = None, copy: bool = True, context: Optional[Context] = None) -> ImageArray: ...
def grade(image: Image, cube: CubeSource, *, intensity: int = 255, nearest: bool = False,
          kernel: Optional[str] = None, hald: bool = False, interpolation: Optional[str] = None,
          out: Optional[ImageArray] = None, copy: bool = True, context: Optional[Context] = None) -> ImageArray: ...
def fade(first: Image, second: Image, *, alpha: int = 128, out: Optional[ImageArray] = None, copy: bool = True,
         context: Optional[Context] = None) -> ImageArray: ...
def flatten(cube: CubeSource, *, hald: bool = False, context: Optional[Context] = None) -> ImageArray: ...
