#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Folds its input into a running value sample by sample (+=, -=, *= or /=),
// reloads a start value on a reset sample (exactly 1.0) before the
// operation, and can keep the value inside [low, high) by wrapping it
// around, flagging each wrap on "Wrap Around". Runs in one-sample mode too.
class Accum : public KitModule {
public:
    enum ParameterIds : std::int32_t { AccumulationTypeId = 0, LoopValuesId = 1 };
    enum Operation : std::int32_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };
    enum Inputs : std::uint32_t { ValueIn, StartIn, ResetIn, LowerBoundIn, HigherBoundIn };
    enum Outputs : std::uint32_t { AccumOut, WrapOut };

    // GUI thread.
    Accum();

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Brings value into [min(a, b), max(a, b)); answers whether it wrapped.
    // Equal bounds give the bound without a wrap; a NaN bound leaves the
    // value alone; a value or range that is not finite becomes the lower
    // bound, wrapped.
    static bool wrapIntoRange(double& value, double a, double b);

private:
    template <Operation op, bool loop>
    void processBlock(std::int32_t count);
    void readAccumulationType();

    double accumValue = 0.0;
    std::atomic<std::int32_t> accumType{Add};
    std::atomic<bool> loopValues{false};
    bool firstRun = true;
};

} // namespace kestro
