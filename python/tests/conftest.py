# Fixtures of the Python tests: the pictures of every kind (made by the make_corpus tool),
# the program's BMPs and reports of them, and small IFF files built here.
import os
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

PROGRAM = os.environ.get("RASTELLE_PROGRAM")
MAKE_CORPUS = os.environ.get("RASTELLE_MAKE_CORPUS")
# Files make_corpus writes that hold no picture.
REFUSED = {"palette_file", "not_a_picture"}


def chunk(chunk_id: bytes, data: bytes) -> bytes:
    """A chunk with its header, odd data padded."""
    return chunk_id + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def bmhd(width: int, height: int, planes: int, compression: int = 0, masking: int = 0,
         transparent: int = 0) -> bytes:
    return chunk(b"BMHD", struct.pack(">HHhhBBBBHBBHH", width, height, 0, 0, planes, masking, compression, 0,
                                      transparent, 10, 11, width, height))


def form(chunks, form_type: bytes = b"ILBM") -> bytes:
    body = form_type + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def planar(values, width: int, height: int, planes: int) -> bytes:
    """Pixel values (row-major) as interleaved plane rows."""
    row_bytes = (width + 15) // 16 * 2
    out = bytearray()
    for y in range(height):
        for p in range(planes):
            row = bytearray(row_bytes)
            for x in range(width):
                if values[y * width + x] >> p & 1:
                    row[x // 8] |= 0x80 >> (x % 8)
            out += row
    return bytes(out)


def read_bmp(path) -> np.ndarray:
    """A 24- or 32-bit BMP as a top-first array of RGB or RGBA pixels."""
    data = Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    depth = bits // 8
    stride = (width * depth + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    pixels = rows[:, : width * depth].reshape(abs(height), width, depth)
    if height > 0:
        pixels = pixels[::-1]
    # Blue, green, red (and alpha) to red, green, blue (and alpha).
    order = [2, 1, 0, 3][:depth]
    return np.ascontiguousarray(pixels[:, :, order])


def needs_program():
    if not PROGRAM or not MAKE_CORPUS:
        pytest.skip("RASTELLE_PROGRAM and RASTELLE_MAKE_CORPUS are not set (CTest sets them)")


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """{name: path} of the pictures of every kind, with the program's BMPs (NAME.iff.bmp, and
    the 32-bit ones in alpha/) and its standard output for each file."""
    needs_program()
    folder = tmp_path_factory.mktemp("corpus")
    subprocess.run([MAKE_CORPUS, str(folder)], check=True)
    (folder / "alpha").mkdir()
    files = {p.name[: -len(".iff")]: p for p in sorted(folder.glob("*.iff"))}
    for name, path in files.items():
        if name in REFUSED:
            continue
        subprocess.run([PROGRAM, "-q", str(path)], check=True)
        subprocess.run([PROGRAM, "-q", "--alpha", "-d", str(folder / "alpha"), str(path)], check=True)
    return files


def program_run(path):
    """The program's (stdout, stderr, status) on one file, its BMP going to /dev/null."""
    needs_program()
    run = subprocess.run([PROGRAM, "-o", os.devnull, str(path)], capture_output=True)
    return run.stdout.decode("latin-1"), run.stderr.decode("latin-1"), run.returncode


def program_report(path):
    """The lines of the program's report on one file, between its banner and "Saving as"."""
    lines = program_run(path)[0].split("\n")[2:]
    return [line for line in lines if line and not line.startswith("Saving")]
