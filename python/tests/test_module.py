# The rastelle module: pixels of every kind against the program's BMPs, the report and
# warnings against the program's output, sources, bands, failures, limits and threads.
import io
import os
import pickle
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import rastelle
from conftest import (PROGRAM, REFUSED, TWO_COLOURS, bmhd, chunk, cycled_palette, cycling_picture, form,
                      needs_program, program_report, program_run, read_bmp, short_data, short_pchg)

PACKAGE_DIR = Path(rastelle.__file__).resolve().parent.parent


def pixels(picture, mode):
    depth = {"RGB": 3, "RGBA": 4, "P": 1}[mode]
    return np.frombuffer(bytes(picture.decode(mode)), np.uint8).reshape(picture.height, picture.width, depth)


def pictures(corpus):
    return {name: path for name, path in corpus.items() if name not in REFUSED}


def test_every_kind_decodes_to_the_programs_pixels(corpus):
    for name, path in pictures(corpus).items():
        picture = rastelle.open(path)
        assert np.array_equal(pixels(picture, "RGB"), read_bmp(str(path) + ".bmp")), name
        alpha_bmp = path.parent / "alpha" / (path.name + ".bmp")
        assert np.array_equal(pixels(picture, "RGBA"), read_bmp(alpha_bmp)), name
        if picture.palette is not None:
            # The indexes through the palette are the colours.
            palette = np.frombuffer(picture.palette, np.uint8).reshape(-1, 3)
            assert np.array_equal(palette[pixels(picture, "P")[:, :, 0]], pixels(picture, "RGB")), name


def test_header_and_modes(corpus):
    expect = {  # name: kind, mode, container, planes
        "palette5_packed": ("ILBM", "P", "FORM", 5),
        "mask_plain": ("ILBM", "RGBA", "FORM", 3),
        "ham6_packed": ("ILBM", "RGB", "FORM", 6),
        "truecolour32_plain": ("ILBM", "RGBA", "FORM", 32),
        "truecolour24_plain": ("ILBM", "RGB", "FORM", 24),
        "pbm_packed": ("PBM", "P", "FORM", 8),
        "acbm_plain": ("ACBM", "P", "FORM", 5),
        "rgbn": ("RGBN", "RGBA", "FORM", 13),  # genlock pixels are transparent
        "rgb8": ("RGB8", "RGBA", "FORM", 25),
        "deep5": ("DEEP", "RGBA", "FORM", 0),  # a TVPP
        "pchg_small": ("ILBM", "RGB", "FORM", 5),
        "anim": ("ILBM", "P", "ANIM", 4),
        "list": ("ILBM", "P", "LIST", 4),
        "cat": ("PBM", "P", "CAT", 8),
        "rgfx_palette": ("RGFX", "P", "FORM", 8),
        "rgfx_argb_zlib": ("RGFX", "RGBA", "FORM", 32),
        "cdi_rl7": ("CDI", "P", "FORM", 8),
        "cdi_dyuv": ("CDI", "RGBA", "FORM", 8),
        "maya_rgba16": ("MAYA", "RGBA", "FORM", 64),
    }
    for name, (kind, mode, container, planes) in expect.items():
        picture = rastelle.open(corpus[name])
        assert (picture.kind, picture.mode, picture.info["container"], picture.info["planes"]) == \
            (kind, mode, container, planes), name
        assert picture.frames == (2 if name == "anim" else 1)
    ham = rastelle.open(corpus["ham6_packed"])
    assert ham.info["ham"] and ham.palette is None
    with pytest.raises(ValueError):
        ham.decode("P")
    assert rastelle.open(corpus["pchg_small"]).info["line_palettes"]
    assert rastelle.open(corpus["ehb_camg_first_plain"]).info["ehb"]
    # Display boxes: ILBMs given at the size the box showed, in true colour.
    hame, dctv = rastelle.open(corpus["hame"]), rastelle.open(corpus["dctv"])
    assert (hame.info["hame"], hame.info["dctv"], hame.kind, hame.mode, hame.size) == (True, False, "ILBM", "RGB", (200, 2))
    assert (dctv.info["dctv"], dctv.info["hame"], dctv.kind, dctv.mode, dctv.size) == (True, False, "ILBM", "RGB", (256, 2))
    assert hame.palette is None and not rastelle.open(corpus["ham6_packed"]).info["hame"]
    # The pixel's shape as the BMHD gives it, 0 where it gives none.
    for aspect in ((10, 11), (0, 0), (255, 1)):
        info = rastelle.open(form([bmhd(16, 1, 1, aspect=aspect), chunk(b"BODY", bytes(2))])).info
        assert (info["x_aspect"], info["y_aspect"]) == aspect


