// Micro-benchmarks of the hot stages: ByteRun1 and vertical-run unpacking (time per planar byte) and the
// planar to BGR conversion (time per pixel) for each kind of picture; and whole decodes through the API
// in each pixel format.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <tuple>

#include "rastelle.h"

#include "convert/convert.h"
#include "iff/ilbm.h"
#include "ilbm_fixture.h"

using namespace rastelle;

namespace {

// Times three things on synthetic square pictures: unpacking a body, converting unpacked pixels to
// BGR, and whole decodes through the C API. All of them take their pixels from one deterministic
// generator, so runs can be compared with each other. Input is built before the timed loop, and
// each benchmark reports a time per byte or per pixel, which makes different sizes comparable. The
// unpack and convert cases are registered by macros, while the decode cases are registered from
// main and must be in place before the benchmarks run.
constexpr int side = 1024;

struct kind {
    int planes;
    bool ham;
};

// Runs of 1 to 24 equal pixels between stretches of noise, as in drawn pictures.
std::vector<uint32_t> values(int planes, int width = side) {
    std::vector<uint32_t> out;
    uint32_t state = 7;
    uint32_t v = 0;
    int left = 0;
    for (int i = 0; i < width * width; ++i) {
        // A linear congruential step that wraps at 32 bits; the fixed start value gives the same
        // picture on every run.
        state = state * 1664525u + 1013904223u;
        // left counts the pixels still to come after the one that drew the value, so a draw of 3
        // makes a run of 4 pixels. It starts at 0, which makes the first pixel draw.
        if (left-- <= 0) {
            v = state >> 8;
            // The top five bits give 0 to 31, so a run lasts 1 to 32 pixels, and it may carry on
            // from one row into the next.
            left = static_cast<int>(state >> 27);
        }
        // For 24 planes v already fits, as state >> 8 leaves 24 bits; 5 planes keep the low five.
        out.push_back(planes >= 24 ? v : v & ((1u << planes) - 1));
    }
    return out;
}

// Describes a square picture whose pic_bytes counts rows times bytes per plane row times planes.
// That holds for planar data only, so convert replaces it for its byte-per-pixel and three-byte
// layouts.
bitmap_header header_for(int planes, int compression, int width = side) {
    return {.width = width, .height = width, .planes = planes, .compression = compression,
            .pic_bytes = width * needed(width) * planes};
}

// Unpacking a square picture of `width` pixels a side: plain, ByteRun1 or vertical runs.
void unpack(benchmark::State& state, int planes, int compression, int width = side) {
    bitmap_header header = header_for(planes, compression, width);
    // The unpacked planes serve twice: as the source of the packed body and as the answer the
    // result is checked against.
    bytes raw = planar_rows(values(planes, width), width, width, planes);
    bytes body = compression == 1   ? byterun1(raw, static_cast<size_t>(needed(width)))
                 : compression == 2 ? vdat_body(raw, width, width, planes)
                                     : raw;
    // Allocated once and overwritten by each iteration, so the allocation stays out of the timing.
    bytes planar(raw.size());
    for (auto _ : state) {
        report said;
        unpack_body(body, std::ssize(body), header, planar, said);
        benchmark::DoNotOptimize(planar.data());
    }
    // Checked after the loop so that the comparison is not timed; it sees what the last iteration
    // left behind.
    if (planar != raw) state.SkipWithError("unpacked bytes differ");
    // The rate flag multiplies by the iterations and divides by the time, and the invert flag
    // turns that into time per byte. For example, 1,048,576 bytes unpacked in 1 ms show as about
    // 0.95 ns.
    state.counters["time/byte"] = benchmark::Counter(
        static_cast<double>(raw.size()), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

// How a benchmark picture holds its pixels and whether its palette changes on every row.
enum class layout { interleaved, chunky, every_row_changes, true_colour_bytes };

// Builds unpacked pixels in the layout asked for, then times cydraw_on over them on one given
// path. It measures speed alone: the converted pixels are not compared with anything.
void convert(benchmark::State& state, int planes, bool ham, layout form, convert_path path) {
    // Tested before any setup, because running instructions the processor lacks would end the
    // whole program; this way one case reports an error and the others go on.
    if (!path_supported(path)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    palette_table palette{};
    // The casts wrap at 256, so entry 100 holds 100, 44 and 188.
    for (size_t i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7)};
    // Compression 0, since the data handed over is already unpacked.
    bitmap_header header = header_for(planes, 0);
    header.ham = ham;
    bytes planar;
    if (form == layout::true_colour_bytes) {
        // RGBN, RGB8 and DEEP unpack to red, green and blue bytes.
        header.kind = picture_kind::rgb8;
        // Computed again after kind is set, because the size from header_for counts planes.
        header.pic_bytes = picture_bytes(header);
        for (uint32_t v : values(24)) planar.insert(planar.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    } else if (form == layout::chunky) {
        header.kind = picture_kind::pbm;
        header.pic_bytes = picture_bytes(header);
        for (uint32_t v : values(8)) planar.push_back(static_cast<uint8_t>(v));
    } else {
        // Reached by both interleaved and every_row_changes, which differ just in the change list
        // below.
        planar = planar_rows(values(planes), side, side, planes);
    }
    // A new colour for one of the sixteen base entries on every row, as a per-line
    // palette gives a HAM picture.
    std::vector<palette_change> changes;
    if (form == layout::every_row_changes) {
        for (int y = 0; y < side; ++y) {
            // One change per row, in ascending order, cycling through entries 0 to 15: row 300
            // changes entry 12 to 44, 220 and 228.
            changes.push_back({y, static_cast<uint8_t>(y % 16),
                               {uint8_t(y), uint8_t(y * 5), uint8_t(y * 11)}});
        }
    }
    bytes bgr(static_cast<size_t>(byte_width(side) * side));
    // Signed, so that it can be negated for the stride below.
    const auto s = static_cast<ptrdiff_t>(byte_width(side));
    // Starts at the last row in memory and steps backwards, as a bottom-up BMP stores its rows:
    // picture row 0 lands at (side - 1) * s and row 1023 at offset 0.
    const row_sink bottom_up{.first_row = bgr.data() + (side - 1) * s, .stride = -s, .first = 0};
    for (auto _ : state) {
        // For layouts without row changes the list is empty, and the one palette serves the whole
        // picture.
        cydraw_on(path, {.header = header, .planar = planar, .palette = palette, .changes = changes}, bottom_up, 0,
                  side);
        benchmark::DoNotOptimize(bgr.data());
    }
    state.counters["time/pixel"] = benchmark::Counter(
        double{side} * side, benchmark::Counter::kIsIterationInvariantRate |
                                 benchmark::Counter::kInvert);
}

// A square ByteRun1 ILBM of `width` pixels a side, made once: 8 planes with a palette,
// HAM6, or 24 planes.
const bytes& picture_file(int planes, bool ham, int width) {
    // Kept for the life of the program, so the four formats of one picture share a file.
    // References into a std::map stay valid when further entries are added.
    static std::map<std::tuple<int, bool, int>, bytes> made;
    // Indexing inserts an empty entry for a new key, which is what the test below takes as not
    // made yet.
    bytes& file = made[{planes, ham, width}];
    if (file.empty()) {
        ilbm_picture p{.width = width, .height = width, .planes = planes, .compression = 1};
        p.pixels = values(planes, width);
        // HAM6 has 16 base colours, the 8-plane picture a full 256, and 24 planes hold their
        // colours directly.
        if (planes < 24) p.colours = fixture_colours(ham ? 16 : 256);
        p.has_camg = ham;
        p.camg_mode = ham ? 0x800 : 0;
        file = make_ilbm(p);
    }
    return file;
}

// A whole decode as a caller makes it: the file read from memory, then its pixels into a
// buffer in `format`.
void decode(benchmark::State& state, int planes, bool ham, int width, rastelle_format format) {
    // Fetched before the loop, so building the file on first use is not timed.
    const bytes& file = picture_file(planes, ham, width);
    // Rows are packed without padding: 2048 pixels at four bytes each make 8192 bytes.
    const size_t stride = rastelle_format_bytes(format) * static_cast<size_t>(width);
    std::vector<uint8_t> out(stride * static_cast<size_t>(width));
    for (auto _ : state) {
        // Creating and destroying the picture are inside the loop on purpose of the measure: each
        // iteration pays for everything a one-off caller would.
        rastelle_picture* p = rastelle_create(nullptr);
        int status = rastelle_read_memory(p, file.data(), file.size());
        if (status == 0) status = rastelle_decode(p, 0, format, out.data(), stride, out.size());
        // Comes before the status test, so the picture is released on the failing path too.
        rastelle_destroy(p);
        if (status != 0) {
            // The library needs the loop left after this call, hence the break.
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["time/pixel"] = benchmark::Counter(
        double(width) * width, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// decode/<picture>/<side>/<format>: the four formats of each picture side by side.
void register_decodes() {
    const std::tuple<const char*, int, bool> kinds[] = {{"8_planes", 8, false}, {"ham6", 6, true},
                                                        {"24_planes", 24, false}};
    const std::pair<const char*, rastelle_format> formats[] = {
        {"BGR8", RASTELLE_BGR8}, {"RGB8", RASTELLE_RGB8}, {"BGRA8", RASTELLE_BGRA8}, {"RGBA8", RASTELLE_RGBA8}};
    for (const auto& [name, planes, ham] : kinds) {
        for (int width : {2048, 4096}) {
            for (const auto& [format_name, format] : formats) {
                // Gives names such as decode/ham6/4096/RGBA8, which a benchmark filter can select
                // by any part.
                const std::string label =
                    std::string("decode/") + name + "/" + std::to_string(width) + "/" + format_name;
                // Three pictures, two sides and four formats make 24 benchmarks; the arguments
                // after the function are stored and passed on to decode when it runs.
                benchmark::RegisterBenchmark(label.c_str(), decode, planes, ham, width, format)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

}  // namespace

// The second macro argument becomes part of the name, here unpack/plain_8_planes; the rest go to
// unpack, with width falling back to side when left out.
BENCHMARK_CAPTURE(unpack, plain_8_planes, 8, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, byterun1_5_planes, 5, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, byterun1_8_planes, 8, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, byterun1_24_planes, 24, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, vertical_8_planes, 8, 2)->Unit(benchmark::kMillisecond);
// The same data kind at 16 times the pixels, to set its time per byte against the 1024 case.
BENCHMARK_CAPTURE(unpack, byterun1_8_planes_4096, 8, 1, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, vertical_8_planes_4096, 8, 2, 4096)->Unit(benchmark::kMillisecond);
// From here each picture is converted once per path, so its three results can be read against each
// other.
BENCHMARK_CAPTURE(convert, palette_1_plane_portable, 1, false, layout::interleaved, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_1_plane_avx2, 1, false, layout::interleaved, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_1_plane_avx512, 1, false, layout::interleaved, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_5_planes_portable, 5, false, layout::interleaved, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_5_planes_avx2, 5, false, layout::interleaved, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_5_planes_avx512, 5, false, layout::interleaved, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_8_planes_portable, 8, false, layout::interleaved, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_8_planes_avx2, 8, false, layout::interleaved, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, palette_8_planes_avx512, 8, false, layout::interleaved, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham6_portable, 6, true, layout::interleaved, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham6_avx2, 6, true, layout::interleaved, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham6_avx512, 6, true, layout::interleaved, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham8_portable, 8, true, layout::interleaved, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham8_avx2, 8, true, layout::interleaved, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham8_avx512, 8, true, layout::interleaved, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, true_colour_24_planes_portable, 24, false, layout::interleaved, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, true_colour_24_planes_avx2, 24, false, layout::interleaved, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, true_colour_24_planes_avx512, 24, false, layout::interleaved, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, chunky_portable, 8, false, layout::chunky, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, chunky_avx2, 8, false, layout::chunky, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, chunky_avx512, 8, false, layout::chunky, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, rgb_bytes_portable, 24, false, layout::true_colour_bytes, convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, rgb_bytes_avx2, 24, false, layout::true_colour_bytes, convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, rgb_bytes_avx512, 24, false, layout::true_colour_bytes, convert_path::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham6_row_changes_portable, 6, true, layout::every_row_changes,
                  convert_path::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham6_row_changes_avx2, 6, true, layout::every_row_changes,
                  convert_path::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, ham6_row_changes_avx512, 6, true, layout::every_row_changes,
                  convert_path::avx512)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must come before the run, which covers just what is registered by then; the macro cases
    // register themselves before main starts.
    register_decodes();
    // Takes the library's own flags out of argc and argv, including the filter that the run below
    // obeys.
    benchmark::Initialize(&argc, argv);
    // The report goes to standard error.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
