/* Decodes an IFF picture through Rastelle's C API and writes it as a binary PPM.
 * Usage: decode PICTURE.iff OUT.ppm */
#include <stdio.h>
#include <stdlib.h>

#include <rastelle.h>

static unsigned char* read_file(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    unsigned char* data = NULL;
    size_t used = 0, room = 0, n;
    if (in == NULL) return NULL;
    do {
        if (used == room) {
            unsigned char* more = realloc(data, room = room ? 2 * room : 65536);
            if (more == NULL) break;
            data = more;
        }
        n = fread(data + used, 1, room - used, in);
        used += n;
    } while (n > 0);
    fclose(in);
    *size = used;
    return data;
}

int main(int argc, char** argv) {
    rastelle_options options = {.struct_size = sizeof(rastelle_options)};
    rastelle_info info = {.struct_size = sizeof(rastelle_info)};
    rastelle_picture* picture;
    unsigned char *file, *rgb;
    size_t size = 0;
    FILE* out;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: decode PICTURE.iff OUT.ppm\n");
        return 2;
    }
    file = read_file(argv[1], &size);
    if (file == NULL) {
        fprintf(stderr, "decode: %s: could not be read\n", argv[1]);
        return 1;
    }
    /* A thumbnailer or a web service on untrusted files would set limits here. */
    options.max_pixels = 64u << 20;
    picture = rastelle_create(&options);
    if (picture == NULL) {
        fprintf(stderr, "decode: %s: not enough memory\n", argv[1]);
        free(file);
        return 1;
    }
    status = rastelle_read_memory(picture, file, size);
    if (status == RASTELLE_OK) status = rastelle_get_info(picture, &info);
    rgb = status == RASTELLE_OK ? malloc((size_t)info.width * info.height * 3 + 1) : NULL;
    if (status == RASTELLE_OK && rgb == NULL) status = RASTELLE_E_NOMEM;
    if (status == RASTELLE_OK) {
        status = rastelle_decode(picture, 0, RASTELLE_RGB8, rgb, (size_t)info.width * 3,
                                 (size_t)info.width * info.height * 3);
    }
    if (status != RASTELLE_OK) {
        /* The message says what went wrong in full; rastelle_status_text(status) only names the
         * class of failure, for a program that shows no more than that. */
        fprintf(stderr, "decode: %s: %s\n", argv[1],
                status == RASTELLE_E_NOMEM && rgb == NULL ? "not enough memory" : rastelle_message(picture));
        rastelle_destroy(picture);
        free(file);
        free(rgb);
        return 1;
    }
    out = fopen(argv[2], "wb");
    if (out != NULL) {
        fprintf(out, "P6\n%u %u\n255\n", (unsigned)info.width, (unsigned)info.height);
        fwrite(rgb, 3, (size_t)info.width * info.height, out);
    }
    if (out == NULL || fclose(out) != 0) status = 1;
    rastelle_destroy(picture);
    free(file);
    free(rgb);
    return status == RASTELLE_OK ? 0 : 1;
}
