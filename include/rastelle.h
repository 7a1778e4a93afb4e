/* Rastelle: decodes IFF pictures (ILBM, PBM, ACBM, RGBN, RGB8, DEEP, TVPP, every frame of an
 * ANIM, and the first picture of a LIST or CAT) held in memory into the caller's pixel
 * buffers.
 *
 * The caller owns every buffer it passes; a picture owns only what decoding needs between
 * calls, until rastelle_destroy. The library prints nothing, never exits, lets no C++
 * exception out and keeps no global mutable state: different pictures may be decoded on
 * different threads at once, but one picture must not be used by two threads at a time. */
#ifndef RASTELLE_H
#define RASTELLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(RASTELLE_SHARED_BUILD)
#define RASTELLE_API __declspec(dllexport)
#elif defined(_WIN32) && defined(RASTELLE_SHARED_USE)
#define RASTELLE_API __declspec(dllimport)
#elif defined(_WIN32)
#define RASTELLE_API
#elif defined(__GNUC__)
#define RASTELLE_API __attribute__((visibility("default")))
#else
#define RASTELLE_API
#endif

#define RASTELLE_VERSION_MAJOR 1
#define RASTELLE_VERSION_MINOR 2
#define RASTELLE_VERSION_PATCH 0

/* Status codes: every call that can fail returns one. */
enum {
    RASTELLE_OK = 0,
    RASTELLE_E_ARGUMENT = 1,     /* a NULL, a struct_size too small, a format the picture cannot give, a call out of order */
    RASTELLE_E_NOT_IFF = 2,      /* the data is not an IFF file; a crunched one (PowerPacker, XPK) too, its message naming the cruncher */
    RASTELLE_E_TRUNCATED = 3,    /* the file ends before its pixel data */
    RASTELLE_E_CHUNK_SIZE = 4,   /* a chunk's size is out of range */
    RASTELLE_E_COMPRESSION = 5,  /* a compression method the library does not read */
    RASTELLE_E_UNSUPPORTED = 6,  /* pixels the library cannot show (DEEP elements, say) */
    RASTELLE_E_TOO_LARGE = 7,    /* more than the library unpacks (planar data past 2 GiB), or over the caller's too_large */
    RASTELLE_E_LIMIT = 8,        /* over the caller's max_pixels or max_memory, checked before the library's own 2 GiB rule */
    RASTELLE_E_NOMEM = 9,        /* an allocation failed */
    RASTELLE_E_BUFFER = 10,      /* the pixel buffer or its stride is too small */
    RASTELLE_E_FRAME = 11,       /* no such frame */
    RASTELLE_E_PALETTE_ONLY = 12 /* the file holds a colour map and no picture: a palette file */
};

typedef struct rastelle_picture rastelle_picture;

/* rastelle_options.flags */
#define RASTELLE_RECORD_EVENTS 0x1u /* keep the report as events (rastelle_event_at) */
/* Rows decoded from row 0 on, in order, are unpacked as they come, without a first pass over
 * the pixel data: the report's last events (the bytes unpacked, where the data stopped, a
 * shortfall's warning) then come with the call that decodes the last row, with
 * rastelle_finish, or with the first call out of order, such as a call for no rows. */
#define RASTELLE_IN_ORDER 0x2u
/* A still picture whose colour ranges move (CRNG, CCRT, DRNG: see rastelle_get_cycle) reads
 * as an animation of one whole cycle: `frames` counts its frames, and the frame calls give
 * each frame's pixels, palette and time. Only the palette moves; the picture is unpacked
 * once. A cycle longer than max_cycle_frames or max_cycle_seconds stops there, with a
 * warning (max_frames does not apply). Palette pictures only (ILBM, PBM, ACBM, HAM, EHB and
 * line palettes included); animations and true colour never cycle. The read warns too of
 * active ranges that go past the palette and of moving ranges that share registers. Without
 * the flag such a picture is one frame, and its report is as it was. */
#define RASTELLE_CYCLE 0x4u

