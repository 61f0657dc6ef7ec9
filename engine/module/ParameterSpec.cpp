/*
 * Builds number, choice, int and flag parameters from their specs and adds them to the owner. The
 * number and choice overloads finish the parameter before handing it over, since it is moved away
 * in the return; the other two need nothing beyond the constructor and build it in the call
 * itself.
 */
#include "engine/module/ParameterSpec.h"

#include <memory>
#include <string>

namespace kestro {

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const NumberSpec& spec) {
    auto p = std::make_unique<Parameter>(&owner, id, spec.name, spec.gui, spec.exported, spec.value, spec.min,
                                         spec.max, spec.step, spec.unit, spec.precision, spec.curve,
                                         spec.defaultText);
    // The constructor gets only the hard limits, so a narrower user range is set here, as the
    // current range and as the default.
    if (spec.userRange) {
        p->setUserMin(spec.userRange->min);
        p->setUserMax(spec.userRange->max);
        p->setDefaultUserRange(spec.userRange->min, spec.userRange->max);
    }
    if (spec.flagB)
        p->setFlagB(true);
    return owner.addParameter(std::move(p));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const ChoiceSpec& spec) {
    // Choices are valued by index, so the maximum is one below the count: three choices run from 0
    // to 2 in steps of 1. No choices gives 0 rather than an unsigned wrap.
    const double last = spec.choices.empty() ? 0.0 : static_cast<double>(spec.choices.size() - 1);
    auto p = std::make_unique<Parameter>(&owner, id, spec.name, GuiChoice, spec.exported, spec.value, 0.0, last, 1.0,
                                         std::string(), 0, CurveLinear, std::string());
    p->addChoices(ChoiceList(spec.choices.begin(), spec.choices.end()));
    return owner.addParameter(std::move(p));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const IntSpec& spec) {
    return owner.addParameter(std::make_unique<Parameter>(&owner, id, spec.name, spec.value, spec.gui, spec.exported,
                                                          spec.unit, spec.min, spec.max, spec.curve));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const FlagSpec& spec) {
    return owner.addParameter(
        std::make_unique<Parameter>(&owner, id, spec.name, spec.value, spec.gui, spec.exported, spec.curve));
}

} // namespace kestro
