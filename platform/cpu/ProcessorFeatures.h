#pragma once

namespace kestro {

// The instruction-set extensions the DSP contexts copy. One process-wide set
// is kept: start-up writes what the processor reports, every DSP context
// built afterwards reads it.
struct ProcessorFeatures {
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool avx = false;

    // Any thread. Asks the processor (and, for AVX, whether the system saves
    // the wide registers). All false on processors without these extensions.
    static ProcessorFeatures probe();

    // Any thread. The process-wide set: the probe's answer until setCurrent
    // replaces it.
    static ProcessorFeatures current();

    // Start-up report and tests; any thread, takes effect for contexts built
    // afterwards.
    static void setCurrent(const ProcessorFeatures& features);

    bool operator==(const ProcessorFeatures&) const = default;
};

} // namespace kestro
