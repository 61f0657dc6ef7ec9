#include "platform/cpu/ProcessorFeatures.h"

#include <atomic>

namespace kestro {

namespace {

enum : unsigned { kMMX = 1, kSSE = 2, kSSE2 = 4, kSSE3 = 8, kAVX = 16 };

unsigned toBits(const ProcessorFeatures& f) {
    return (f.mmx ? kMMX : 0u) | (f.sse ? kSSE : 0u) | (f.sse2 ? kSSE2 : 0u) | (f.sse3 ? kSSE3 : 0u) |
           (f.avx ? kAVX : 0u);
}

// Bits instead of a struct so that readers on any thread see one whole set.
std::atomic<unsigned>& currentBits() {
    static std::atomic<unsigned> bits{toBits(ProcessorFeatures::probe())};
    return bits;
}

} // namespace

ProcessorFeatures ProcessorFeatures::probe() {
    ProcessorFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.mmx = __builtin_cpu_supports("mmx");
    f.sse = __builtin_cpu_supports("sse");
    f.sse2 = __builtin_cpu_supports("sse2");
    f.sse3 = __builtin_cpu_supports("sse3");
    // Reported only when the system also saves the AVX registers.
    f.avx = __builtin_cpu_supports("avx");
#endif
    return f;
}

ProcessorFeatures ProcessorFeatures::current() {
    const unsigned bits = currentBits().load(std::memory_order_acquire);
    ProcessorFeatures f;
    f.mmx = bits & kMMX;
    f.sse = bits & kSSE;
    f.sse2 = bits & kSSE2;
    f.sse3 = bits & kSSE3;
    f.avx = bits & kAVX;
    return f;
}

void ProcessorFeatures::setCurrent(const ProcessorFeatures& features) {
    currentBits().store(toBits(features), std::memory_order_release);
}

} // namespace kestro
