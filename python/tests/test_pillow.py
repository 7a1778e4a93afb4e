# The Pillow plugin: every kind through Image.open against the program's BMPs, modes,
# palettes and transparency, frames, refusals and Pillow's decompression bomb guard.
import io
import os
import shutil
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import rastelle
import rastelle.pillow  # noqa: F401  (registers the format)
from conftest import (PROGRAM, REFUSED, bmhd, chunk, cut_body, cycled_palette, cycling_picture, form, needs_program,
                      planar, read_bmp, short_data, short_pchg)
from test_module import HOSTILE, LARGE, PACKAGE_DIR, TEXT_INFO, text_picture


def test_every_kind_opens_with_the_programs_pixels(corpus):
    for name, path in corpus.items():
        if name in REFUSED:
            continue
        picture = rastelle.open(path)
        with Image.open(path) as image:
            assert image.format == "IFF" and image.size == picture.size, name
            assert image.mode == picture.mode, name
            if image.mode == "RGBA":
                expected = read_bmp(path.parent / "alpha" / (path.name + ".bmp"))
            else:
                expected = read_bmp(str(path) + ".bmp")
            if image.mode == "P":
                # The palette is the picture's, and the indexes are the picture's.
                assert image.palette.mode == "RGB", name
                assert bytes(image.getpalette()[: len(picture.palette)]) == picture.palette, name
                assert np.array_equal(np.asarray(image), np.asarray(picture.to_pil())), name
                image = image.convert("RGB")
            assert np.array_equal(np.asarray(image), expected), name


def test_a_transparent_colour_is_in_info(tmp_path):
    values = [x % 4 for x in range(20 * 3)]
    colours = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    path = tmp_path / "masked.lbm"
    path.write_bytes(form([bmhd(20, 3, 2, masking=2, transparent=2), chunk(b"CMAP", colours),
                           chunk(b"BODY", planar(values, 20, 3, 2))]))
    with Image.open(path) as image:
        assert image.mode == "P" and image.info["transparency"] == 2
        rgba = np.asarray(image.convert("RGBA"))
    # The program's 32-bit BMP is transparent where the colour is.
    from conftest import PROGRAM, needs_program
    needs_program()
    subprocess.run([PROGRAM, "-q", "--alpha", str(path)], check=True)
    assert np.array_equal(rgba, read_bmp(str(path) + ".bmp"))
    assert (rgba[:, :, 3] == 0).sum() == values.count(2)


