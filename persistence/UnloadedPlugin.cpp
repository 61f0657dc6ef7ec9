/*
 * Holds what a layout stored for a plug-in that did not load, and supplies the port counts and
 * text parameters that stand in for the plug-in's own.
 */
#include "persistence/UnloadedPlugin.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <memory>

namespace kestro {

UnloadedPlugin::~UnloadedPlugin() = default;

void UnloadedPlugin::keepRangeText(std::int32_t id, const std::string& bound, const std::string& text) {
    // emplace does not overwrite: the first text kept for an id and bound stays when the same pair
    // comes again.
    ranges_.emplace(std::make_pair(id, bound), text);
}

bool UnloadedPlugin::keptRangeText(std::int32_t id, const std::string& bound, std::string& out) const {
    const auto it = ranges_.find(std::make_pair(id, bound));
    if (it == ranges_.end())
        return false;
    out = it->second;
    return true;
}

PortCounts UnloadedPlugin::pluginPorts(const PortCounts& stored, bool spectral) {
    // Kinds not copied below keep the default of PortCounts, whatever the layout stored for them.
    PortCounts counts;
    counts.sampleIn = stored.sampleIn;
    counts.sampleOut = stored.sampleOut;
    counts.midiIn = stored.midiIn;
    counts.midiOut = stored.midiOut;
    if (spectral) {
        counts.frequencyIn = stored.frequencyIn;
        counts.frequencyOut = stored.frequencyOut;
        counts.magnitudeIn = stored.magnitudeIn;
        counts.magnitudeOut = stored.magnitudeOut;
    }
    return counts;
}

Parameter* UnloadedPlugin::textParameter(ParameterSource& module, std::int32_t id, const std::string& text) {
    // An existing parameter is returned with its value unchanged; text is used only for a new one.
    if (Parameter* existing = module.getParameter(id))
        return existing;
    return module.addParameter(
        std::make_unique<Parameter>(&module, id, "Parameter " + std::to_string(id), text, GuiNone, true));
}

} // namespace kestro