typedef struct rastelle_options {
    uint32_t struct_size; /* sizeof(rastelle_options) */
    uint32_t flags;       /* RASTELLE_RECORD_EVENTS, RASTELLE_IN_ORDER, RASTELLE_CYCLE */
    uint64_t max_pixels;  /* width x height refused above this; 0 = no limit of the caller's */
    /* Bytes the picture may hold at once in the blocks it decodes into (unpacked planes and
     * mask, bands of rows and their row index, an animation's kept frames); 0 = no limit of
     * the caller's. The read refuses a picture whose planes and mask alone pass it; any later
     * call that would take what the picture holds past it fails with RASTELLE_E_LIMIT and
     * leaves the picture as it was, for calls that fit. */
    uint64_t max_memory;
    /* Where the buffers of unpacked pixels come from (whole pictures and frames, or bands of
     * rows); NULL: calloc and free. allocate gives `size` zero-filled bytes or NULL; release
     * takes back a block with the size it was asked for. */
    void* (*allocate)(void* context, size_t size);
    void (*release)(void* context, void* block, size_t size);
    void* allocator_context;
    uint32_t max_frames;  /* an animation's frames past this are left out; 0 = all */
    /* The caller's own bound on a picture's size, asked where the limits are checked (its
     * header known, nothing unpacked): nonzero refuses the picture as RASTELLE_E_TOO_LARGE.
     * A writer whose format stops short (a 24-bit BMP ends at 2 GiB) refuses here what it
     * could not write, before anything is decoded. NULL: none. */
    int (*too_large)(void* context, uint32_t width, uint32_t height);
    void* too_large_context;
    /* With RASTELLE_CYCLE, a colour cycle's frames stop at whichever comes first: this many
     * frames (0: 3600) or this many seconds (0: 60). */
    uint32_t max_cycle_frames;
    uint32_t max_cycle_seconds;
} rastelle_options;

/* rastelle_info.kind */
enum { RASTELLE_KIND_ILBM, RASTELLE_KIND_PBM, RASTELLE_KIND_ACBM, RASTELLE_KIND_RGBN,
       RASTELLE_KIND_RGB8, RASTELLE_KIND_DEEP /* DEEP and TVPP */,
       RASTELLE_KIND_RGFX /* FORM RGFX, RTG pictures */, RASTELLE_KIND_CDI /* CD-i FORM IMAG */,
       RASTELLE_KIND_MAYA /* Maya FOR4 CIMG */ };
/* rastelle_info.container: what the file's outermost group is */
enum { RASTELLE_CONTAINER_FORM, RASTELLE_CONTAINER_ANIM, RASTELLE_CONTAINER_LIST,
       RASTELLE_CONTAINER_CAT };
/* rastelle_info.modes bits */
#define RASTELLE_MODE_HAM 0x1u           /* Hold And Modify */
#define RASTELLE_MODE_EHB 0x2u           /* Extra Half Bright */
#define RASTELLE_MODE_LINE_PALETTES 0x4u /* the palette changes from row to row (SHAM, CTBL, BEAM, PCHG) */
#define RASTELLE_MODE_NO_CMAP 0x8u       /* no colour map: a grey ramp or direct colour */
#define RASTELLE_MODE_HAME 0x10u         /* a HAM-E picture, given as the box showed it (true colour) */
#define RASTELLE_MODE_DCTV 0x20u         /* a DCTV picture, given as the box showed it (true colour) */

typedef struct rastelle_info {
    uint32_t struct_size; /* sizeof(rastelle_info) */
    uint32_t width, height, planes;
    uint32_t kind;      /* RASTELLE_KIND_ILBM, _PBM, _ACBM, _RGBN, _RGB8, _DEEP (DEEP and TVPP), _RGFX, _CDI, _MAYA */
    uint32_t container; /* RASTELLE_CONTAINER_FORM, _ANIM, _LIST, _CAT */
    uint32_t compression, masking, camg;
    uint32_t modes;     /* RASTELLE_MODE_HAM, _EHB, _LINE_PALETTES, _NO_CMAP, _HAME, _DCTV bits */
    uint32_t has_alpha; /* 1 when RGBA output can hold an alpha other than 255 */
    uint32_t frames;    /* an animation's frames (loop frames dropped); 1 for a still picture */
    uint32_t transparent; /* BMHD's (RGFX: RCOL's) transparent colour (masking 2) */
    uint32_t x_aspect, y_aspect; /* BMHD's pixel shape, width to height; 0 when not given */
    uint32_t loop_frames; /* an animation's two closing frames that repeat its first two, dropped: 0 or 2 */
    /* 0 when an animation without a DPAN to say so was not looked at for loop frames, as
     * comparing its frames would have passed max_memory (it takes the frames the animation
     * keeps and one more) or taken too long: `frames` then counts any loop frames. 1
     * otherwise, and for a still picture. */
    uint32_t loop_frames_checked;
    uint32_t cycles; /* the colour ranges the picture holds (rastelle_get_cycle), moving or not */
    uint32_t texts;  /* the text chunks the picture holds (rastelle_get_text) */
    /* A DPI chunk's dots per inch across and down (the last one that gives both); 0 when
     * there is none. */
    uint32_t x_dpi, y_dpi;
} rastelle_info;