def test_frames(corpus, tmp_path):
    # Every frame equals the program's --frames BMP, with its delay; a GIF saved with
    # save_all keeps the frames and the delays, as ffmpeg reads it back.
    for name in ("anim", "anim_5_0", "anim_7_1"):
        path = corpus[name]
        subprocess.run([PROGRAM, "-q", "--frames", "-d", str(tmp_path), str(path)], check=True)
        picture = rastelle.open(path)
        with Image.open(path) as image:
            assert (image.n_frames, image.is_animated) == (picture.frames, True), name
            durations = []
            for k in range(image.n_frames):
                image.seek(k)
                assert image.tell() == k
                expected = read_bmp(tmp_path / f"{path.name}.{k + 1:04}.bmp")
                assert np.array_equal(np.asarray(image.convert("RGB")), expected), (name, k)
                durations.append(image.info["duration"])
            with pytest.raises(EOFError):
                image.seek(image.n_frames)
            assert durations == [picture.frame_info(k)["duration"] for k in range(picture.frames)], name
            # The picture holds the file's bytes: the file Pillow opened is closed once loaded.
            assert image.fp is None
            gif = tmp_path / f"{name}.gif"
            image.seek(0)
            image.save(gif, save_all=True)
        if not shutil.which("ffprobe"):
            continue
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "packet=duration_time", "-of", "csv=p=0", str(gif)],
                               capture_output=True, text=True, check=True)
        delays = [float(line) for line in probe.stdout.split()]
        # GIF keeps delays in whole hundredths of a second (Pillow drops the rest), and ffmpeg
        # shows one under 2 as its default of 10.
        hundredths = [d // 10 if d // 10 >= 2 else 10 for d in durations]
        assert delays == pytest.approx([h / 100 for h in hundredths], abs=1e-6), name


def test_refusals(tmp_path):
    path = tmp_path / "seven.iff"
    path.write_bytes(form([bmhd(8, 2, 2, compression=7), chunk(b"BODY", bytes(8))]))
    with Image.open(path) as image:
        with pytest.raises(rastelle.Error) as refused:
            image.load()
    # The reason, and the file it came from.
    assert (refused.value.reason, refused.value.filename) == ("unknown compression 7", str(path))
    assert str(refused.value) == f"{path}: unknown compression 7"
    # Not a picture of Rastelle's, as Pillow's own formats say it.
    path.write_bytes(b"FORM" + bytes(4) + b"8SVX" + bytes(20))
    with pytest.raises(UnidentifiedImageError):
        Image.open(path)


def test_truncated_pictures_fail_unless_pillow_is_told_to_load_them(tmp_path, monkeypatch):
    # A file cut inside its BODY, and packed data that runs short of the picture, which rows
    # unpacked as they come find only with the last of 300 rows (past the first band).
    needs_program()
    for name, data in (("cut.iff", cut_body(300)), ("short.iff", short_data(300))):
        path = tmp_path / name
        path.write_bytes(data)
        warned = rastelle.open(path).warnings
        assert warned
        monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", False)
        with Image.open(path) as image:
            with pytest.raises(OSError, match="^image file is truncated: ") as truncated:
                image.load()
            assert str(path) in str(truncated.value) and warned[-1] in str(truncated.value)
            # Still unfinished: asked again, it fails again.
            with pytest.raises(OSError, match="^image file is truncated"):
                image.convert("RGB")
        with open(path, "rb") as f:
            with pytest.raises(OSError, match=f"^image file is truncated: {warned[0]}"):
                Image.open(f).load()
        # Told to, Pillow loads it, black where the data is missing, as the program writes it.
        monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
        with Image.open(path) as image:
            image.load()
            assert image.info["warnings"] == warned
            subprocess.run([PROGRAM, "-q", str(path)], check=True)
            assert np.array_equal(np.asarray(image.convert("RGB")), read_bmp(str(path) + ".bmp")), name


def test_other_warnings_are_in_info(tmp_path):
    # Pillow's own flag has no bearing on warnings that leave the picture whole.
    assert not ImageFile.LOAD_TRUNCATED_IMAGES
    path = tmp_path / "pchg.iff"
    path.write_bytes(short_pchg())
    with Image.open(path) as image:
        image.load()
        assert image.info["warnings"] == rastelle.open(path).warnings and len(image.info["warnings"]) == 1
    path.write_bytes(form([bmhd(16, 1, 1), chunk(b"BODY", bytes(2))]))
    with Image.open(path) as image:
        image.load()
        assert "warnings" not in image.info


def test_decompression_bombs(corpus, tmp_path, monkeypatch):
    path = tmp_path / "hostile.iff"
    path.write_bytes(LARGE)
    start = time.monotonic()
    with pytest.raises(Image.DecompressionBombError):
        Image.open(path)
    assert time.monotonic() - start < 1
    # Pillow's own thresholds on a 20 x 4 picture of 80 pixels: a warning past the limit,
    # an error past twice it, nothing at or under it.
    small = corpus["palette5_plain"]
    for limit, outcome in ((80, None), (79, "warning"), (40, "warning"), (39, "error")):
        monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            if outcome == "error":
                with pytest.raises(Image.DecompressionBombError):
                    Image.open(small)
                continue
            Image.open(small).load()
        bombs = [w for w in caught if issubclass(w.category, Image.DecompressionBombWarning)]
        assert len(bombs) == (1 if outcome else 0), limit
    # No limit: the header alone opens.
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", None)
    assert Image.open(path).size == (20000, 20000)


def test_hostile_headers_take_no_memory(tmp_path):
    # In a process that cannot have 1 GiB: the refusals come from the header.
    path = tmp_path / "hostile.iff"
    path.write_bytes(HOSTILE)
    code = f"""
import resource
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
from PIL import Image
import rastelle, rastelle.pillow
try:
    Image.open({str(path)!r})
except Image.DecompressionBombError:
    pass
else:
    raise SystemExit("opened")
try:
    rastelle.open({str(path)!r}, max_pixels=Image.MAX_IMAGE_PIXELS)
except rastelle.LimitError:
    print("refused")
"""
    run = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=str(PACKAGE_DIR)),
                         capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout) == (0, "refused\n"), run.stderr


def test_extensions():
    for extension in rastelle.pillow.EXTENSIONS:
        assert Image.registered_extensions()[extension] == "IFF"


def test_colour_cycling_opens_still_unless_asked(tmp_path, monkeypatch):
    path = tmp_path / "falls.iff"
    path.write_bytes(cycling_picture())
    with Image.open(path) as image:
        assert image.n_frames == 1 and not image.is_animated
    monkeypatch.setattr(rastelle.pillow, "CYCLE", True)
    with Image.open(path) as image:
        assert image.n_frames == 4
        durations = []
        for k in range(4):
            image.seek(k)
            assert bytes(image.getpalette()[:24]) == cycled_palette(k)
            durations.append(image.info["duration"])
        assert durations == [33, 34, 33, 33]
        image.save(tmp_path / "falls.gif", save_all=True)
    # The GIF cycles: each frame shows the pixels under that frame's palette.
    with Image.open(tmp_path / "falls.gif") as gif:
        assert gif.n_frames == 4
        for k in range(4):
            gif.seek(k)
            expected = b"".join(cycled_palette(k)[3 * v: 3 * v + 3] for v in range(8))
            assert gif.convert("RGB").tobytes() == expected


def test_text_chunks_and_dpi_are_in_image_info():
    with Image.open(io.BytesIO(text_picture())) as image:
        assert {key: image.info[key] for key in TEXT_INFO if key in image.info} == TEXT_INFO
