/*
 * Sorts a range of remote entries into new and upgradable ones, searching the local catalogue from
 * its front for each. The remote range must not lie in either output, since appending may
 * invalidate its iterators.
 */
#include "persistence/groups/CatalogEntry.h"

#include <algorithm>

namespace kestro {

void compareCatalogs(const Catalog& local, Catalog::const_iterator remoteBegin, Catalog::const_iterator remoteEnd,
                     Catalog& upgradable, Catalog& added) {
    for (auto remote = remoteBegin; remote != remoteEnd; ++remote) {
        const auto held = std::find_if(local.begin(), local.end(),
                                       [&remote](const CatalogEntry& entry) { return entry.type == remote->type; });
        if (held == local.end()) {
            added.push_back(*remote);
            continue;
        }
        // The minor number decides only between equal majors: remote 2.0 beats local 1.9, while
        // 1.3 against 1.3 goes into neither list.
        const bool newer = remote->versionMajor > held->versionMajor ||
                           (remote->versionMajor == held->versionMajor && remote->versionMinor > held->versionMinor);
        if (newer)
            upgradable.push_back(*remote);
    }
}

} // namespace kestro
