"""The manifest of a batch's output folder, ``.rsimage-batch.jsonl``: what the batch was (its command and
the options that decide the bytes, the cube's SHA-256 for a grade) on the first line, then one JSON line
for each file written, appended as its chunk comes back: input, its size and modification time, output
name, size and SHA-256. The client alone writes it. A run that stops half-way leaves the lines of the
files it finished (a last line cut short is ignored), so that a run with resume=True skips each file
whose record matches: the same batch, the same input unchanged, and the output still there with the
recorded size and SHA-256. A fresh run (resume=False) starts the manifest anew."""

import json
import os

from ._worker import sha256_of

NAME = ".rsimage-batch.jsonl"


def _identity(path):
    try:
        found = os.stat(path)
    except OSError:
        return None
    return [found.st_size, found.st_mtime_ns]


def _lines(path):
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except FileNotFoundError:
        return []
    lines = []
    for line in text.splitlines():
        try:
            lines.append(json.loads(line))
        except ValueError:
            break  # a line cut short by a run that stopped: what follows it is not trusted either
    return lines


def done_before(folder, batch, planned):
    """The records of the manifest in `folder` that still hold, by output name, for the planned files."""
    lines = _lines(os.path.join(folder, NAME))
    if not lines or lines[0] != {"batch": batch}:
        return {}
    recorded = {line.get("output"): line for line in lines[1:] if isinstance(line, dict)}
    kept = {}
    for input, output in planned:
        name = os.path.basename(output)
        line = recorded.get(name)
        if not line or line.get("input") != input or line.get("input_identity") != _identity(input):
            continue
        try:
            if os.path.getsize(output) != line.get("bytes") or sha256_of(output) != line.get("sha256"):
                continue
        except OSError:
            continue
        kept[name] = line
    return kept


class Manifest:
    """The manifest being written: begun anew with the batch's line and the records kept from before,
    then one line appended for each file written."""

    def __init__(self, folder, batch, kept):
        self.path = os.path.join(folder, NAME)
        temporary = os.path.join(folder, f".{NAME}.{os.getpid()}.part")
        with open(temporary, "w", encoding="utf-8") as file:
            file.write(json.dumps({"batch": batch}) + "\n")
            for line in kept.values():
                file.write(json.dumps(line) + "\n")
        os.replace(temporary, self.path)
        self.file = open(self.path, "a", encoding="utf-8")

    def add(self, input, output, size, digest):
        line = {"input": input, "input_identity": _identity(input), "output": os.path.basename(output),
                "bytes": size, "sha256": digest}
        self.file.write(json.dumps(line) + "\n")
        self.file.flush()

    def close(self):
        self.file.close()