/* One frame of an animation (rastelle_get_frame_info). */
typedef struct rastelle_frame_info {
    uint32_t struct_size; /* sizeof(rastelle_frame_info) */
    uint32_t method;      /* how the frame is stored: 0 a whole picture (and the first frame), else the delta method (ANHD operation) */
    uint32_t interleave;  /* frames back its delta applies to (the ANHD's 0 given as 2); 0 for a whole picture */
    uint32_t bits;        /* the ANHD's option bits */
    uint32_t reltime;     /* its delay in jiffies (1/60 s), as players show it */
    /* 1 when the frame brings a palette (a CMAP) of its own; every frame of a colour cycle but frame 0 */
    uint32_t new_palette;
    /* A colour cycle's frame (RASTELLE_CYCLE): its time in microseconds, the difference of
     * its rounded start and the next frame's, so that no rounding adds up; `reltime` is the
     * same in jiffies. Each start is rounded to the nearest (halves up); where that leaves a
     * frame no time, the starts after it move on by what it needs, and those that crowd the
     * end move back, so that no frame lasts 0 and the times add up to the cycle's length
     * rounded (unless it has more frames than jiffies: then each lasts 1). 0 for other
     * frames, whose time is `reltime`. */
    uint64_t microseconds;
} rastelle_frame_info;

typedef enum rastelle_format {
    RASTELLE_RGB8, RASTELLE_RGBA8, RASTELLE_BGR8, RASTELLE_BGRA8,
    RASTELLE_INDEX8, /* palette pictures without HAM or line palettes; see rastelle_get_palette */
    /* OR'd into a format: the rows go bottom first (row first_row last in the buffer), as BMP
     * and Windows bitmaps hold them. */
    RASTELLE_BOTTOM_UP = 0x100
} rastelle_format;

/* One line of the report: what it says (type), the chunk it is about (id, the chunk ID's four
 * bytes as they stand in the file, not terminated) and its numbers. */
enum {
    RASTELLE_EVENT_CHUNK,          /* a chunk the picture uses: "Loading ..." (BMHD, CMAP, CAMG, BODY, ABIT, DBOD, DGBL, DPEL, DLOC, TVDC;
                                    * RGFX's RGHD, RCOL, RBOD; CD-i's IHDR, PLTE, YUVS, IDAT) */
    RASTELLE_EVENT_UNKNOWN_CHUNK,  /* any other chunk */
    RASTELLE_EVENT_SIZE,           /* values[0]: the chunk's size */
    RASTELLE_EVENT_DIMENSIONS,     /* values: width, height, planes (BMHD) */
    RASTELLE_EVENT_DEEP_DIMENSIONS,/* values: width, height (DGBL, DLOC) */
    RASTELLE_EVENT_COMPRESSION,    /* values[0] */
    RASTELLE_EVENT_MASK,           /* values[0]: the masking byte */
    RASTELLE_EVENT_PIC_BYTES,      /* values[0]: bytes of unpacked pixel data */
    RASTELLE_EVENT_HALF_BRIGHT,    /* CAMG asks for Extra Half Bright */
    RASTELLE_EVENT_HAM,            /* CAMG asks for Hold And Modify */
    RASTELLE_EVENT_COLOURS,        /* values[0]: the CMAP's colours */
    RASTELLE_EVENT_ELEMENTS,       /* values[0]: a DEEP pixel's elements */
    RASTELLE_EVENT_ELEMENT,        /* values: type, bits */
    RASTELLE_EVENT_NOT_COMPRESSED,
    RASTELLE_EVENT_DECOMPRESSING,
    RASTELLE_EVENT_UNPACKED,       /* values: bytes unpacked, bytes the picture needs */
    RASTELLE_EVENT_EXIT_SIZE,      /* ByteRun1 stopped at the BODY's end: values: position, size */
    RASTELLE_EVENT_END_BYTE,       /* ByteRun1 met its end byte: values: position, size */
    RASTELLE_EVENT_WARNING,        /* values[0]: the warning's index (rastelle_warning_at) */
    RASTELLE_EVENT_ABORT,          /* values[0]: the status the picture failed with */
    RASTELLE_EVENT_DISPLAY_BOX     /* a HAM-E or DCTV picture: values: RASTELLE_MODE_HAME or _DCTV, and the
                                    * width and height of the picture the box showed (rastelle_info's) */
};

