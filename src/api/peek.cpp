// rastelle_peek_file_kind: the file sniffing of the walk over folders, through the caller's reads.
#include <algorithm>
#include <cstring>

#include "iff/file_kind.h"
#include "rastelle.h"

using namespace rastelle;

int rastelle_peek_file_kind(rastelle_read_at read, void* context, rastelle_file_kind* kind) {
    if (read == nullptr || kind == nullptr || kind->struct_size < sizeof(rastelle_file_kind)) {
        return RASTELLE_E_ARGUMENT;
    }
    try {
        const file_contents contents = sniff_file([read, context](int64_t offset, std::span<uint8_t> into) {
            // A caller's read that claims more than it was asked for is taken at its word no further.
            return std::min(read(context, static_cast<uint64_t>(offset), into.data(), into.size()), into.size());
        });
        kind->kind = contents.kind == content_kind::picture     ? RASTELLE_FILE_PICTURE
                     : contents.kind == content_kind::other_iff ? RASTELLE_FILE_OTHER_IFF
                                                                : RASTELLE_FILE_NOT_IFF;
        kind->has_form_type = contents.form_type.empty() ? 0 : 1;
        std::memset(kind->form_type, 0, sizeof kind->form_type);
        std::memcpy(kind->form_type, contents.form_type.data(),
                    std::min(contents.form_type.size(), sizeof kind->form_type));
        return RASTELLE_OK;
    } catch (...) {
        return RASTELLE_E_NOMEM;
    }
}
