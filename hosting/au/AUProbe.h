#pragma once

#include "hosting/au/AUInfo.h"
#include "platform/au/host/ComponentRegistry.h"

#include <string>
#include <utility>
#include <vector>

namespace kestro {

// Questioning installed Audio Units in this process: the enumeration of
// the component types and the probe that opens one component to read its
// names, category and channel configurations. A probed unit is never
// initialised and never renders. The scanner runs probes in the helper
// process (AUProbeClient), so a unit that crashes takes only the helper
// down. Host's main thread.
class AUProbe {
public:
    // The components of one type, appended in enumeration order.
    static void findComponents(std::uint32_t type, std::vector<AUComponentEntry>& out);
    // All six types, in order.
    static std::vector<AUComponentEntry> findAllComponents();

    // The component's name, "" when it has none.
    static std::string nameOf(au::AudioComponent component);

    // Opens the component and appends its records (none when it cannot be
    // opened or declares nothing usable).
    static void probeComponent(au::AudioComponent component, std::vector<AUInfo>& out);

    // The standard channel counts tried where a unit accepts several.
    static const std::vector<int>& standardCounts();
    // Tests each (ins, outs) pair on the open unit; appends common with the
    // pair's counts for every accepted one.
    static void tryChannelConfigs(au::AudioUnit unit, const AUInfo& common,
                                  const std::vector<std::pair<int, int>>& pairs, std::vector<AUInfo>& out);
    // The channel rules for one declared pair: records made at once, or
    // pairs to try on the unit.
    static void applyChannelRule(au::AudioUnit unit, const AUInfo& common, int in, int out,
                                 std::vector<AUInfo>& records);
};

} // namespace kestro
