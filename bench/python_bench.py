# Times decoding through the Python module, through Pillow, and through the library's calls
# made bare with ctypes (the floor the module's own work adds to). Files are read into memory
# first; each figure is the median of 5 rounds.
# Usage: python_bench.py SMALL... -- BIG...
import ctypes
import statistics
import sys
import time

from PIL import Image

import rastelle
import rastelle.pillow  # noqa: F401
from rastelle import _library as c

lib = c.load()


def bare(data, depth=3):
    # The calls the module makes, with nothing around them.
    options = c.Options(struct_size=ctypes.sizeof(c.Options), flags=c.RECORD_EVENTS)
    p = lib.rastelle_create(ctypes.byref(options))
    lib.rastelle_read_memory(p, data, len(data))
    info = c.Info(struct_size=ctypes.sizeof(c.Info))
    lib.rastelle_get_info(p, ctypes.byref(info))
    size = info.width * info.height * depth
    out = ctypes.create_string_buffer(size)
    status = lib.rastelle_decode(p, 0, c.FORMAT_RGB8, out, info.width * depth, size)
    lib.rastelle_destroy(p)
    assert status == 0


def median_ms(work, datas, rounds=5):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        for d in datas:
            work(d)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def main():
    split = sys.argv.index("--")
    small = [open(p, "rb").read() for p in sys.argv[1:split]]
    big = sys.argv[split + 1:]
    cases = [(f"{len(small)} small", small)] + [(p.rsplit("/", 1)[-1], [open(p, "rb").read()]) for p in big]
    print("Python, median of 5 (bare: the library's calls through ctypes alone):")
    print(f"  {'':18} {'bare':>9} {'module':>9} {'Pillow':>9}  module/bare")
    for name, datas in cases:
        floor = median_ms(bare, datas)
        module = median_ms(lambda d: rastelle.open(d).decode("RGB"), datas)
        pillow = median_ms(lambda d: Image.open(__import__("io").BytesIO(d)).load(), datas)
        print(f"  {name:18} {floor:9.1f} {module:9.1f} {pillow:9.1f}  {module / floor:9.2f}")


main()
