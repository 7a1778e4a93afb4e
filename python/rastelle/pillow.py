"""Pillow plugin: ``import rastelle.pillow`` and ``PIL.Image.open`` reads IFF pictures of
every kind Rastelle reads, as format "IFF".

Palette pictures open in mode "P" with their palette (a transparent colour in
info["transparency"]), pictures with a mask plane or alpha in "RGBA", the rest in "RGB".
Animations have n_frames and is_animated; seek and tell move between frames, each with its
delay in info["duration"] (milliseconds), so that save_all keeps the timing.
Pictures whose colour ranges cycle (CRNG, CCRT, DRNG) open still, as their first frame;
with ``rastelle.pillow.CYCLE = True`` they open as animations of one whole cycle, each frame
with its palette and duration, so that ``im.save("x.gif", save_all=True)`` keeps the cycling.
info["dpi"] holds a DPI chunk's (x, y) dots per inch, and info["Title"], ["Author"],
["Copyright"], ["Comment"] and ["Software"] the text chunks NAME, AUTH, "(c) ", ANNO and
FVER, under the keys Pillow gives the tEXt chunks of the PNG rastelle writes of them.
Once loaded, info["warnings"] lists the library's warnings (damaged data that still
decodes). A picture whose data ends early (the file cut inside its pixel data, or too
little data for the picture) raises OSError("image file is truncated: ...") from load(), as
Pillow's own formats do, unless ImageFile.LOAD_TRUNCATED_IMAGES is set: then it loads, the
missing part black.
Image.MAX_IMAGE_PIXELS holds as for Pillow's own formats: a DecompressionBombWarning past
it, a DecompressionBombError past twice it, and the library refuses such a picture as soon
as its header is read, before any pixel memory is taken."""
from __future__ import annotations

from typing import Any, Tuple

from PIL import Image, ImageFile, ImagePalette

from . import Error, LimitError, Picture, _library as _c

FORMAT = "IFF"
EXTENSIONS = [".iff", ".ilbm", ".lbm", ".bbm", ".anim", ".anm", ".deep", ".rgbn", ".rgb8", ".acbm", ".rgfx"]
# The FORM types that hold a picture, or an animation of them.
_FORM_TYPES = {b"ILBM", b"PBM ", b"ACBM", b"RGBN", b"RGB8", b"DEEP", b"TVPP", b"ANIM", b"RGFX", b"IMAG"}
# The largest a picture's unpacked data may be per pixel that Pillow's pixel limit lets
# through: 64 planes and a mask plane take 9 bytes, DEEP pixels of several 16-bit elements
# more; past this the picture is a memory bomb whatever its pixel count.
_BYTES_PER_PIXEL = 16
# Set to True to open pictures whose colours cycle as animations of one whole cycle.
CYCLE = False
# The keys of picture.info that Pillow's PNG plugin also gives: a DPI chunk's resolution and
# the text chunks' tEXt keys.
_METADATA = ("dpi", "Title", "Author", "Copyright", "Comment", "Software")
# Rows decoded at a time, so that the picture's pixels are held once (in the image) and
# not twice.
_BAND_ROWS = 256


def _accept(prefix: bytes) -> bool:
    if prefix[:4] == b"FORM":
        return prefix[8:12] in _FORM_TYPES
    if prefix[:4] == b"FOR4":
        return prefix[8:12] == b"CIMG"
    return prefix[:4] in (b"LIST", b"CAT ")


