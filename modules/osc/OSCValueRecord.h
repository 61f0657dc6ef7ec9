#pragma once

#include <array>
#include <cstdint>

namespace kestro {

// The values of one received message, as an extractor queues them for the
// render thread: `count` values (the discrete variants take at most 8).
struct OSCValueRecord {
    static constexpr std::uint32_t kMaxValues = 128;
    std::array<double, kMaxValues> values{};
    std::uint32_t count = 0;
};

} // namespace kestro
