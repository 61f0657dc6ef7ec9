#pragma once

#include "engine/module/TwinModule.h"
#include "modules/basic/LogicOperators.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Compares two signals, or combines them as truth values (nonzero is true),
// with one of twelve operators chosen by the "Operator" parameter, and
// outputs exactly 1.0 or 0.0. Same shape as BinaryOperator: an audio variant
// (also one sample at a time) and a discrete variant that answers every
// instant at which either input receives an event, once both have one.
//
// Type identifiers "com.kestro.BinaryLogicOperator" and
// "com.kestro.discrete.BinaryLogicOperator"; display name "Binary Logic Operator".
class BinaryLogicOperator : public TwinModule<BinaryLogicOperator> {
public:
    // Xnor here: the two are equal.
    using Operator = logic_operators::Operator;
    using enum logic_operators::Operator;
    enum ParameterIds : std::int32_t { OperatorId = 0 };
    enum Inputs : std::uint32_t { LeftIn, RightIn };
    enum Outputs : std::uint32_t { ResultOut };

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit BinaryLogicOperator(int discrete = 0);

    // Any thread that changes parameters.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    friend class TwinModule<BinaryLogicOperator>;

    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif

    std::atomic<std::int32_t> operatorIndex{Less};
};

} // namespace kestro
