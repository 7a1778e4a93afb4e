// A picture of the C API held by a test: destroyed with its handle, and its info asked.
#pragma once

#include <memory>

#include "rastelle.h"

struct picture_release {
    void operator()(rastelle_picture* p) const { rastelle_destroy(p); }
};
using picture_handle = std::unique_ptr<rastelle_picture, picture_release>;

// A picture that has no info gives zeros, which the test's own checks then catch.
inline rastelle_info info_of(const rastelle_picture* p) {
    rastelle_info info{};
    info.struct_size = sizeof info;
    if (rastelle_get_info(p, &info) != RASTELLE_OK) info = rastelle_info{};
    return info;
}
inline rastelle_info info_of(const picture_handle& p) { return info_of(p.get()); }
