#pragma once

#include "tests/fixtures/MIDIModuleDriver.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Signals for the value modules' tests.
namespace kestro::test::values_support {

constexpr std::int32_t kBlock = 64;

// MIDIDriven with the one-sample values reachable: a module driven one
// block or one sample at a time.
template <class M>
class ValuesDriven : public MIDIDriven<M> {
public:
    using MIDIDriven<M>::MIDIDriven;
    // One processSample with these input values; the output values after it.
    std::vector<double> sample(const std::vector<double>& in) {
        for (std::size_t k = 0; k < in.size(); ++k)
            this->sampleInValues[k] = in[k];
        this->processSample();
        return std::vector<double>(this->sampleOutValues, this->sampleOutValues + this->sampleOutCount);
    }
    // Marks a port as cabled (or not), as the engine counts it.
    void setCables(int direction, std::uint32_t port, std::int32_t count) {
        this->getChannels(direction)[port].connectionCount = count;
    }
};

// A block of zeros with 1.0 at each of the given samples.
inline std::vector<double> triggersAt(std::initializer_list<std::int32_t> samples, std::size_t length = kBlock) {
    std::vector<double> block(length, 0.0);
    for (std::int32_t s : samples)
        block[static_cast<std::size_t>(s)] = 1.0;
    return block;
}

// The samples of a block that hold exactly 1.0.
inline std::vector<std::int32_t> onesIn(const std::vector<double>& block, std::int32_t offset = 0) {
    std::vector<std::int32_t> at;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block[i] == 1.0)
            at.push_back(static_cast<std::int32_t>(i) + offset);
    return at;
}

#if VORBEL_HAS_DISCRETE
using test::valueEvent;

// (offset, value) of each event.
struct At {
    std::uint32_t offset;
    double value;
    bool operator==(const At&) const = default;
};

inline std::vector<At> ats(const std::vector<DiscreteEvent>& events) {
    std::vector<At> out;
    for (const DiscreteEvent& e : events)
        out.push_back({e.offset, e.value});
    return out;
}

inline void PrintTo(const At& a, std::ostream* os) { *os << "{" << a.offset << ": " << a.value << "}"; }
#endif

} // namespace kestro::test::values_support
