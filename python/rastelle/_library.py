"""Finds and loads the shared library, and declares the C calls the module makes."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import List, Optional

# The statuses of rastelle.h.
OK = 0
E_ARGUMENT = 1
E_NOT_IFF = 2
E_TRUNCATED = 3
E_CHUNK_SIZE = 4
E_COMPRESSION = 5
E_UNSUPPORTED = 6
E_TOO_LARGE = 7
E_LIMIT = 8
E_NOMEM = 9
E_BUFFER = 10
E_FRAME = 11
E_PALETTE_ONLY = 12

# rastelle_warning_kind: part of the picture missing (shown black), or other damage.
WARNING_OTHER = 0
WARNING_TRUNCATED = 1

RECORD_EVENTS = 0x1
IN_ORDER = 0x2
CYCLE = 0x4

FORMAT_RGB8 = 0
FORMAT_RGBA8 = 1
FORMAT_INDEX8 = 4

MODE_HAM = 0x1
MODE_EHB = 0x2
MODE_LINE_PALETTES = 0x4
MODE_NO_CMAP = 0x8
MODE_HAME = 0x10
MODE_DCTV = 0x20

_allocate = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_release = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class Options(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("max_pixels", ctypes.c_uint64),
        ("max_memory", ctypes.c_uint64),
        ("allocate", _allocate),
        ("release", _release),
        ("allocator_context", ctypes.c_void_p),
        ("max_frames", ctypes.c_uint32),
        ("too_large", ctypes.c_void_p),  # the caller's own size bound: none here
        ("too_large_context", ctypes.c_void_p),
        ("max_cycle_frames", ctypes.c_uint32),
        ("max_cycle_seconds", ctypes.c_uint32),
    ]


class Info(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "struct_size", "width", "height", "planes", "kind", "container", "compression",
        "masking", "camg", "modes", "has_alpha", "frames", "transparent", "x_aspect", "y_aspect",
        "loop_frames", "loop_frames_checked", "cycles", "texts", "x_dpi", "y_dpi")]


class Text(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("chunk", ctypes.c_char * 4),
        ("text", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
    ]


class FrameInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "struct_size", "method", "interleave", "bits", "reltime", "new_palette")] + [
        ("microseconds", ctypes.c_uint64)]


# rastelle_cycle_cell.kind
CELL_REGISTER = 1
CELL_COLOUR = 2


class CycleCell(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_uint8), ("cell", ctypes.c_uint8), ("index", ctypes.c_uint8),
                ("rgb", ctypes.c_uint8 * 3)]


class Cycle(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("chunk", ctypes.c_char * 4),
        ("low", ctypes.c_uint32),
        ("high", ctypes.c_uint32),
        ("active", ctypes.c_uint32),
        ("reverse", ctypes.c_uint32),
        ("moves", ctypes.c_uint32),
        ("steps_numerator", ctypes.c_uint64),
        ("steps_denominator", ctypes.c_uint64),
        ("rate", ctypes.c_uint32),
        ("step_microseconds", ctypes.c_uint64),
        ("cell_count", ctypes.c_uint32),
        ("cells", CycleCell * 256),
    ]


class Event(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("type", ctypes.c_uint32),
        ("id", ctypes.c_char * 4),
        ("values", ctypes.c_int64 * 3),
    ]


# The file names the library has on each system, the versioned one first.
if sys.platform == "win32":
    _NAMES = ["rastelle.dll", "librastelle.dll"]
elif sys.platform == "darwin":
    _NAMES = ["librastelle.dylib", "librastelle.0.dylib"]
else:
    _NAMES = ["librastelle.so.0", "librastelle.so"]


class LibraryNotFound(OSError):
    """The shared library could not be loaded from any of the places looked at."""

    def __init__(self, tried: List[str]) -> None:
        super().__init__("the Rastelle library (" + " / ".join(_NAMES) + ") was not found; tried: " +
                         "; ".join(tried) + ". Set RASTELLE_LIBRARY to its path.")
        self.tried = tried


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    P = ctypes.c_void_p
    calls = {
        "rastelle_create": (P, [ctypes.POINTER(Options)]),
        "rastelle_read_memory": (ctypes.c_int, [P, P, ctypes.c_size_t]),
        "rastelle_get_info": (ctypes.c_int, [P, ctypes.POINTER(Info)]),
        "rastelle_get_palette": (ctypes.c_int, [P, P, ctypes.POINTER(ctypes.c_uint32)]),
        "rastelle_get_frame_info": (ctypes.c_int, [P, ctypes.c_uint32, ctypes.POINTER(FrameInfo)]),
        "rastelle_get_frame_palette": (ctypes.c_int, [P, ctypes.c_uint32, P, ctypes.POINTER(ctypes.c_uint32)]),
        "rastelle_get_cycle": (ctypes.c_int, [P, ctypes.c_uint32, ctypes.POINTER(Cycle)]),
        "rastelle_get_text": (ctypes.c_int, [P, ctypes.c_uint32, ctypes.POINTER(Text)]),
        "rastelle_decode": (ctypes.c_int, [P, ctypes.c_uint32, ctypes.c_int, P, ctypes.c_size_t, ctypes.c_size_t]),
        "rastelle_decode_rows": (ctypes.c_int, [P, ctypes.c_uint32, ctypes.c_int, ctypes.c_uint32,
                                                ctypes.c_uint32, P, ctypes.c_size_t]),
        "rastelle_finish": (ctypes.c_int, [P]),
        "rastelle_message": (ctypes.c_char_p, [P]),
        "rastelle_warning_count": (ctypes.c_size_t, [P]),
        "rastelle_warning_at": (ctypes.c_char_p, [P, ctypes.c_size_t]),
        "rastelle_warning_kind": (ctypes.c_int, [P, ctypes.c_size_t]),
        "rastelle_event_count": (ctypes.c_size_t, [P]),
        "rastelle_event_at": (ctypes.POINTER(Event), [P, ctypes.c_size_t]),
        "rastelle_destroy": (None, [P]),
        "rastelle_status_text": (ctypes.c_char_p, [ctypes.c_int]),
        "rastelle_version": (ctypes.c_char_p, []),
    }
    for name, (result, arguments) in calls.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def load() -> ctypes.CDLL:
    """Loads the library: RASTELLE_LIBRARY if set, else a copy beside the package, else the
    system's library path. Raises LibraryNotFound naming every place tried."""
    tried: List[str] = []
    candidates: List[str] = []
    explicit = os.environ.get("RASTELLE_LIBRARY")
    if explicit:
        candidates.append(explicit)
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        candidates += [os.path.join(here, name) for name in _NAMES]
        # The system's path: the plain names go to the dynamic loader's own search.
        candidates += _NAMES
        found: Optional[str] = ctypes.util.find_library("rastelle")
        if found and found not in candidates:
            candidates.append(found)
    for candidate in candidates:
        # A path beside the package that is not there is only worth naming, not loading.
        has_folder = os.path.dirname(candidate) != ""
        if has_folder and not os.path.exists(candidate):
            tried.append(candidate + " (no such file)")
            continue
        try:
            return _declare(ctypes.CDLL(candidate))
        except OSError as error:
            tried.append(candidate + " (" + str(error) + ")" if has_folder
                         else candidate + " (the system's library path)")
    raise LibraryNotFound(tried)