typedef struct rastelle_event {
    uint32_t struct_size; /* sizeof(rastelle_event): the library sets it */
    uint32_t type;     /* RASTELLE_EVENT_* */
    char id[4];
    int64_t values[3];
} rastelle_event;

/* A new picture, with the options (NULL: defaults, no limits, no events); NULL only when
 * there is no memory for it. Options whose struct_size is too small give a picture that
 * refuses every call with RASTELLE_E_ARGUMENT, and rastelle_message says why. */
RASTELLE_API rastelle_picture* rastelle_create(const rastelle_options* options);
/* Reads the chunks of a whole IFF file up to its pixel data. The data is borrowed: it must
 * stay as it is until rastelle_destroy. Once per picture: a picture whose read failed
 * refuses every later call with that status and reason. The caller's max_pixels and
 * max_memory are checked as soon as the picture's size is known, and max_memory again by
 * every call that allocates. */
RASTELLE_API int rastelle_read_memory(rastelle_picture* p, const void* data, size_t size);
/* The picture's size and kind, after a successful read. */
RASTELLE_API int rastelle_get_info(const rastelle_picture* p, rastelle_info* info);
/* The palette (red, green, blue a colour) and its colour count: the colours INDEX8 values
 * index. RASTELLE_E_ARGUMENT where the picture has no palette of its own to give. */
RASTELLE_API int rastelle_get_palette(const rastelle_picture* p, uint8_t rgb[256 * 3], uint32_t* count);
/* An animation frame's method, delay and palette change; frame 0 of a still picture has
 * method 0 and a delay of 0 (unless it cycles: RASTELLE_CYCLE). */
RASTELLE_API int rastelle_get_frame_info(const rastelle_picture* p, uint32_t frame, rastelle_frame_info* info);
/* The palette frame `frame` shows, as rastelle_get_palette gives frame 0's. */
RASTELLE_API int rastelle_get_frame_palette(const rastelle_picture* p, uint32_t frame, uint8_t rgb[256 * 3],
                                            uint32_t* count);
/* Decodes frame `frame` (from 0; 0 for a still picture) whole into `pixels`, rows top first (unless
 * RASTELLE_BOTTOM_UP), `stride` bytes apart, `size` bytes in all. Bytes past a row's pixels
 * are left as they were. */
RASTELLE_API int rastelle_decode(rastelle_picture* p, uint32_t frame, rastelle_format format,
                                 void* pixels, size_t stride, size_t size);
/* Decodes rows [first_row, first_row + row_count) into `pixels` (row_count rows, `stride`
 * bytes apart). Bands asked in any order cost no more than one whole decode. Still pictures
 * whose rows follow one another in their data (ILBM and PBM, plain or ByteRun1, RGBN, RGB8
 * and DEEP) are unpacked
 * only a band of rows at a time, from where each row's data starts, found once at the first
 * decode: they hold no whole unpacked picture, whatever their size. With RASTELLE_IN_ORDER,
 * ByteRun1 ILBM and PBM pictures asked from row 0 on in order skip that first pass: each band
 * continues where the last stopped, and a call out of order finds the rest then. A whole
 * picture asked in one call (rastelle_decode) skips it too, whatever the flag. Vertical runs, ACBM
 * and animations unpack whole pictures. Under a tight max_memory, bands are fewer rows; a
 * picture whose row index and one row would not fit is unpacked whole, as the read admits.
 * Animation frames asked in increasing order cost one delta each; an earlier frame is made
 * again from the last whole picture before it. The picture keeps the last few frames (the
 * largest interleave, at least 2), which max_memory counts. */
RASTELLE_API int rastelle_decode_rows(rastelle_picture* p, uint32_t frame, rastelle_format format,
                                      uint32_t first_row, uint32_t row_count, void* pixels,
                                      size_t stride);
/* Ends the report: the events that come after the pixel data (the bytes unpacked, where the
 * data stopped, a shortfall's warning), without decoding more rows; a call for no rows
 * does the same. Where nothing has been decoded yet, the pixel data is unpacked (or walked,
 * for a picture unpacked by rows) as the first decode would, failures included. Once the
 * report is whole it does nothing, and rows may still be decoded after it. */
