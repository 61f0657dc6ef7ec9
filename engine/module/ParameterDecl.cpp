/*
 * Turns each kind of declaration into the matching Parameter constructor call and gives the result
 * to the owner. The declaration's type picks the overload, and the constructor's argument types
 * and order pick the kind of parameter, so the positional arguments must stay in step with the
 * constructors.
 */
#include "engine/module/ParameterDecl.h"

#include <memory>
#include <string>

namespace kestro {

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const NumberDecl& decl) {
    auto p = std::make_unique<Parameter>(&owner, id, decl.name, decl.gui, decl.exported, decl.value, decl.min,
                                         decl.max, decl.step, decl.unit, decl.precision, decl.curve,
                                         decl.defaultText);
    // Without a user range the parameter keeps what its constructor set. With one, both the
    // current limits and the default ones are set, so they start out equal.
    if (decl.userRange) {
        p->setUserMin(decl.userRange->min);
        p->setUserMax(decl.userRange->max);
        p->setDefaultUserRange(decl.userRange->min, decl.userRange->max);
    }
    if (decl.flagB)
        p->setFlagB(true);
    // Ownership moves into the call, so p must not be used afterwards; callers get the pointer
    // addParameter answers.
    return owner.addParameter(std::move(p));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const ChoiceDecl& decl) {
    // The highest index: four choices give 3. An empty list is caught first because size() - 1 is
    // unsigned and would wrap to a huge number.
    const double last = decl.choices.empty() ? 0.0 : static_cast<double>(decl.choices.size() - 1);
    auto p = std::make_unique<Parameter>(&owner, id, decl.name, GuiChoice, decl.exported, decl.value, 0.0, last, 1.0,
                                         std::string(), 0, CurveLinear, std::string());
    p->addChoices(ChoiceList(decl.choices.begin(), decl.choices.end()));
    return owner.addParameter(std::move(p));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const IntDecl& decl) {
    return owner.addParameter(std::make_unique<Parameter>(&owner, id, decl.name, decl.value, decl.gui, decl.exported,
                                                          decl.unit, decl.min, decl.max, decl.curve));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const FlagDecl& decl) {
    return owner.addParameter(
        std::make_unique<Parameter>(&owner, id, decl.name, decl.value, decl.gui, decl.exported, decl.curve));
}

Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const TextDecl& decl) {
    return owner.addParameter(std::make_unique<Parameter>(&owner, id, decl.name, decl.value, decl.gui, decl.exported));
}

} // namespace kestro
