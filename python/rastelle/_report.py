"""The report's lines rendered from the library's events, as the program prints them to a
file or a pipe."""
from __future__ import annotations

from typing import Optional, Sequence

# Event types of rastelle.h, in their order.
(CHUNK, UNKNOWN_CHUNK, SIZE, DIMENSIONS, DEEP_DIMENSIONS, COMPRESSION, MASK, PIC_BYTES,
 HALF_BRIGHT, HAM, COLOURS, ELEMENTS, ELEMENT, NOT_COMPRESSED, DECOMPRESSING, UNPACKED,
 EXIT_SIZE, END_BYTE, WARNING, ABORT, DISPLAY_BOX) = range(21)

# rastelle_info.modes bits that DISPLAY_BOX's first value names.
_MODE_HAME = 0x10

_CHUNK_TITLES = {
    "BMHD": "Loading Bitmap Header",
    "CAMG": "Loading CAMG",
    "CMAP": "Loading Colour Map",
    "BODY": "Loading BODY",
    "ABIT": "Loading ABIT",
    "DBOD": "Loading DBOD",
    "DGBL": "Loading Deep Globals",
    "DPEL": "Loading Deep Pixel Elements",
    "DLOC": "Loading Deep Location",
    "TVDC": "Loading Deep Deltas",
    "RGHD": "Loading RGFX Header",
    "RCOL": "Loading RGFX Colour Map",
    "RBOD": "Loading RBOD",
    "IHDR": "Loading CD-i Header",
    "PLTE": "Loading CD-i Colour Map",
    "YUVS": "Loading CD-i YUV Starts",
    "IDAT": "Loading IDAT",
    "TBHD": "Loading Maya Header",
    "FOR4": "Loading Maya Tiles",
}

# The line a failed picture's report ends with, by status.
_ABORT_LINES = {
    2: "Not an IFF file so aborting!",
    3: "The file ends before its BODY chunk so aborting!",
    12: "The file ends before its BODY chunk so aborting!",
    4: "Chunk size out of range so aborting!",
    7: "Picture too large so aborting!",
    5: "Unknown compression method so aborting!",
    6: "Unknown pixel elements so aborting!",
    9: "Not enough memory for the picture so aborting!",
    8: "Picture over the set limits so aborting!",
}


def _line(*operands: object) -> str:
    # The program's console line: operands one blank apart.
    return " ".join(str(o) for o in operands)


def event_line(kind: int, chunk_id: str, v: Sequence[int]) -> Optional[str]:
    """One event as its report line (without the newline); None for an event the report
    does not show (warnings go to standard error)."""
    if kind == CHUNK:
        return _CHUNK_TITLES.get(chunk_id, "Loading chunk")
    if kind == UNKNOWN_CHUNK:
        return _line("Unknown Chunk! ", chunk_id)
    if kind == SIZE:
        return _line("--> Size  : ", v[0])
    if kind == DIMENSIONS:
        return _line("--> Dimensions  : ", v[0], " x ", v[1], " x ", v[2])
    if kind == DEEP_DIMENSIONS:
        return _line("--> Dimensions  : ", v[0], " x ", v[1])
    if kind == COMPRESSION:
        return _line("--> Compression  : ", v[0])
    if kind == MASK:
        return _line("--> Mask  : ", v[0])
    if kind == PIC_BYTES:
        return _line("--> Pic Bytes  : ", v[0])
    if kind == HALF_BRIGHT:
        return "--> Extra Half Bright (EHB)"
    if kind == HAM:
        return "--> Hold And Modify (HAM)"
    if kind == COLOURS:
        return _line("--> Colours  : ", v[0])
    if kind == ELEMENTS:
        return _line("--> Elements  : ", v[0])
    if kind == ELEMENT:
        return _line("--> Element  : ", v[0], " of ", v[1], " bits")
    if kind == NOT_COMPRESSED:
        return "Not compressed!"
    if kind == DECOMPRESSING:
        return "Decompressing!"
    if kind == UNPACKED:
        return _line("Uncompressed bytes ", v[0], " should be near ", v[1])
    if kind == EXIT_SIZE:
        return _line("Exit due to size ", v[0], " / ", v[1])
    if kind == END_BYTE:
        return _line("End byte found! ", v[0], " / ", v[1])
    if kind == ABORT:
        return _ABORT_LINES.get(v[0], "Aborting!")
    if kind == DISPLAY_BOX:
        name = "HAM-E" if v[0] == _MODE_HAME else "DCTV"
        return "--> %s picture: %d x %d, decoded as the box showed it" % (name, v[1], v[2])
    return None