RASTELLE_API int rastelle_finish(rastelle_picture* p);
/* A colour range: a ring of palette registers whose colours move one slot a step. */
/* rastelle_cycle_cell.kind */
enum { RASTELLE_CELL_REGISTER = 1, /* a register whose colour travels, and which shows its slot's colour */
       RASTELLE_CELL_COLOUR = 2    /* a fixed colour that travels through the ring (DRNG) */ };
typedef struct rastelle_cycle_cell {
    uint8_t kind;     /* RASTELLE_CELL_REGISTER or _COLOUR */
    uint8_t cell;     /* its cell number (DRNG); the register for CRNG and CCRT */
    uint8_t index;    /* the register, for RASTELLE_CELL_REGISTER */
    uint8_t rgb[3];   /* the colour, for RASTELLE_CELL_COLOUR */
} rastelle_cycle_cell;
typedef struct rastelle_cycle {
    uint32_t struct_size; /* sizeof(rastelle_cycle) */
    char chunk[4];        /* the chunk it came from: "CRNG", "CCRT" or "DRNG" */
    uint32_t low, high;   /* its registers (CRNG, CCRT) or cell numbers (DRNG), as the file gives them, both included */
    uint32_t active;      /* the file switches it on (CRNG and DRNG flag bit 0; CCRT a direction other than 0) */
    uint32_t reverse;     /* 1 when colours move toward lower registers (CRNG flag bit 1, CCRT direction +1 or above) */
    uint32_t moves;       /* 1 when it moves: active, a speed, two slots or more in the ring, one a register */
    /* Its speed, exactly: steps_numerator / steps_denominator steps a second (CRNG and DRNG:
     * rate x 60 / 16384; CCRT: 1000000 / step_microseconds), in lowest terms; 0 / 1 for none. */
    uint64_t steps_numerator, steps_denominator;
    /* CRNG and DRNG: the file's rate word as it stands (16384: 60 steps a second; 0, and 32768
     * and up, negative as a signed word, never step); 0 for CCRT */
    uint32_t rate;
    uint64_t step_microseconds; /* CCRT: the time of a step (0 where a field is negative); 0 for CRNG and DRNG */
    /* The ring, slot by slot: CRNG and CCRT's registers low..high that the palette holds; a
     * DRNG's cells that hold something, in cell order (an empty cell is left out, as is a
     * register past the palette). The palette holds 2^planes registers (256 for PBM), the
     * base colours for HAM (16 or 64), none for true colour. */
    uint32_t cell_count;
    rastelle_cycle_cell cells[256];
} rastelle_cycle;
/* Colour range `index` (from 0, below rastelle_info.cycles), in the file's order, with or
 * without RASTELLE_CYCLE; RASTELLE_E_ARGUMENT for an index past them. */
RASTELLE_API int rastelle_get_cycle(const rastelle_picture* p, uint32_t index, rastelle_cycle* cycle);
/* A text chunk of the picture: ANNO (a comment), AUTH (its author), "(c) " (its copyright),
 * NAME (its title) or FVER (an AmigaOS version string, "$VER: name 1.2", of the program that
 * wrote it). Read from the chunks before the picture's pixel data and those after it in its
 * group: every ANNO, and of the others the last one of each ID; at most 64 in all. */
typedef struct rastelle_text {
    uint32_t struct_size; /* sizeof(rastelle_text) */
    char chunk[4];        /* its ID, as above */
    /* Its bytes as the file holds them, less the NUL bytes that end many of them: not
     * terminated, and they may hold any byte (mostly ASCII or Latin-1). They point into the
     * data given to rastelle_read_memory, and last as long as the caller keeps it. */
    const char* text;
    size_t size;
} rastelle_text;
/* Text chunk `index` (from 0, below rastelle_info.texts), in the file's order. */
RASTELLE_API int rastelle_get_text(const rastelle_picture* p, uint32_t index, rastelle_text* text);
/* Bytes a pixel of a format: 1, 3 or 4; 0 for a format that does not exist. */
RASTELLE_API size_t rastelle_format_bytes(rastelle_format format);
/* Why the last call on the picture was refused, one line of English for a person to read
 * ("unknown compression 7"), naming the argument or struct at fault where the caller's was;
 * "" after a call that succeeded, and for NULL. Reading, the rastelle_get_* calls and
 * decoding set it. */
