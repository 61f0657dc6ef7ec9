#pragma once

#include <cstddef>

namespace kestro {

// The basic oscillator's three process-wide band-limited wave tables. The
// oscillator that builds them is not here yet; shutdown frees whatever was
// built so that the next start-up builds them afresh.
class AsOSC {
public:
    struct TableRecord {
        float* samples = nullptr; // malloc'd
        std::size_t length = 0;
    };
    static constexpr int kTableCount = 3;

    // GUI thread. Null entries were never built.
    static TableRecord*& table(int index);
    // GUI thread, shutdown: frees every built table and nulls its pointer.
    static void clear();
};

} // namespace kestro
