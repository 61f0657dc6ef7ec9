#pragma once

#include "engine/module/KitModule.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Chooses, bin by bin, a whole bin (frequency and magnitude together) from
// the "true" or the "false" pair of inputs, by a comparison or boolean test
// of two argument planes of one kind. The values are copied bit for bit.
class SpectralLogicGate : public KitModule {
public:
    enum ParameterIds : std::int32_t { OperatorId = 0 };
    enum Operators : std::int32_t {
        LessThan, LessOrEqual, GreaterThan, GreaterOrEqual, Equal, Different,
        And, Or, Xor, Nand, Nor, Xnor, OperatorCount
    };

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // One bin's test, in single precision; -0 counts as 0.
    static bool test(std::int32_t op, float left, float right);

protected:
    SpectralLogicGate(SpectralPlane arguments, const char* typeId, const char* typeName,
                      std::span<const char* const> inputNames);

private:
    struct Planes {
        const float* left;
        const float* right;
        const float* trueFrequency;
        const float* falseFrequency;
        const float* trueMagnitude;
        const float* falseMagnitude;
    };
    Planes planes(std::int32_t frame) const;

    SpectralPlane arguments_;
    std::atomic<std::int32_t> operator_{LessThan};
};

class FrequencyLogicGate final : public SpectralLogicGate {
public:
    FrequencyLogicGate();
};

class MagnitudeLogicGate final : public SpectralLogicGate {
public:
    MagnitudeLogicGate();
};

} // namespace kestro