RASTELLE_API const char* rastelle_message(const rastelle_picture* p);
/* Warnings: the picture decodes, but its data was damaged, or it does not show as it should. */
RASTELLE_API size_t rastelle_warning_count(const rastelle_picture* p);
RASTELLE_API const char* rastelle_warning_at(const rastelle_picture* p, size_t i);
/* rastelle_warning_kind */
enum {
    RASTELLE_WARNING_OTHER = 0,    /* damage that leaves the picture whole in size (a PCHG cut short, say),
                                      or a picture the library can only stand in for (a Video Toaster framestore) */
    RASTELLE_WARNING_TRUNCATED = 1 /* part of the picture is missing and shows black: the file ends inside
                                      the pixel data, or the unpacked data fills less than the picture */
};
/* What warning i is about: RASTELLE_WARNING_TRUNCATED or _OTHER; -1 when there is no warning i. */
RASTELLE_API int rastelle_warning_kind(const rastelle_picture* p, size_t i);
/* The report's events, with RASTELLE_RECORD_EVENTS, in the order they happened. */
RASTELLE_API size_t rastelle_event_count(const rastelle_picture* p);
RASTELLE_API const rastelle_event* rastelle_event_at(const rastelle_picture* p, size_t i);
/* Frees the picture and everything it holds; NULL does nothing. */
RASTELLE_API void rastelle_destroy(rastelle_picture* p);
/* A short text for a status code. */
RASTELLE_API const char* rastelle_status_text(int status);
/* "1.2.0" */
RASTELLE_API const char* rastelle_version(void);

/* Telling a file's kind without reading it whole, as a folder walk wants: from its group
 * headers only (12 bytes each, a bounded number of them however the file is nested). */
/* rastelle_file_kind.kind */
enum {
    RASTELLE_FILE_NOT_IFF = 0,  /* no IFF group header (FORM, LIST, CAT) at its start; an empty file too */
    RASTELLE_FILE_PICTURE = 1,  /* a FORM the library reads (or an ANIM), or a LIST or CAT holding one */
    RASTELLE_FILE_OTHER_IFF = 2 /* a FORM, LIST or CAT holding none */
};
/* The bytes at a file's start that tell whether it is IFF: one group header. */
#define RASTELLE_FILE_START_BYTES 12
typedef struct rastelle_file_kind {
    uint32_t struct_size; /* sizeof(rastelle_file_kind) */
    uint32_t kind;        /* RASTELLE_FILE_NOT_IFF, _PICTURE, _OTHER_IFF */
    /* For other IFF, the type of its FORM, or of the first FORM inside a LIST or CAT, its four
     * bytes as they stand, when has_form_type is 1; 0 and four zero bytes when no FORM header
     * was reached, and for the other kinds. */
    uint32_t has_form_type;
    char form_type[4];
    /* For a file that is not IFF: RASTELLE_CRUNCHED_POWERPACKER or _XPK when a cruncher
     * packed it whole (unpacked, it may be IFF), else RASTELLE_CRUNCHED_NONE. Reading it fails
     * with RASTELLE_E_NOT_IFF and a message that names the cruncher. */
    uint32_t crunched;
    /* For a crunched file: 1 when it may hold a picture the library reads, 0 when it surely
     * does not. PowerPacker keeps nothing of the unpacked file to tell (1); XPK keeps a copy of
     * its first bytes: 1 for a picture's FORM, or a LIST or CAT. */
    uint32_t crunched_picture;
} rastelle_file_kind;
/* rastelle_file_kind.crunched */
enum { RASTELLE_CRUNCHED_NONE = 0, RASTELLE_CRUNCHED_POWERPACKER = 1, RASTELLE_CRUNCHED_XPK = 2 };
/* Reads up to `size` bytes at `offset` of the file into `into`; returns the bytes read, fewer
 * at the file's end or on an error. */
typedef size_t (*rastelle_read_at)(void* context, uint64_t offset, void* into, size_t size);
/* Tells the kind of the file `read` gives, through `read` alone, with `context` passed on; the
 * start of a file in memory can be given by a `read` over that buffer. RASTELLE_OK with `kind`
 * filled for any file (an unreadable one is NOT_IFF); of an XPK file the first 32 bytes are
 * read. A struct from before `crunched` is filled as far as it goes. RASTELLE_E_ARGUMENT for a
 * NULL `read` or `kind`, or a struct_size too small; RASTELLE_E_NOMEM when memory ran out. It needs no
 * picture, so it has no rastelle_message: the status is all it says. */
RASTELLE_API int rastelle_peek_file_kind(rastelle_read_at read, void* context, rastelle_file_kind* kind);

#ifdef __cplusplus
}
#endif

#endif