def test_report_is_the_programs(corpus):
    for name, path in corpus.items():
        if name in REFUSED:
            with pytest.raises(rastelle.Error) as refused:
                rastelle.open(path)
            assert refused.value.report == program_report(path), name
        else:
            assert rastelle.open(path).report == program_report(path), name


def test_sources_give_the_same_picture(corpus):
    path = corpus["palette5_packed"]
    data = path.read_bytes()
    expected = rastelle.open(str(path)).decode("RGB")
    for source in (path, data, bytearray(data), memoryview(data), io.BytesIO(data)):
        assert rastelle.open(source).decode("RGB") == expected
    with open(path, "r", encoding="latin-1") as text:
        with pytest.raises(TypeError):
            rastelle.open(text)


def test_bands_are_the_whole_picture(corpus):
    for name in ("palette5_packed", "ham6_sham", "deep1", "vdat24", "mask_packed"):
        picture = rastelle.open(corpus[name])
        for mode in ("RGB", "RGBA"):
            whole = bytes(rastelle.open(corpus[name]).decode(mode))
            for rows in (1, 2, 3, 1000):
                bands = list(picture.rows(mode, rows=rows))
                assert len(bands) == -(-picture.height // rows)
                assert b"".join(bands) == whole, (name, mode, rows)


def test_warnings_are_the_programs(corpus):
    data = corpus["palette5_plain"].read_bytes()
    cut = data[: len(data) - 7]
    picture = rastelle.open(cut)
    path = corpus["palette5_plain"].parent / "cut.iff"
    path.write_bytes(cut)
    out, err, status = program_run(path)
    assert status == 0
    shown = [line.split(": warning: ", 1)[1] for line in err.splitlines()]
    assert picture.warnings == shown and len(shown) == 2
    assert picture.report == program_report(path)
    assert rastelle.open(corpus["palette5_plain"]).warnings == []
    # Which warnings mean part of the picture is missing: a file cut in its BODY, data
    # running short, but not a PCHG cut short.
    for data, warned, truncated in ((cut, True, True), (short_data(), True, True), (short_pchg(), True, False),
                                    (corpus["palette5_plain"], False, False)):
        picture = rastelle.open(data)
        assert (bool(picture.warnings), picture.truncated) == (warned, truncated)


def test_report_and_warnings_are_whole_however_far_bands_went(corpus, tmp_path):
    # Bands from the top are unpacked as they come, and the last of the report comes with the
    # last row: one band, some bands, every band, and bands started again all end the same.
    # A BMHD asks for 8 rows of 16 pixels; the packed data, whole in its chunk, draws 3.
    short = tmp_path / "short.iff"
    short.write_bytes(short_data())
    _, err, status = program_run(short)
    shortfall = [line.split(": warning: ", 1)[1] for line in err.splitlines()]
    assert status == 0 and shortfall
    cases = [(name, path) for name, path in corpus.items() if name not in REFUSED] + [("short", short)]
    for name, path in cases:
        expected = program_report(path)
        warnings = rastelle.open(path).warnings
        for taken in (1, 2, None):
            picture = rastelle.open(path)
            bands = picture.rows("RGB", rows=3)
            got = [band for _, band in zip(range(taken or picture.height), bands)]
            assert picture.report == expected and picture.warnings == warnings, (name, taken)
            # Rows asked again from the top once the report is whole are the same rows.
            assert list(picture.rows("RGB", rows=3))[: len(got)] == got, (name, taken)
    assert rastelle.open(short).warnings == shortfall


def test_a_missing_frame_leaves_the_report_whole(corpus, tmp_path):
    # Refused before anything is unpacked: the unpacking, and its lines and warnings, are
    # still to come, as after a decode that worked.
    short = tmp_path / "short.iff"
    short.write_bytes(short_data())
    for path in (corpus["palette5_packed"], corpus["palette5_plain"], corpus["anim"], corpus["deep5"], short):
        expected = program_report(path)
        decoded = rastelle.open(path)
        decoded.decode("RGB")
        assert decoded.report == expected, path
        for ask in (lambda p: p.decode("RGB", frame=99), lambda p: next(p.rows("RGB", frame=99)),
                    lambda p: next(p.rows("RGB", rows=1, frame=99))):
            picture = rastelle.open(path)
            with pytest.raises(rastelle.Error) as refused:
                ask(picture)
            assert refused.value.status == 11 and "99" in refused.value.reason
            assert picture.report == expected and picture.warnings == decoded.warnings, path


def test_refusals_carry_the_status_and_the_programs_reason(tmp_path):
    cases = [  # file, status, reason
        (form([bmhd(8, 2, 2, compression=7), chunk(b"BODY", bytes(8))]), 5, "unknown compression 7"),
        (b"\x89PNG\r\n\x1a\n" + bytes(8), 2, "not an IFF file (a PNG picture)"),
        (form([bmhd(8, 2, 2)]), 3, "the file ends before its BODY chunk"),
        (b"PP20\x09\x0a\x0c\x0c" + bytes(8), 2, "a PowerPacker-crunched file: decrunch it first"),
        (b"XPKF\0\0\0\x40SQSH\0\0\0\x80" + form([bmhd(8, 2, 2)]), 2, "an XPK-crunched file (SQSH): decrunch it first"),
    ]
    for data, status, reason in cases:
        # An unknown compression is found when the pixels are unpacked, the rest at once.
        with pytest.raises(rastelle.Error) as refused:
            rastelle.open(data).decode("RGB")
        assert not isinstance(refused.value, rastelle.LimitError)
        assert (refused.value.status, refused.value.reason, str(refused.value)) == (status, reason, reason)
        (tmp_path / "f.iff").write_bytes(data)
        assert program_run(tmp_path / "f.iff")[1] == f"rastelle: {tmp_path / 'f.iff'}: {reason}\n"
    with pytest.raises(OSError):  # a missing file is the system's error
        rastelle.open(tmp_path / "missing.iff")
    # A worker process's failure reaches its parent whole.
    copy = pickle.loads(pickle.dumps(refused.value))
    assert (type(copy), copy.status, copy.reason, copy.report) == \
        (rastelle.Error, refused.value.status, refused.value.reason, refused.value.report)


def test_errors_name_the_file_they_came_from(corpus, tmp_path):
    # By path (a str or a Path), as an OSError names it: at open, and at a later decode.
    seven = tmp_path / "seven.iff"
    seven.write_bytes(form([bmhd(8, 2, 2, compression=7), chunk(b"BODY", bytes(8))]))
    for source in (seven, str(seven)):
        with pytest.raises(rastelle.Error) as refused:
            rastelle.open(source).decode("RGB")
        assert refused.value.filename == str(seven)
        assert str(refused.value) == f"{seven}: unknown compression 7"
        copy = pickle.loads(pickle.dumps(refused.value))
        assert (copy.filename, str(copy)) == (str(seven), str(refused.value))
    # Bytes and file objects have no path.
    for source in (seven.read_bytes(), io.BytesIO(seven.read_bytes())):
        with pytest.raises(rastelle.Error) as refused:
            rastelle.open(source).decode("RGB")
        assert refused.value.filename is None and str(refused.value) == "unknown compression 7"
    # A palette file is refused at open with the library's reason, which the program prints.
    palette = corpus["palette_file"]
    with pytest.raises(rastelle.Error) as refused:
        rastelle.open(palette)
    _, err, status = program_run(palette)
    assert (refused.value.status, refused.value.filename) == (12, str(palette))
    assert status != 0 and err == f"rastelle: {refused.value}\n"
    assert refused.value.status_text == "a colour map without a picture"


# 30000 x 30000: past 2 GiB as a 24-bit picture, refused by the library's own rule; 20000
# x 20000 x 8 within it, refused by the caller's limit.
HOSTILE = form([bmhd(30000, 30000, 24, compression=1), chunk(b"BODY", bytes(16))])
LARGE = form([bmhd(20000, 20000, 8, compression=1), chunk(b"BODY", bytes(16))])


def test_limits_refuse_before_any_memory_is_taken(corpus):
    start = time.monotonic()
    with pytest.raises(rastelle.LimitError) as over:
        rastelle.open(LARGE, max_pixels=100_000_000)
    assert over.value.status == 8 and "20000 x 20000" in over.value.reason
    assert over.value.report[-1] == "Picture over the set limits so aborting!"
    with pytest.raises(rastelle.LimitError):
        rastelle.open(corpus["truecolour24_plain"], max_memory=50)
    assert time.monotonic() - start < 1
    # Within the limits the picture opens: the header alone is read.
    assert rastelle.open(corpus["truecolour24_plain"], max_pixels=30, max_memory=144).size == (10, 3)


def test_the_librarys_own_size_rule_is_a_limit_error():
    with pytest.raises(rastelle.LimitError) as over:
        rastelle.open(HOSTILE)
    assert over.value.status == 7 and over.value.reason == "picture too large: 30000 x 30000 x 24"
    # Without a limit, a large picture within the rule opens on its header alone.
    assert rastelle.open(LARGE).size == (20000, 20000)


def test_four_threads_give_the_one_thread_results(corpus):
    names = ["truecolour48_packed", "ham8_plain", "deep5", "vdat6", "pchg_huffman", "rgb8", "mask_packed", "cat"]
    # Bigger pictures too, so that the threads overlap inside the library.
    big = form([bmhd(1024, 512, 24), chunk(b"BODY", bytes(range(256)) * (1024 * 512 * 3 // 256))])
    sources = [corpus[n].read_bytes() for n in names] + [big] * 4
    expected = [bytes(rastelle.open(s).decode("RGBA")) for s in sources]
    results = {}
    barrier = threading.Barrier(4)

    def work(k):
        barrier.wait()
        for round_ in range(5):
            for i in range(k, len(sources), 4):
                results[(round_, i)] = bytes(rastelle.open(sources[i]).decode("RGBA"))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 5 * len(sources)
    for (_, i), data in results.items():
        assert data == expected[i], i


def test_one_picture_shared_by_threads_stays_whole(corpus):
    picture = rastelle.open(corpus["truecolour24_packed"])
    expected = bytes(picture.decode("RGB"))
    got = []
    threads = [threading.Thread(target=lambda: got.append(b"".join(picture.rows("RGB", rows=1)))) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == [expected] * 4


def test_versions():
    assert rastelle.__version__ == rastelle.library_version() == "1.2.0"


def run_python(code, env, cwd=None):
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True)


def test_a_missing_library_names_where_it_looked(tmp_path):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_DIR), RASTELLE_LIBRARY=str(tmp_path / "nowhere.so"))
    run = run_python("import rastelle; rastelle.open(b'')", env)
    assert run.returncode != 0
    assert f"tried: {tmp_path / 'nowhere.so'} (no such file)" in run.stderr
    # Without the variable: beside the package, then the system's library path.
    copy = tmp_path / "copy"
    copy.mkdir()
    subprocess.run(["cp", "-r", str(PACKAGE_DIR / "rastelle"), str(copy)], check=True)
    # An installed package (pip's, or CMake's) holds its library: the copy goes without it.
    own = copy / "rastelle" / "librastelle.so.0"
    had_own = own.exists()
    own.unlink(missing_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("RASTELLE_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(copy)
    run = run_python("import rastelle; print(rastelle.__version__); rastelle.library_version()", env)
    assert run.returncode != 0 and run.stdout == "1.2.0\n"
    assert str(copy / "rastelle" / "librastelle.so.0") + " (no such file)" in run.stderr
    assert "librastelle.so.0 (the system's library path)" in run.stderr
    # A library beside the package is found without the variable.
    library = os.environ.get("RASTELLE_LIBRARY") or (str(PACKAGE_DIR / "rastelle" / own.name) if had_own else None)
    if library:
        subprocess.run(["cp", library, str(own)], check=True)
        run = run_python("import rastelle; print(rastelle.library_version())", env)
        assert run.stdout == "1.2.0\n", run.stderr


def test_command_line_lists_files(corpus, tmp_path):
    cut = tmp_path / "cut.iff"
    cut.write_bytes(corpus["palette5_plain"].read_bytes()[:-7])
    missing = tmp_path / "missing.iff"
    run = subprocess.run([sys.executable, "-m", "rastelle", str(corpus["anim"]), str(cut), str(missing),
                          str(corpus["not_a_picture"])],
                         env=dict(os.environ, PYTHONPATH=str(PACKAGE_DIR)), capture_output=True, text=True)
    assert run.returncode == 1
    warnings = [line.replace("rastelle: ", "", 1) for line in program_run(cut)[1].splitlines()]
    assert len(warnings) == 2
    assert run.stdout.splitlines() == [f"{corpus['anim']}: ILBM, 20 x 3, P, 2 frames",
                                       f"{cut}: ILBM, 20 x 4, P, 1 frame"] + warnings
    assert run.stderr.splitlines() == [f"rastelle: {missing}: No such file or directory",
                                       f"rastelle: {corpus['not_a_picture']}: FORM DR2D is not a picture kind Rastelle reads"]


def test_command_line_usage(tmp_path):
    def run(*arguments):
        done = subprocess.run([sys.executable, "-m", "rastelle", *arguments], cwd=tmp_path,
                              env=dict(os.environ, PYTHONPATH=str(PACKAGE_DIR)), capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    for option in ("--help", "-h"):
        status, out, err = run(option, "missing.iff")
        assert (status, err) == (0, "") and out.startswith("Usage: python -m rastelle [--] FILE...\n")
    status, out, err = run()
    assert (status, out) == (2, "") and err.startswith("Usage: ")
    status, out, err = run("-x", "missing.iff")
    assert (status, out) == (2, "") and err.startswith("rastelle: unknown option -x")
    # After --, a file whatever its name.
    (tmp_path / "--help").write_bytes(form([bmhd(16, 1, 1), chunk(b"BODY", bytes(2))]))
    assert run("--", "--help") == (0, "--help: ILBM, 16 x 1, P, 1 frame\n", "")


def test_colour_cycling_is_frames_only_when_asked():
    data = cycling_picture()
    still = rastelle.open(data)
    assert still.frames == 1 and still.info["cycles"] == 2
    picture = rastelle.open(data, cycle=True)
    # 4 registers at 30 steps a second: 4 frames of 1/30 s, then the cycle repeats.
    assert picture.frames == 4
    for k in range(4):
        assert picture.frame_palette(k) == cycled_palette(k)
        rgb = bytes(picture.decode("RGB", frame=k))
        assert rgb == b"".join(cycled_palette(k)[3 * v: 3 * v + 3] for v in range(8))
    # Rounded starts 0, 33, 67, 100 and 133 ms: the durations add up to the cycle's time.
    infos = [picture.frame_info(k) for k in range(4)]
    assert [f["duration"] for f in infos] == [33, 34, 33, 33]
    assert [f["microseconds"] for f in infos] == [33333, 33334, 33333, 33333]
    on, off = picture.cycles()
    assert on["chunk"] == "CRNG" and (on["low"], on["high"]) == (4, 7)
    assert on["moves"] and on["active"] and not on["reverse"]
    assert on["steps_per_second"] == 30 and on["rate"] == 8192
    assert on["cells"] == [("register", r) for r in range(4, 8)]
    assert not off["moves"] and not off["active"]
    with pytest.raises(rastelle.Error):
        picture.decode("RGB", frame=4)


def text_picture() -> bytes:
    """A picture with text chunks before and after its BODY, and a DPI chunk."""
    return form([bmhd(16, 2, 1), TWO_COLOURS, chunk(b"ANNO", b"made with paint\0"), chunk(b"NAME", b"Caf\xe9"),
                 chunk(b"DPI ", bytes([0, 72, 1, 44])), chunk(b"BODY", bytes([0xF0, 0x0F, 0x0F, 0xF0])),
                 chunk(b"ANNO", b"one\0two"), chunk(b"AUTH", b"A. Artist")])


TEXT_INFO = {"dpi": (72, 300), "Title": "Caf\xe9", "Author": "A. Artist", "Comment": "made with paint\nonetwo"}


def test_text_chunks_and_dpi_are_in_info_as_pillow_names_the_pngs(tmp_path):
    picture = rastelle.open(text_picture())
    assert {key: picture.info[key] for key in TEXT_INFO if key in picture.info} == TEXT_INFO
    assert "Copyright" not in picture.info and "Software" not in picture.info
    assert picture.texts == [("ANNO", "made with paint"), ("NAME", "Caf\xe9"), ("ANNO", "one\0two"),
                             ("AUTH", "A. Artist")]
    plain = rastelle.open(short_pchg()).info
    assert not {"dpi", "Title", "Author", "Copyright", "Comment", "Software"} & plain.keys()
    # The PNG the program writes gives Pillow the same, dpi in its own rounding.
    needs_program()
    (tmp_path / "t.iff").write_bytes(text_picture())
    run = subprocess.run([PROGRAM, "-q", "-f", "png", "-o", str(tmp_path / "t.png"), str(tmp_path / "t.iff")],
                         capture_output=True)
    if b"without PNG output" in run.stderr:
        pytest.skip("the program was built without PNG output")
    with Image.open(tmp_path / "t.png") as image:
        info = dict(image.info)
    info["dpi"] = tuple(round(v) for v in info["dpi"])
    assert info == TEXT_INFO


def test_a_16_plane_picture_without_a_colour_map_warns_it_is_not_shown():
    picture = rastelle.open(form([bmhd(16, 1, 16), chunk(b"BODY", bytes(32))]))
    assert picture.warnings == ["a 16-plane picture without a colour map, probably a Video Toaster framestore, "
                                "which Rastelle cannot decode: the output is not the picture"]
    assert not picture.truncated
