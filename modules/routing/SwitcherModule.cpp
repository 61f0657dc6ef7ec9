/*
 * Keeps a choice of active output and one mode parameter per output in agreement. A subclass
 * passes changed ids to followOutputRequest(), which works out the output asked for, leaves it in
 * requestedOutput_ for the render thread and has publishOutputModes() rewrite the parameters.
 */
#include "modules/routing/SwitcherModule.h"

#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestro {

SwitcherModule::SwitcherModule(const ModuleShape& shape, std::int32_t count) : KitModule(shape), count_(count) {
    std::vector<std::string> choices;
    for (std::int32_t k = 1; k <= count; ++k)
        choices.push_back("Output " + std::to_string(k));
    // These pointers refer to the strings in choices, so that vector must be complete first:
    // growing it could move them.
    std::vector<const char*> texts;
    for (const std::string& c : choices)
        texts.push_back(c.c_str());
    declare(ActiveOutputId, ChoiceDecl{.name = "Active Output", .choices = texts});
    for (std::int32_t k = 1; k <= count; ++k) {
        const std::string name = "Processing Mode Output " + std::to_string(k);
        declare(k, NumberDecl{.name = name.c_str(), .min = 0.0, .max = 2.0, .step = 1.0, .precision = 0,
                              .gui = GuiNone});
    }
}

// With 4 outputs and active = 2, id 0 becomes 2, ids 1, 2 and 4 become 1, and id 3 becomes 0 last.
void SwitcherModule::publishOutputModes(std::int32_t active) {
    auto set = [this](std::int32_t id, std::int32_t v) {
        if (Parameter* p = getParameter(id)) {
            setParameter(p, v);
            fireParameterUpdate(p, false);
        }
    };
    set(ActiveOutputId, active);
    for (std::int32_t j = 0; j < count_; ++j)
        if (j != active)
            set(j + 1, 1);
    set(active + 1, 0);
}

void SwitcherModule::followOutputRequest(std::int32_t id) {
    // Stays -1 when a mode changes to anything but 0, so muting an output selects no other.
    std::int32_t k = -1;
    if (id == ActiveOutputId || id == ParamAllChanged)
        k = clampedOutput(value<std::int32_t>(ActiveOutputId, 0));
    else if (id >= FirstModeId && id <= count_ && value<std::int32_t>(id, 1) == 0)
        k = id - 1;
    if (k < 0)
        return;
    requestedOutput_.store(k, std::memory_order_release);
    publishOutputModes(k);
}

std::int32_t SwitcherModule::clampedOutput(std::int32_t k) const { return std::clamp(k, 0, count_ - 1); }

} // namespace kestro
