"""Rastelle for Python: reads IFF pictures (ILBM, PBM, ACBM, RGBN, RGB8, DEEP, TVPP, RGFX,
CD-i IMAG, Maya CIMG, and the first picture of an ANIM, LIST or CAT) through the Rastelle
library.

    import rastelle
    pic = rastelle.open("pic.iff")
    pic.width, pic.height, pic.kind, pic.frames, pic.has_alpha, pic.info
    data = pic.decode("RGB")

The library is found through RASTELLE_LIBRARY, beside this package, or on the system's
library path. Calls into it release the GIL, so threads decode different pictures at once.
"""
from __future__ import annotations

import builtins
import ctypes
import os
import threading
from fractions import Fraction
from typing import IO, Any, Dict, Iterator, List, Optional, Tuple, Union

from . import _library as _c
from ._report import WARNING as _WARNING_EVENT, event_line as _event_line

__version__ = "1.2.0"
__all__ = ["open", "Picture", "Error", "LimitError", "library_version", "__version__"]

_lib: Optional[ctypes.CDLL] = None
_lib_lock = threading.Lock()


def _load_library() -> ctypes.CDLL:
    # Loaded at first use, so that importing the package (for its version, say) needs no library.
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _c.load()
        return _lib


def library_version() -> str:
    """The shared library's version, such as "1.2.0"."""
    return _load_library().rastelle_version().decode()


class Error(OSError):
    """A picture the library refused or could not decode.

    ``status`` is the library's status code, ``status_text`` its name, ``reason`` the
    program's words ("unknown compression 7"), ``report`` the report's lines up to the
    failure, and ``filename`` the path of a picture opened by path (None for bytes and
    file objects), as an OSError's; the message is "FILE: reason" then, else the reason."""

    def __init__(self, status: int, reason: str, report: Optional[List[str]] = None,
                 filename: Optional[str] = None) -> None:
        super().__init__(reason)
        self.status = status
        self.reason = reason
        self.report: List[str] = report or []
        self.filename = filename

    @property
    def status_text(self) -> str:
        """The library's short name for the status."""
        return _load_library().rastelle_status_text(self.status).decode()

    def __str__(self) -> str:
        return f"{self.filename}: {self.reason}" if self.filename is not None else self.reason

    def __reduce__(self) -> tuple:
        # Whole across processes (a multiprocessing pool's worker raising it, say).
        return (type(self), (self.status, self.reason, self.report, self.filename))


class LimitError(Error):
    """A picture over the limits: the caller's max_pixels or max_memory, or the library's own
    rule (planar data or a 24-bit picture past 2 GiB)."""


def _error(status: int, reason: str, report: Optional[List[str]] = None, filename: Optional[str] = None) -> Error:
    kind = LimitError if status in (_c.E_LIMIT, _c.E_TOO_LARGE) else Error
    return kind(status, reason, report, filename)


# Statuses of a call refused before anything was unpacked (no such frame, say): the
# unpacking, and its part of the report, are still to come.
_REFUSALS = (_c.E_ARGUMENT, _c.E_BUFFER, _c.E_FRAME)


_MODES = {"RGB": (_c.FORMAT_RGB8, 3), "RGBA": (_c.FORMAT_RGBA8, 4), "P": (_c.FORMAT_INDEX8, 1)}
_KINDS = ["ILBM", "PBM", "ACBM", "RGBN", "RGB8", "DEEP", "RGFX", "CDI", "MAYA"]
_CONTAINERS = ["FORM", "ANIM", "LIST", "CAT"]
# Text chunks and the keys Pillow's PNG plugin gives the tEXt chunks rastelle writes of them,
# in the order the PNG holds them.
_TEXT_KEYS = [("NAME", "Title"), ("AUTH", "Author"), ("(c) ", "Copyright"), ("ANNO", "Comment"),
              ("FVER", "Software")]

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]