class IffImageFile(ImageFile.ImageFile):
    """An IFF picture read through Rastelle."""

    format = FORMAT
    format_description = "IFF picture (ILBM, PBM, ACBM, RGBN, RGB8, DEEP, RGFX, CD-i IMAG, Maya CIMG, ANIM)"

    def _open(self) -> None:
        limit = Image.MAX_IMAGE_PIXELS
        try:
            picture = Picture(self.fp.read(), max_pixels=2 * limit if limit else 0,
                              max_memory=2 * limit * _BYTES_PER_PIXEL if limit else 0,
                              filename=str(self.filename) if self.filename else None, cycle=CYCLE)
        except LimitError as error:
            # Over Pillow's limit, or past what the library can hold at all: either way a
            # picture Pillow's callers expect to be refused as a bomb.
            raise Image.DecompressionBombError(f"{error}, could be decompression bomb DOS attack.") from error
        except Error as error:
            if error.status == _c.E_NOT_IFF:
                raise SyntaxError(error.reason) from error
            raise
        self.rastelle: Picture = picture
        picture_info = picture.info
        self.info.update({key: picture_info[key] for key in _METADATA if key in picture_info})
        self._set_mode(picture.mode)
        self._size = picture.size
        if picture.mode == "P":
            self.palette = ImagePalette.raw("RGB", picture.palette or b"")
            transparency = picture.info.get("transparency")
            if transparency is not None:
                self.info["transparency"] = transparency
        self._frame = 0
        self._show_frame()

    def _set_mode(self, mode: str) -> None:
        # Newer Pillows keep the mode behind a read-only property.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode

    def _show_frame(self) -> None:
        # Each frame brings its delay, and may bring its own palette.
        picture = self.rastelle
        if picture.frames > 1:
            self.info["duration"] = picture.frame_info(self._frame)["duration"]
            if self.mode == "P":
                self.palette = ImagePalette.raw("RGB", picture.frame_palette(self._frame) or b"")
        self.tile = [("rastelle", (0, 0) + self.size, 0, (picture, self._frame, self.info))]

    @property
    def n_frames(self) -> int:
        """The picture's frames."""
        return self.rastelle.frames

    @property
    def is_animated(self) -> bool:
        """True when the picture has more than one frame."""
        return self.rastelle.frames > 1

    def seek(self, frame: int) -> None:
        """Moves to frame `frame` (0 first); EOFError past the last."""
        if not self._seek_check(frame):
            return
        self._frame = frame
        self._show_frame()

    def tell(self) -> int:
        """The frame shown."""
        return self._frame

    # The whole file is in the picture: loading reads nothing more, so the file Pillow opened
    # is closed after the first load and later frames need it no more. It is closed here
    # rather than by Pillow, which would close it again at each frame's load.
    _close_exclusive_fp_after_loading = False

    def load_end(self) -> None:
        if self._exclusive_fp and self.fp is not None:
            self.fp.close()
        self.fp = None

    def load_read(self, size: int) -> bytes:
        return b""

    def load_seek(self, offset: int) -> None:
        pass


class _Decoder(ImageFile.PyDecoder):
    # The picture is in memory already: the decoder draws it into the image band by band.
    _pulls_fd = True

    def decode(self, buffer: bytes) -> Tuple[int, int]:
        picture, frame, info = self.args
        x0, y0, x1, _ = self.state.extents()
        first = 0
        for band in picture.rows(self.mode, rows=_BAND_ROWS, frame=frame):
            count = len(band) // max(1, picture.width * len(self.mode))
            raw: Any = Image._getdecoder(self.mode, "raw", self.mode)
            raw.setimage(self.im, (x0, y0 + first, x1, y0 + first + count))
            status = raw.decode(bytes(band))
            if status[0] >= 0 or status[1] != 0:
                raise ValueError("cannot draw the picture's rows")
            first += count
        # Only now are the warnings whole: rows unpacked as they come find data that runs
        # short with the last of them. A truncated picture fails here, before load() returns
        # an image that looks finished.
        warnings = picture._warnings()
        if warnings:
            info["warnings"] = [text for text, _ in warnings]
        missing = [text for text, kind in warnings if kind == _c.WARNING_TRUNCATED]
        if missing and not ImageFile.LOAD_TRUNCATED_IMAGES:
            where = f"{picture.filename}: " if picture.filename else ""
            raise OSError(f"image file is truncated: {where}{'; '.join(missing)}")
        return -1, 0


Image.register_decoder("rastelle", _Decoder)
Image.register_open(FORMAT, IffImageFile, _accept)
Image.register_extensions(FORMAT, EXTENSIONS)
