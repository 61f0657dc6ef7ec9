#include "modules/envelopes/Sanitizer.h"

#include "engine/dsp/DSPInfo.h"

#include <bit>
#include <type_traits>

namespace kestro {

namespace {
namespace sanitizer {

using Bits = std::conditional_t<sizeof(Sample) == 8, std::uint64_t, std::uint32_t>;
static_assert(sizeof(Bits) == sizeof(Sample));

constexpr Bits kExponent = sizeof(Sample) == 8 ? Bits(0x7ff0000000000000ull) : Bits(0x7f800000u);

// All ones where the exponent field is neither all zeros nor all ones: an
// and-mask that keeps normal numbers and clears everything else, without a
// branch, so the loop vectorises.
inline Bits keepMask(Bits bits) {
    const Bits e = bits & kExponent;
    return Bits(0) - static_cast<Bits>(e != 0 && e != kExponent);
}

} // namespace sanitizer
} // namespace

Sanitizer::Sanitizer()
    : KitModule({.typeId = "com.kestro.Sanitizer", .typeName = "Sanitizer",
                 .ports = {.sampleIn = 1, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2}) {}

Sample Sanitizer::clean(Sample v) {
    const auto bits = std::bit_cast<sanitizer::Bits>(v);
    return std::bit_cast<Sample>(static_cast<sanitizer::Bits>(bits & sanitizer::keepMask(bits)));
}

void Sanitizer::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const Sample* in = sampleIn[SignalIn];
    Sample* out = sampleOut[SignalOut];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = clean(in[i]);
}

void Sanitizer::processSample() { sampleOutValues[SignalOut] = clean(sampleInValues[SignalIn]); }

} // namespace kestro
