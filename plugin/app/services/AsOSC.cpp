/*
 * Keeps the table pointers that callers read or replace through the reference from table(), and
 * frees them in clear().
 */
#include "plugin/app/services/AsOSC.h"

#include <cstdlib>

namespace kestro {

namespace {
AsOSC::TableRecord* gTables[AsOSC::kTableCount] = {};
AsOSC::TableRecord* gNone = nullptr;
} // namespace

AsOSC::TableRecord*& AsOSC::table(int index) {
    if (index < 0 || index >= kTableCount) {
        // Nulled each time, so nothing written through an earlier out-of-range reference comes
        // back.
        gNone = nullptr;
        return gNone;
    }
    return gTables[index];
}

void AsOSC::clear() {
    for (TableRecord*& record : gTables) {
        if (!record)
            continue;
        std::free(record->samples);
        delete record;
        record = nullptr;
    }
}

} // namespace kestro
