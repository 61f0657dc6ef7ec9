#include "modules/monitors/registerMonitorModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/monitors/AudioLevelMeter.h"
#include "modules/monitors/AudioMonitor.h"
#include "modules/monitors/AudioStats.h"
#include "modules/monitors/AudioValueDisplay.h"
#include "modules/monitors/DiscreteMonitor.h"
#include "modules/monitors/DiscreteValueDisplay.h"
#include "modules/monitors/MIDIMonitor.h"
#include "modules/monitors/MIDIMonitor2.h"
#include "modules/monitors/MIDIValueDisplay.h"
#include "modules/monitors/WaveViewer.h"

namespace kestro {

namespace {
namespace monitor_registration {

constexpr MakerBinding kBindings[] = {
    {"AudioMonitor", &makeBuiltin<AudioMonitor>},
    {"AudioStats", &makeBuiltin<AudioStats, bool>},
    {"AudioLevelMeter", &makeBuiltin<AudioLevelMeter>},
    {"MIDIMonitor", &makeBuiltin<MIDIMonitor, int>},
    {"MIDIMonitor2", &makeBuiltin<MIDIMonitor2, int>},
    {"AudioValueDisplay", &makeBuiltin<AudioValueDisplay, int>},
    {"MIDIValueDisplay", &makeBuiltin<MIDIValueDisplay, int>},
    {"WaveViewer", &makeBuiltin<WaveViewer, unsigned, bool>},
#if VORBEL_HAS_DISCRETE
    {"DiscreteMonitor", &makeBuiltin<DiscreteMonitor>},
    {"DiscreteValueDisplay", &makeBuiltin<DiscreteValueDisplay, int>},
#endif
};

} // namespace monitor_registration
} // namespace

bool registerMonitorModules() { return BuiltinCatalogue::bindMakers(monitor_registration::kBindings); }

} // namespace kestro