class Picture:
    """An IFF picture read into the library: its size and kind at once, its pixels on demand.

    A picture may be used from any thread, one call at a time (a lock sees to that);
    different pictures decode in parallel. ``filename`` is the path the data came from
    (None when there is none), which errors name."""

    def __init__(self, data: bytes, max_pixels: int = 0, max_memory: int = 0, max_frames: int = 0,
                 filename: Optional[str] = None, cycle: bool = False, max_cycle_frames: int = 0,
                 max_cycle_seconds: int = 0) -> None:
        if min(max_pixels, max_memory, max_frames, max_cycle_frames, max_cycle_seconds) < 0:
            raise ValueError("max_pixels, max_memory, max_frames, max_cycle_frames and max_cycle_seconds are "
                             "counts: 0 or more")
        self.filename = filename
        lib = _load_library()
        self._lib = lib
        self._lock = threading.Lock()
        # The library borrows the bytes until the picture is destroyed.
        self._data = data
        # Bands asked from the top, as rows() and the Pillow plugin ask them, are unpacked
        # as they come, without a first pass; the report is whole once the last row is
        # drawn, or after _unpack's call.
        flags = _c.RECORD_EVENTS | _c.IN_ORDER | (_c.CYCLE if cycle else 0)
        options = _c.Options(struct_size=ctypes.sizeof(_c.Options), flags=flags,
                             max_pixels=max_pixels, max_memory=max_memory, max_frames=max_frames,
                             max_cycle_frames=max_cycle_frames, max_cycle_seconds=max_cycle_seconds)
        # A colour cycle's frames start at the sums of their microseconds: their durations in
        # milliseconds are differences of the rounded starts, so that they never drift.
        self._cycle_starts: Optional[List[int]] = None
        self._handle: Optional[int] = lib.rastelle_create(ctypes.byref(options))
        if not self._handle:
            raise MemoryError("no memory for a Rastelle picture")
        # A decode that failed past its arguments' checks has ended the report with its
        # failure: the data is not unpacked again for the report.
        self._failed = False
        status = lib.rastelle_read_memory(self._handle, data, len(data))
        if status != _c.OK:
            error = self._failure(status)
            self.close()
            raise error
        info = _c.Info(struct_size=ctypes.sizeof(_c.Info))
        self._check(lib.rastelle_get_info(self._handle, ctypes.byref(info)))
        self._info = info
        colours = (ctypes.c_uint8 * (256 * 3))()
        count = ctypes.c_uint32()
        self._palette: Optional[bytes] = None
        if lib.rastelle_get_palette(self._handle, colours, ctypes.byref(count)) == _c.OK:
            self._palette = bytes(colours)[: 3 * count.value]
        self._texts: List[Tuple[str, str]] = []
        for k in range(int(info.texts)):
            text = _c.Text(struct_size=ctypes.sizeof(_c.Text))
            self._check(lib.rastelle_get_text(self._handle, k, ctypes.byref(text)))
            raw = ctypes.string_at(text.text, text.size) if text.size else b""
            self._texts.append((bytes(text.chunk).decode("latin-1"), raw.decode("latin-1")))

    # --- what the header says

    @property
    def width(self) -> int:
        """Width in pixels."""
        return int(self._info.width)

    @property
    def height(self) -> int:
        """Height in pixels."""
        return int(self._info.height)

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height)."""
        return (self.width, self.height)

    @property
    def kind(self) -> str:
        """The picture's kind: "ILBM", "PBM", "ACBM", "RGBN", "RGB8", "DEEP" (DEEP and TVPP),
        "RGFX", "CDI" (a CD-i FORM IMAG) or "MAYA" (a Maya FOR4 CIMG)."""
        return _KINDS[self._info.kind] if self._info.kind < len(_KINDS) else "unknown"

    @property
    def frames(self) -> int:
        """Frames the picture has: 1 for a still picture; an animation's frames without the
        two closing frames that repeat its first two (see info["loop_frames"])."""
        return int(self._info.frames)

    def frame_info(self, frame: int) -> Dict[str, int]:
        """How frame `frame` is stored and shown: its delta method (0 for a whole picture),
        interleave, bits, its delay in jiffies (1/60 s) and in milliseconds (duration), and
        whether it brings a new palette. A colour cycle's frame (opened with cycle=True) also
        has its exact time in microseconds; its duration is the difference of its rounded
        start and the next frame's, so that the durations add up to the cycle's time."""
        f = self._frame_info(frame)
        duration = round(f.reltime * 1000 / 60)
        if f.microseconds:
            starts = self._cycle_start_times()
            duration = (starts[frame + 1] + 500) // 1000 - (starts[frame] + 500) // 1000
        return {"method": int(f.method), "interleave": int(f.interleave), "bits": int(f.bits),
                "reltime": int(f.reltime), "duration": duration, "microseconds": int(f.microseconds),
                "new_palette": bool(f.new_palette)}

    def cycles(self) -> List[Dict[str, Any]]:
        """The picture's colour ranges (CRNG, CCRT, DRNG chunks), in the file's order: chunk,
        low and high (registers, or a DRNG's cell numbers), active, reverse, moves,
        steps_per_second (an exact Fraction), rate (CRNG, DRNG) or step_microseconds (CCRT),
        and cells: the ring slot by slot, ("register", index) or ("colour", (r, g, b))."""
        ranges = []
        for i in range(int(self._info.cycles)):
            c = _c.Cycle(struct_size=ctypes.sizeof(_c.Cycle))
            with self._lock:
                self._check(self._lib.rastelle_get_cycle(self._live(), i, ctypes.byref(c)))
            cells: List[Tuple[str, Any]] = []
            for cell in c.cells[: c.cell_count]:
                if cell.kind == _c.CELL_REGISTER:
                    cells.append(("register", int(cell.index)))
                else:
                    cells.append(("colour", tuple(int(v) for v in cell.rgb)))
            ranges.append({
                "chunk": bytes(c.chunk).decode("latin-1"), "low": int(c.low), "high": int(c.high),
                "active": bool(c.active), "reverse": bool(c.reverse), "moves": bool(c.moves),
                "steps_per_second": Fraction(int(c.steps_numerator), int(c.steps_denominator) or 1),
                "rate": int(c.rate), "step_microseconds": int(c.step_microseconds), "cells": cells,
            })
        return ranges

    def frame_palette(self, frame: int) -> Optional[bytes]:
        """The colours "P" pixels of frame `frame` index (a later frame may bring its own);
        None where palette is None."""
        if self._palette is None or frame == 0:
            return self._palette
        colours = (ctypes.c_uint8 * (256 * 3))()
        count = ctypes.c_uint32()
        with self._lock:
            self._check(self._lib.rastelle_get_frame_palette(self._live(), frame, colours, ctypes.byref(count)))
        return bytes(colours)[: 3 * count.value]

    @property
    def has_alpha(self) -> bool:
        """True when "RGBA" can hold an alpha other than 255 (a mask plane, alpha planes or
        elements, or a transparent colour)."""
        return bool(self._info.has_alpha)

    @property
    def palette(self) -> Optional[bytes]:
        """The colours "P" pixels index, red, green and blue a colour; None for a picture whose
        pixels are no palette indexes (Hold And Modify, per-line palettes, true colour)."""
        return self._palette

    @property
    def mode(self) -> str:
        """The mode that shows the picture whole: "P" for a palette picture (a transparent
        colour, if any, is info["transparency"]), "RGBA" for one with a mask plane or alpha,
        else "RGB"."""
        if self._palette is not None and self._info.masking != 1:
            return "P"
        return "RGBA" if self.has_alpha else "RGB"

    @property
    def info(self) -> Dict[str, Any]:
        """The rest of the header: planes, container ("FORM", "ANIM", "LIST", "CAT"),
        compression, masking, camg, the display modes (ham, ehb, line_palettes, no_cmap),
        loop_frames (the closing frames dropped) and loop_frames_checked (False when
        max_memory left no room to look for them, so that frames may count them), x_aspect
        and y_aspect (the pixel's shape, width to height; 0 when not given) and, for a
        palette picture with a transparent colour, transparency. A DPI chunk gives "dpi", its
        (x, y) dots per inch, and the text chunks the keys of the PNG's tEXt chunks, as
        Pillow names them: "Title" (NAME), "Author" (AUTH), "Copyright" ("(c) "), "Comment"
        (every ANNO, joined by newlines) and "Software" (FVER), Latin-1 without NUL bytes;
        see texts for each chunk as it stands."""
        i = self._info
        info: Dict[str, Any] = {
            "planes": int(i.planes),
            "container": _CONTAINERS[i.container] if i.container < len(_CONTAINERS) else "unknown",
            "compression": int(i.compression),
            "masking": int(i.masking),
            "camg": int(i.camg),
            "ham": bool(i.modes & _c.MODE_HAM),
            "ehb": bool(i.modes & _c.MODE_EHB),
            "line_palettes": bool(i.modes & _c.MODE_LINE_PALETTES),
            "no_cmap": bool(i.modes & _c.MODE_NO_CMAP),
            "hame": bool(i.modes & _c.MODE_HAME),
            "dctv": bool(i.modes & _c.MODE_DCTV),
            "loop_frames": int(i.loop_frames),
            "loop_frames_checked": bool(i.loop_frames_checked),
            "x_aspect": int(i.x_aspect),
            "y_aspect": int(i.y_aspect),
            "cycles": int(i.cycles),
        }
        if self.mode == "P" and self.has_alpha:
            info["transparency"] = int(i.transparent)
        if i.x_dpi and i.y_dpi:
            info["dpi"] = (int(i.x_dpi), int(i.y_dpi))
        for chunk, key in _TEXT_KEYS:
            kept = [text.replace("\0", "") for c, text in self._texts if c == chunk]
            joined = "\n".join(text for text in kept if text)
            if joined:
                info[key] = joined
        return info

    @property
    def texts(self) -> List[Tuple[str, str]]:
        """The text chunks, as (chunk ID, text) pairs in the file's order: every ANNO, and the
        last NAME, AUTH, "(c) " and FVER; their bytes as Latin-1, less the NULs that end them."""
        return list(self._texts)

    # --- the report and warnings

    @property
    def report(self) -> List[str]:
        """The report's lines as the program prints them (to a file or a pipe), from the
        first chunk to the unpacking, without the newlines. The pixel data is unpacked first
        if it has not been yet, since the unpacking adds its own lines."""
        with self._lock:
            self._unpack()
            return self._report_lines()

    @property
    def warnings(self) -> List[str]:
        """Problems with damaged data that still decodes ("the file ends 10 bytes into a BODY
        of 400 bytes"). The pixel data is unpacked first, as for the report."""
        return [text for text, _ in self._warnings()]

    @property
    def truncated(self) -> bool:
        """True when a warning says part of the picture is missing and shows black: the file
        ends inside the pixel data, or the unpacked data fills less than the picture needs.
        The pixel data is unpacked first, as for the report."""
        return any(kind == _c.WARNING_TRUNCATED for _, kind in self._warnings())

    # --- pixels

    def decode(self, mode: str = "RGB", frame: int = 0) -> bytearray:
        """The pixels of a frame in `mode` ("RGB", "RGBA" or "P"), rows top first, no padding:
        width x height x 3, 4 or 1 bytes. "P" is for palette pictures only (see palette).
        Raises Error when the pixels cannot be had."""
        fmt, depth = self._format(mode)
        out = bytearray(self.width * self.height * depth)
        if out:
            buffer = (ctypes.c_char * len(out)).from_buffer(out)
            with self._lock:
                status = self._lib.rastelle_decode(self._live(), frame, fmt, buffer, self.width * depth, len(out))
                self._failed = self._failed or (status != _c.OK and status not in _REFUSALS)
                self._check(status)
        else:
            self._empty_decode(frame)
        return out

    def rows(self, mode: str = "RGB", rows: int = 64, frame: int = 0) -> Iterator[bytearray]:
        """The pixels of a frame in bands of `rows` rows (the last one may be shorter), top
        first, each band a new buffer of band-rows x width x 3, 4 or 1 bytes. Only the
        unpacked data and one band are held at a time."""
        if rows < 1:
            raise ValueError("rows must be at least 1")
        fmt, depth = self._format(mode)
        stride = self.width * depth
        if stride == 0:
            self._empty_decode(frame)
            return
        for first in range(0, self.height, rows):
            count = min(rows, self.height - first)
            band = bytearray(stride * count)
            buffer = (ctypes.c_char * len(band)).from_buffer(band)
            with self._lock:
                status = self._lib.rastelle_decode_rows(self._live(), frame, fmt, first, count, buffer, stride)
                self._failed = self._failed or (status != _c.OK and status not in _REFUSALS)
                self._check(status)
            del buffer
            yield band

    def to_pil(self, frame: int = 0) -> Any:
        """A Pillow image of a frame, in mode (see mode); needs Pillow."""
        from PIL import Image
        mode = self.mode
        image = Image.frombuffer(mode, self.size, self.decode(mode, frame), "raw", mode, 0, 1)
        if mode == "P":
            image.putpalette(self.frame_palette(frame) or b"", "RGB")
            if "transparency" in self.info:
                image.info["transparency"] = self.info["transparency"]
        if self.frames > 1:
            image.info["duration"] = self.frame_info(frame)["duration"]
        return image

    def close(self) -> None:
        """Frees the library's picture now rather than when the object goes."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.rastelle_destroy(handle)

    def __enter__(self) -> "Picture":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<rastelle.Picture {self.kind} {self.width} x {self.height} {self.mode}>"

    # --- inside

    def _frame_info(self, frame: int) -> Any:
        f = _c.FrameInfo(struct_size=ctypes.sizeof(_c.FrameInfo))
        with self._lock:
            self._check(self._lib.rastelle_get_frame_info(self._live(), frame, ctypes.byref(f)))
        return f

    def _cycle_start_times(self) -> List[int]:
        # Microseconds at which each frame starts, and the cycle's end.
        if self._cycle_starts is None:
            starts = [0]
            for k in range(self.frames):
                starts.append(starts[-1] + int(self._frame_info(k).microseconds))
            self._cycle_starts = starts
        return self._cycle_starts

    def _live(self) -> int:
        if not self._handle:
            raise ValueError("the picture is closed")
        return self._handle

    def _format(self, mode: str) -> Tuple[int, int]:
        if mode not in _MODES:
            raise ValueError(f'mode {mode!r}: "RGB", "RGBA" or "P"')
        if mode == "P" and self._palette is None:
            raise ValueError("the picture's pixels are not palette indexes: decode to \"RGB\" or \"RGBA\"")
        return _MODES[mode]

    def _empty_decode(self, frame: int) -> None:
        # A picture without pixels has none to decode, but still unpacks, for its report and
        # warnings; a frame it does not have is refused as a decode refuses it.
        self.frame_info(frame)
        with self._lock:
            status = self._lib.rastelle_finish(self._live())
            self._failed = self._failed or status != _c.OK
            self._check(status)

    def _unpack(self) -> None:
        # Ends the report: unpacks the data where no decode has, and gives the lines that
        # come after the pixel data after bands from the top that stopped short. A failure
        # has ended it already.
        if not self._failed:
            self._failed = self._lib.rastelle_finish(self._live()) != _c.OK

    def _warnings(self) -> List[Tuple[str, int]]:
        # Each warning with its kind (_c.WARNING_TRUNCATED or _c.WARNING_OTHER).
        with self._lock:
            self._unpack()
            lib, h = self._lib, self._live()
            return [(lib.rastelle_warning_at(h, k).decode("utf-8", "replace"), lib.rastelle_warning_kind(h, k))
                    for k in range(lib.rastelle_warning_count(h))]

    def _failure(self, status: int) -> Error:
        message = self._lib.rastelle_message(self._handle).decode("utf-8", "replace")
        return _error(status, message or self._lib.rastelle_status_text(status).decode(), self._report_lines(),
                      self.filename)

    def _check(self, status: int) -> None:
        if status != _c.OK:
            raise self._failure(status)

    def _report_lines(self) -> List[str]:
        lib, h = self._lib, self._handle
        lines = []
        for k in range(lib.rastelle_event_count(h)):
            e = lib.rastelle_event_at(h, k).contents
            if e.type == _WARNING_EVENT:
                continue
            # The ID's four bytes as they stand, zeros included (a char array field would stop
            # at the first): one character a byte.
            chunk_id = ctypes.string_at(ctypes.addressof(e) + _c.Event.id.offset, 4).decode("latin-1")
            line = _event_line(e.type, chunk_id, list(e.values))
            if line is not None:
                lines.append(line)
        return lines


def _filename(source: Source) -> Optional[str]:
    # The path as an OSError names it; None for data and file objects.
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source)
    return None


def _read(source: Source) -> bytes:
    if isinstance(source, bytes):
        return source
    if isinstance(source, (bytearray, memoryview)):
        return bytes(source)
    if isinstance(source, (str, os.PathLike)):
        with builtins.open(source, "rb") as f:
            return f.read()
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file object must be opened in binary mode")
        return bytes(data)
    raise TypeError("a path, bytes or a binary file object")


def open(source: Source, max_pixels: int = 0, max_memory: int = 0, max_frames: int = 0,  # noqa: A001
         cycle: bool = False, max_cycle_frames: int = 0, max_cycle_seconds: int = 0) -> Picture:
    """Reads a picture from a path, bytes, or a binary file object (read to its end).

    max_pixels (width x height) and max_memory (bytes the picture may hold at once)
    refuse larger pictures with LimitError as soon as the header is read; a later call
    that would pass max_memory (for an animation's kept frames, say) raises LimitError and
    leaves the picture usable for calls that fit; max_frames caps an animation's frames; 0
    is no limit. With cycle=True a picture whose colour ranges move is an animation of one
    whole cycle (frames, frame_info, frame_palette, decode(frame=...)), stopping at
    max_cycle_frames frames or max_cycle_seconds seconds (0: 3600 and 60) with a warning. A
    picture the library refuses raises Error with its reason (and the path, when opened by
    path)."""
    return Picture(_read(source), max_pixels=max_pixels, max_memory=max_memory, max_frames=max_frames,
                   filename=_filename(source), cycle=cycle, max_cycle_frames=max_cycle_frames,
                   max_cycle_seconds=max_cycle_seconds)

