// rastelle_peek_file_kind: the file sniffing of the walk over folders, through the caller's reads.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "iff/file_kind.h"
#include "rastelle.h"

using namespace rastelle;

int rastelle_peek_file_kind(rastelle_read_at read, void* context, rastelle_file_kind* kind) {
    // A caller built before `crunched` passes a shorter struct, filled as far as it goes.
    if (read == nullptr || kind == nullptr || kind->struct_size < offsetof(rastelle_file_kind, crunched)) {
        return RASTELLE_E_ARGUMENT;
    }
    try {
        const file_contents contents = sniff_file([read, context](int64_t offset, std::span<uint8_t> into) {
            // A caller's read that claims more than it was asked for is taken at its word no further.
            return std::min(read(context, static_cast<uint64_t>(offset), into.data(), into.size()), into.size());
        });
        rastelle_file_kind full{};
        full.struct_size = kind->struct_size;
        full.kind = contents.kind == content_kind::picture     ? RASTELLE_FILE_PICTURE
                    : contents.kind == content_kind::other_iff ? RASTELLE_FILE_OTHER_IFF
                                                               : RASTELLE_FILE_NOT_IFF;
        full.has_form_type = contents.form_type.empty() ? 0 : 1;
        std::memcpy(full.form_type, contents.form_type.data(),
                    std::min(contents.form_type.size(), sizeof full.form_type));
        const cruncher by = contents.crunched.by;
        full.crunched = by == cruncher::powerpacker ? RASTELLE_CRUNCHED_POWERPACKER
                        : by == cruncher::xpk       ? RASTELLE_CRUNCHED_XPK
                                                    : RASTELLE_CRUNCHED_NONE;
        full.crunched_picture = by != cruncher::none && contents.crunched.may_hold_picture ? 1 : 0;
        std::memcpy(kind, &full, std::min<size_t>(kind->struct_size, sizeof full));
        return RASTELLE_OK;
    } catch (...) {
        return RASTELLE_E_NOMEM;
    }
}
