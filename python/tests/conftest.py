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
         transparent: int = 0, aspect=(10, 11)) -> bytes:
    return chunk(b"BMHD", struct.pack(">HHhhBBBBHBBHH", width, height, 0, 0, planes, masking, compression, 0,
                                      transparent, aspect[0], aspect[1], width, height))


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


TWO_COLOURS = chunk(b"CMAP", bytes([0, 0, 0, 255, 255, 255]))


def short_data(height: int = 8) -> bytes:
    """A ByteRun1 picture of 16 x `height` x 1 whose packed data, whole in its chunk, draws
    only 3 rows: the unpacked data falls short of the picture."""
    return form([bmhd(16, height, 1, compression=1), TWO_COLOURS,
                 chunk(b"BODY", bytes([1, 0xA5, 0x5A, 0xFF, 0x0F, 1, 0xC3, 0x3C]))])


def cut_body(height: int = 8) -> bytes:
    """A plain picture of 16 x `height` x 2 whose file ends half way into its BODY."""
    values = [(x + y) % 4 for y in range(height) for x in range(16)]
    body = planar(values, 16, height, 2)
    data = form([bmhd(16, height, 2), chunk(b"CMAP", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])),
                 chunk(b"BODY", body)])
    return data[: len(data) - len(body) // 2]


def short_pchg() -> bytes:
    """A whole picture with a PCHG whose line mask names a changed line its data does not
    hold: a warning that leaves the picture whole."""
    pchg = struct.pack(">HHhHHHHHI", 0, 1, 0, 1, 1, 0, 0, 1, 1) + bytes([0x80, 0, 0, 0])
    return form([bmhd(16, 2, 1), TWO_COLOURS, chunk(b"PCHG", pchg), chunk(b"BODY", bytes([0xF0, 0, 0x0F, 0]))])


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


# Eight pixels of registers 0..7, three planes; registers 4..7 cycle at 30 steps a second
# (CRNG rate 8192), colours moving to higher registers; a second CRNG is switched off.
CYCLE_COLOURS = bytes(range(10, 34))


def cycling_picture() -> bytes:
    crng_on = chunk(b"CRNG", struct.pack(">hhhBB", 0, 8192, 1, 4, 7))
    crng_off = chunk(b"CRNG", struct.pack(">hhhBB", 0, 8192, 0, 0, 3))
    return form([bmhd(8, 1, 3), chunk(b"CMAP", CYCLE_COLOURS), crng_on, crng_off,
                 chunk(b"BODY", planar(list(range(8)), 8, 1, 3))])


def cycled_palette(steps: int) -> bytes:
    """The palette after `steps` steps: register 4 + i shows register 4 + (i - steps) mod 4."""
    colours = [CYCLE_COLOURS[3 * i: 3 * i + 3] for i in range(8)]
    return b"".join(colours[:4] + [colours[4 + (i - steps) % 4] for i in range(4)])
