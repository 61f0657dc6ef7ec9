#include "modules/monitors/DiscreteMonitor.h"

#include <cstdio>

namespace kestro {

#if VORBEL_HAS_DISCRETE

namespace {
namespace discrete_monitor {

constexpr ModuleShape kShape{.typeId = "com.kestro.discrete.Monitor", .typeName = "Discrete Monitor",
                             .ports = {.discreteIn = 1}, .capabilitiesOff = CapRandomize | CapPresets};

// "%f", unless the line would pass its 63 characters (a magnitude of about
// 1e40 and more, whose fixed form has up to 309 digits before the point):
// cut, it would lose its last digits and the offset, reading as a smaller
// number. Such a line takes the exponent form.
void formatValue(char* out, std::size_t size, double value, int offset) {
    const int length = std::snprintf(out, size, "Real value %f @ %d", value, offset);
    if (length >= static_cast<int>(size))
        std::snprintf(out, size, "Real value %.6e @ %d", value, offset);
}

} // namespace discrete_monitor
} // namespace

// 63 lines of up to 63 characters do not fit the 2048-byte text: the lines
// that would overflow it are left out and logged, as the MIDI monitors do.
DiscreteMonitor::DiscreteMonitor()
    : EventMonitor(discrete_monitor::kShape, true,
                   {.activityName = "Discrete Activity",
                    .initialText = "nothing",
                    .lineCount = 63,
                    .textSize = 2048,
                    .join = MonitorLines::Join::BetweenAll,
                    .overflowError = "DISCRETEMONITOR NOT ENOUGH SPACE IN CHAR ARRAY"}) {}

void DiscreteMonitor::formatEvents(std::uint64_t) {
    if (discreteInCount == 0)
        return;
    char line[MonitorLines::kLineSize];
    for (const DiscreteEvent& event : discreteIn[EventsIn]) {
        if (event.kind == DiscreteEvent::kValue)
            discrete_monitor::formatValue(line, sizeof line, event.value, static_cast<int>(event.offset));
        else
            std::snprintf(line, sizeof line, "Event of kind %d @ %d", static_cast<int>(event.kind),
                          static_cast<int>(event.offset));
        addLine(line);
    }
}

#endif

} // namespace kestro
