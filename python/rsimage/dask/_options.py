"""The options of a batch: the tool's own options of encode, blur and grade, by their names as keywords
(``radius=5``, ``quality=85``, ``progressive=True``, ``cube="warm.cube"``), checked against the tool's
ranges before any work, and split into what decides the output bytes and what only decides how the
work is spread (``jobs``, ``threads``)."""

import os

COMMANDS = ("encode", "blur", "grade")

_MAX_PIXELS_VARIABLE = "RSIMAGE_MAX_PIXELS"
_DEFAULT_MAX_PIXELS = 1 << 30
_MOST_PIXELS = 1 << 48
_MAX_COMMENT = 65533

# The options each command takes (besides strip, auto_orient, max_pixels, jobs and threads, which all take).
_JPEG = ("quality", "optimize", "progressive")
_OWN = {
    "encode": ("format", "stripe", "comment", "restart") + _JPEG,
    "blur": ("radius", "sigma", "premultiplied", "format", "png_level", "lossless", "tiff_compression") + _JPEG,
    "grade": ("cube", "intensity", "nearest", "interpolation", "hald", "format", "png_level", "lossless",
              "tiff_compression") + _JPEG,
}
_COMMON = ("strip", "auto_orient", "to_srgb", "max_pixels", "jobs", "threads")
# How the work is spread, not what it makes.
HOW = ("jobs", "threads")
_FLAGS = ("premultiplied", "nearest", "hald", "optimize", "progressive", "strip", "auto_orient", "to_srgb",
          "lossless")
_MOST_SIGMA = 104.1
_FORMATS = {"png": "png", "jpeg": "jpeg", "jpg": "jpeg", "ppm": "ppm", "pam": "pam", "webp": "webp",
            "tiff": "tiff", "tif": "tiff"}
# The format each output's extension names (a batch gives every output one).
_EXTENSIONS = {".png": "PNG", ".jpg": "JPEG", ".jpeg": "JPEG", ".ppm": "PPM", ".pam": "PAM", ".webp": "WebP",
               ".tif": "TIFF", ".tiff": "TIFF"}


def _whole(options, name, low, high, step=1):
    value = options.get(name)
    if value is None:
        return
    if isinstance(value, bool) or int(value) != value:
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {value}")
    if value % step:
        raise ValueError(f"{name} must be a multiple of {step}, not {value}")
    options[name] = int(value)


def checked(command, options):
    """The options as a new dict, every one known to the command and within the tool's range; raises
    ValueError otherwise. max_pixels is settled here (the option, else RSIMAGE_MAX_PIXELS, else 2**30),
    so that every worker reads with the client's limit."""
    if command not in COMMANDS:
        raise ValueError(f"a batch runs {', '.join(COMMANDS)}, not {command!r}")
    options = {name: value for name, value in dict(options or {}).items() if value is not None}
    known = _OWN[command] + _COMMON
    unknown = sorted(set(options) - set(known))
    if unknown:
        raise ValueError(f"{command} takes no option {unknown[0]!r} (it takes {', '.join(sorted(known))})")
    for flag in _FLAGS:
        if flag in options:
            options[flag] = bool(options[flag])
    if command == "blur" and ("radius" in options) == ("sigma" in options):
        raise ValueError("blur needs a radius or a sigma, not both")
    if "sigma" in options:
        sigma = options["sigma"]
        if isinstance(sigma, bool) or not isinstance(sigma, (int, float)) or not 0 <= sigma <= _MOST_SIGMA:
            raise ValueError(f"sigma must be a number from 0 to {_MOST_SIGMA}, not {sigma!r}")
        options["sigma"] = float(sigma)
    if options.get("interpolation") not in (None, "tetrahedral", "trilinear"):
        raise ValueError(f"interpolation must be tetrahedral or trilinear, not {options['interpolation']!r}")
    if "interpolation" in options and options.get("nearest"):
        raise ValueError("interpolation and nearest exclude each other")
    if options.get("lossless") and "quality" in options:
        raise ValueError("lossless and quality exclude each other")
    if options.get("tiff_compression") not in (None, "deflate", "lzw", "none"):
        raise ValueError(f"tiff_compression must be deflate, lzw or none, not {options['tiff_compression']!r}")
    if command == "grade" and "cube" not in options:
        raise ValueError("grade needs a cube")
    _whole(options, "radius", 0, 254)
    _whole(options, "intensity", 0, 255)
    _whole(options, "quality", 1, 100)
    _whole(options, "png_level", 0, 9)
    _whole(options, "stripe", 8, 65536, 8)
    _whole(options, "jobs", 1, 64)
    _whole(options, "threads", 1, 1024)
    restart = options.get("restart")
    if restart is True:
        options["restart"] = 0
    elif restart is False:
        del options["restart"]
    else:
        _whole(options, "restart", 0, 65536, 8)
    if "comment" in options and len(str(options["comment"]).encode()) > _MAX_COMMENT:
        raise ValueError(f"comment must be at most {_MAX_COMMENT} bytes")
    if "format" in options:
        name = _FORMATS.get(str(options["format"]).lower())
        if name is None or (command == "encode" and name != "jpeg"):
            allowed = "jpeg" if command == "encode" else "png, jpeg, ppm, pam, webp or tiff"
            raise ValueError(f"format must be {allowed}, not {options['format']!r}")
        options["format"] = name
    if "cube" in options:
        options["cube"] = os.fsdecode(os.fspath(options["cube"]))
    if "max_pixels" in options:
        _whole(options, "max_pixels", 1, _MOST_PIXELS)
        options["limit_name"] = "--max-pixels"
    elif os.environ.get(_MAX_PIXELS_VARIABLE):
        text = os.environ[_MAX_PIXELS_VARIABLE]
        if not text.isdigit() or not 1 <= int(text) <= _MOST_PIXELS:
            raise ValueError(f"{_MAX_PIXELS_VARIABLE}: {text!r} is not a whole number from 1 to {_MOST_PIXELS}")
        options["max_pixels"] = int(text)
        options["limit_name"] = _MAX_PIXELS_VARIABLE
    else:
        options["max_pixels"] = _DEFAULT_MAX_PIXELS
        options["limit_name"] = "--max-pixels"
    return options


def refuse_misplaced(command, options, outputs):
    """Refuses, as the tool's batch does before any work, an output option that means nothing for the
    format an output is written in (quality for a PNG, lossless for a JPEG, ...)."""
    if command == "encode":
        return
    for output in outputs:
        kind = _EXTENSIONS.get(os.path.splitext(output)[1].lower(), "PNG")
        if "quality" in options and kind not in ("JPEG", "WebP"):
            option, applies = "--quality", "JPEG and WebP output"
        elif options.get("optimize") and kind != "JPEG":
            option, applies = "--optimize", "JPEG output"
        elif options.get("progressive") and kind != "JPEG":
            option, applies = "--progressive", "JPEG output"
        elif options.get("lossless") and kind != "WebP":
            option, applies = "--lossless", "WebP output"
        elif "tiff_compression" in options and kind != "TIFF":
            option, applies = "--tiff-compression", "TIFF output"
        else:
            continue
        raise ValueError(f"{option} applies to {applies} only, and {output} would be written as {kind} "
                         "(give --format)")


def what_it_makes(command, options):
    """The options that decide the outputs' bytes, as a JSON-ready dict (for the manifest)."""
    return {"command": command,
            **{name: value for name, value in sorted(options.items()) if name not in HOW + ("limit_name",)}}
