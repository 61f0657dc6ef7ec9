#pragma once

#include "engine/module/KitModule.h"
#include "modules/basic/LogicOperators.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Chooses, sample by sample, between two signals by a condition on two
// others: where the chosen operator holds for the left- and right-side
// arguments the output takes the "true" input's sample, elsewhere the
// "false" one's. Six operators compare the arguments, six combine them as
// truth values (nonzero is true). With 1 and 0 on the value inputs it is a
// plain comparator or logic gate. Runs one sample at a time too. Choosing
// an operator renames the module after its symbol.
//
// NaN arguments follow IEEE: every comparison but "Different" is false, and
// as a truth value NaN is true (it is not 0). XOR is true when at least one
// argument is true and the two differ, so NaN XOR NaN is true and XNOR, its
// opposite, false.
//
// Type identifier "com.kestro.LogicGate"; display name "Logic Gate".
class LogicGate : public KitModule {
public:
    // Xnor here: not XOR.
    using LogicOperator = logic_operators::Operator;
    using enum logic_operators::Operator;
    enum ParameterIds : std::int32_t { OperatorId = 0 };
    enum Inputs : std::uint32_t { LeftIn, RightIn, TrueIn, FalseIn };
    enum Outputs : std::uint32_t { ResultOut };

    // GUI thread.
    LogicGate();

    // Any thread that changes parameters. An operator index outside the
    // list is ignored: the module keeps its operator and its name, and goes
    // on writing its output.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread.
    void process() override;
    void processSample() override;

private:
    std::atomic<std::int32_t> logicOperator{Less};
};

} // namespace kestro
