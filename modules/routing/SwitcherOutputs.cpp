/*
 * Offers the switchers' output parameters as functions on any ParameterSource, with the owner and
 * the output count passed in on each call. declare() creates the parameters, requested()
 * translates a changed id into an output index, and publish() writes a chosen index back to all of
 * them.
 */
#include "modules/routing/SwitcherOutputs.h"

#include "engine/module/ParameterDecl.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestro {

void SwitcherOutputs::declare(ParameterSource& owner, std::int32_t count) {
    std::vector<std::string> choices;
    for (std::int32_t k = 1; k <= count; ++k)
        choices.push_back("Output " + std::to_string(k));
    // texts borrows the characters held by choices, which therefore has to be filled before and
    // outlive the declaration below.
    std::vector<const char*> texts;
    for (const std::string& c : choices)
        texts.push_back(c.c_str());
    declareParameter(owner, ActiveOutputId, ChoiceDecl{.name = "Active Output", .choices = texts});
    for (std::int32_t k = 1; k <= count; ++k) {
        const std::string name = "Processing Mode Output " + std::to_string(k);
        declareParameter(owner, k,
                         NumberDecl{.name = name.c_str(), .min = 0.0, .max = 2.0, .step = 1.0, .precision = 0,
                                    .gui = GuiNone});
    }
}

// active is a 0-based index and must lie below count; the mode of output j has id j + 1. For count
// 3 and active 0, ids 2 and 3 are set to 1 before id 1 is set to 0.
void SwitcherOutputs::publish(ParameterSource& owner, std::int32_t count, std::int32_t active) {
    auto set = [&owner](std::int32_t id, std::int32_t v) {
        if (Parameter* p = owner.getParameter(id)) {
            owner.setParameter(p, v);
            owner.fireParameterUpdate(p, false);
        }
    };
    set(ActiveOutputId, active);
    for (std::int32_t j = 0; j < count; ++j)
        if (j != active)
            set(j + 1, 1);
    set(active + 1, 0);
}

// A value from a layout, OSC or a link that skips the range never names a
// missing output.
std::int32_t SwitcherOutputs::requested(ParameterSource& owner, std::int32_t id, std::int32_t count) {
    if (id == ActiveOutputId || id == ParamAllChanged)
        return std::clamp(parameterValue<std::int32_t>(owner, ActiveOutputId, 0), 0, count - 1);
    // Id 3 reading 0 asks for index 2; a mode of 1 or 2 falls through to -1, no request.
    if (id >= FirstModeId && id <= count && parameterValue<std::int32_t>(owner, id, 1) == 0)
        return id - 1;
    return -1;
}

} // namespace kestro
