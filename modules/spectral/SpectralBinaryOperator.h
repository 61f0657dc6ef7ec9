#pragma once

#include "engine/module/KitModule.h"
#include "engine/sync/FFTSyncListener.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Two planes of one kind combined bin by bin. A new operator takes effect at
// the next FFTSync tick, so that a resynthesis never takes a frame computed
// half with one operator and half with another; choosing one also renames
// the module after its symbol.
class SpectralBinaryOperator : public KitModule, public FFTSyncListener {
public:
    enum ParameterIds : std::int32_t { OperatorId = 0 };
    enum Operators : std::int32_t { Add, Subtract, Multiply, Divide, Min, Max, OperatorCount };
    enum Inputs : std::uint32_t { LeftIn = 0, RightIn = 1 };

    ~SpectralBinaryOperator() override;

    // Render thread.
    void process() override;
    // Render thread, after the block that ends a frame period.
    void fftSyncTick(std::uint64_t sampleTime) override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, processing held off: follow the rebuilt FFTSync.
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;

    // One bin: "/" gives 1 for a divisor within 5e-10 of 0; "Min" and "Max"
    // give b where either is NaN and a on equal values.
    static float apply(std::int32_t op, float a, float b);

    std::int32_t activeOperator() const { return active_.load(std::memory_order_relaxed); }

protected:
    SpectralBinaryOperator(SpectralPlane plane, const char* typeId, const char* typeName);

private:
    void follow(bool on);

    SpectralPlane plane_;
    std::atomic<std::int32_t> pending_{Add};
    std::atomic<std::int32_t> active_{Add};
    bool listening_ = false;
};

class FrequencyBinaryOperator final : public SpectralBinaryOperator {
public:
    FrequencyBinaryOperator()
        : SpectralBinaryOperator(SpectralPlane::Frequency, "com.kestro.FrequencyBinaryOperator",
                                 "Frequency Binary Operator") {}
};

class MagBinaryOperator final : public SpectralBinaryOperator {
public:
    MagBinaryOperator()
        : SpectralBinaryOperator(SpectralPlane::Magnitude, "com.kestro.MagBinaryOperator",
                                 "Magnitude Binary Operator") {}
};

} // namespace kestro
