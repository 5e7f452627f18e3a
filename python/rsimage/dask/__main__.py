"""python3 -m rsimage.dask [--scheduler ADDRESS | --local N] COMMAND [OPTIONS] -o DIR INPUT...

The tool's batch (``rsimage COMMAND [OPTIONS] -o DIR INPUT...``, the same outputs byte for byte) on a
dask cluster: the scheduler at ADDRESS (``tcp://scheduler:8786``), or a cluster of N worker processes
made on this machine for the run (--local, the default with one process per 4 cores). An INPUT that is
a folder gives its image files. Each failure is one line on standard error naming the file; unless
--quiet, a summary follows. The exit status is 0 when every file was written (or found done with
--resume), 1 when any failed or the batch could not run, 2 for a wrong command line.
"""

import argparse
import os
import sys

import rsimage

from . import run_batch
from ._options import COMMANDS


def _add_common(command, png):
    command.add_argument("-o", "--output-dir", required=True, metavar="DIR")
    command.add_argument("--format", metavar="FORMAT")
    command.add_argument("--quality", type=int, metavar="N")
    command.add_argument("--optimize", action="store_true")
    command.add_argument("--progressive", action="store_true")
    if png:
        command.add_argument("--png-level", type=int, metavar="N")
        command.add_argument("--lossless", action="store_true")
        command.add_argument("--tiff-compression", choices=("deflate", "lzw", "none"))
    command.add_argument("--strip", action="store_true")
    command.add_argument("--auto-orient", action="store_true")
    command.add_argument("--to-srgb", action="store_true")
    command.add_argument("--max-pixels", type=int, metavar="N")
    command.add_argument("--jobs", type=int, metavar="N", help="files at once in each chunk (default 4)")
    command.add_argument("--threads", type=int, metavar="N",
                         help="threads of each worker's context (default: the host's cores shared among its workers)")
    command.add_argument("-q", "--quiet", action="store_true")
    command.add_argument("inputs", nargs="+", metavar="INPUT")


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m rsimage.dask", description=__doc__.split("\n\n")[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="the dask scheduler, such as tcp://scheduler:8786")
    where.add_argument("--local", type=int, metavar="N", help="a cluster of N worker processes on this machine")
    parser.add_argument("--chunk-seconds", type=float, default=0.5, metavar="S",
                        help="work of each task, estimated from the files' sizes (default 0.5)")
    parser.add_argument("--resume", action="store_true",
                        help="skip the files that the output folder's manifest shows done and unchanged")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    encode = commands.add_parser("encode", help="encode images as JPEG")
    encode.add_argument("--stripe", type=int, metavar="ROWS")
    encode.add_argument("--comment", metavar="TEXT")
    encode.add_argument("--restart", type=int, nargs="?", const=0, metavar="ROWS")
    _add_common(encode, png=False)
    blur = commands.add_parser("blur", help="blur images with a stack blur")
    blur.add_argument("--radius", type=int, metavar="R")
    blur.add_argument("--sigma", type=float, metavar="S")
    blur.add_argument("--premultiplied", action="store_true")
    _add_common(blur, png=True)
    grade = commands.add_parser("grade", help="recolour images through a colour cube (CUBE first)")
    grade.add_argument("--intensity", type=int, metavar="A")
    grade.add_argument("--nearest", action="store_true")
    grade.add_argument("--interpolation", choices=("tetrahedral", "trilinear"))
    grade.add_argument("--hald", action="store_true")
    _add_common(grade, png=True)
    return parser


def _options(arguments):
    skip = {"scheduler", "local", "chunk_seconds", "resume", "command", "output_dir", "quiet", "inputs"}
    options = {name: value for name, value in vars(arguments).items()
               if name not in skip and value not in (None, False)}
    inputs = list(arguments.inputs)
    if arguments.command == "grade":
        if len(inputs) < 2:
            raise ValueError("grade takes its CUBE first, then the images: grade -o DIR CUBE INPUT...")
        options["cube"] = inputs.pop(0)
    return options, inputs


def _client(arguments):
    from distributed import Client, LocalCluster
    if arguments.scheduler:
        return Client(arguments.scheduler), None
    workers = arguments.local or max(1, len(os.sched_getaffinity(0)) // 4)
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None)
    return Client(cluster), cluster


def _report(line):
    print("rsimage: " + line, file=sys.stderr, flush=True)


def main(argv=None):
    arguments = _parser().parse_args(argv)
    if arguments.local is not None and arguments.local < 1:
        _report("error: --local takes 1 or more worker processes")
        return 2
    try:
        options, inputs = _options(arguments)
        client, cluster = _client(arguments)
        try:
            records = run_batch(client, arguments.command, inputs, arguments.output_dir, options,
                                chunk_seconds=arguments.chunk_seconds, resume=arguments.resume)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    except ValueError as error:
        _report(f"error: {error}")
        return 2
    except (rsimage.Error, OSError) as error:
        _report(f"error: {error}")
        return 1
    for record in records:
        if record["status"] == "failed":
            _report(f"error: {record['error']}")
    written = sum(record["status"] == "written" for record in records)
    skipped = sum(record["status"] == "skipped" for record in records)
    failed = sum(record["status"] == "failed" for record in records)
    if not arguments.quiet:
        files = f"{len(records)} file" + ("" if len(records) == 1 else "s")
        _report(f"{written} of {files} written" + (f", {skipped} done before" if skipped else "")
                + (f", {failed} failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
