/*
 * Sets up and tears down the state that modules have in common. The constructor registers the
 * module, makes sure the process-wide settings are loaded and then builds the standard parameters,
 * one of which depends on those settings. The destructor undoes this, taking the module out of the
 * window, cables, render plan and parameter pool before its UID goes. The remaining functions are
 * small helpers for capability tests, instance events and port counts.
 */
#include "engine/module/Vorbel.h"

#include "engine/config/Config.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/RenderPlan.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "platform/log/TraceLog.h"

#include <memory>

namespace kestro {

namespace {
// Read once per process by the first constructor; modules are created on
// one thread at a time.
bool settingsRead = false;
bool integerPresetScaling = false;
bool mutateOverRange = true;
} // namespace

Vorbel::Vorbel() {
    uid = makeUID();
    registerVorbelUID(uid, this);
    // Passes the address of the member, because dspInfo itself is still null at this point.
    setSyncContext(&dspInfo);
    // Must come before createStandardParameters, which picks the curve of "Preset Number" from
    // integerPresetScaling.
    readProcessSettings();
    createStandardParameters();
}

Vorbel::~Vorbel() {
    closeUI();
    connections.clear();
    // The cables are already gone here, so the render plan is told of the change before the port
    // buffers they used are freed.
    RenderPlan::graphChanged();
    // Whatever the active byte says: an inactive module may hold ports too
    // (a placeholder, a device whose port went away); nothing built is null.
    freeChannels();
    ParameterPool::instance().removeSource(this);
    clearPresets();
    unregisterVorbelUID(uid, this);
}

void Vorbel::readProcessSettings() {
    if (settingsRead)
        return;
    std::int32_t value = 0;
    readConfigInt(kCfgParameterPresetUsesIntegerScaling, value);
    integerPresetScaling = value == 1;
    if (integerPresetScaling)
        TraceLog::info("Preset integer scaling enabled");
    // The variable is shared by both reads, so it is set to this setting's own default, on, before
    // the second one. For either setting only the exact value 1 means on; 2 counts as off.
    value = 1;
    readConfigInt(kCfgParameterUseMutateOverRange, value);
    mutateOverRange = value == 1;
    TraceLog::info(mutateOverRange ? "Mutate over range enabled" : "Mutate over range disabled");
    settingsRead = true;
}

bool Vorbel::presetUsesIntegerScaling() { return integerPresetScaling; }
bool Vorbel::useMutateOverRange() { return mutateOverRange; }

// Puts back the initial values as well as the flag; modules that already exist are not touched.
void Vorbel::resetProcessSettings() {
    settingsRead = false;
    integerPresetScaling = false;
    mutateOverRange = true;
}

// All eight are made whatever the capability bits say, because a derived constructor can change
// its bits only after this one has run.
void Vorbel::createStandardParameters() {
    auto makeDouble = [this](std::int32_t id, const char* name, ParameterGuiKind kind, bool exported, double value,
                             double max, ParameterCurve curve) {
        return std::make_unique<Parameter>(this, id, name, kind, exported, value, 0.0, max, 1.0, std::string(), 0,
                                           curve);
    };
    auto makeBool = [this](std::int32_t id, const char* name, ParameterGuiKind kind, bool exported, bool value) {
        return std::make_unique<Parameter>(this, id, name, value, kind, exported);
    };

    // The maximum of 2.0 goes with the three choices, numbered 0 to 2; change both together.
    auto mode = makeDouble(ParamMode, "Mode", GuiChoice, true, 0.0, 2.0, CurveLinear);
    mode->addChoices({"Processing", "Mute", "Bypass"});
    addParameter(std::move(mode));

    auto randomizeButton = makeBool(ParamRandomize, "Randomize", GuiButton, true, false);
    randomizeButton->setSaveable(false);
    randomizeButton->setStrict(true);
    addParameter(std::move(randomizeButton));

    auto mutateButton = makeBool(ParamMutate, "Mutate", GuiButton, true, false);
    mutateButton->setSaveable(false);
    mutateButton->setStrict(true);
    addParameter(std::move(mutateButton));

    // The range starts as 0 to 0 with no choices, since a new module has no presets yet. The curve
    // is fixed here from the process setting.
    auto preset = makeDouble(ParamPresetNumber, "Preset Number", GuiChoice, true, 0.0, 0.0,
                             integerPresetScaling ? CurveSteps : CurveLinear);
    preset->setProperty("isDynamicChoice", "1");
    addParameter(std::move(preset));

    auto sync = makeDouble(ParamSyncSource, "Sync Source", GuiNone, false, 0.0, 0.0, CurveLinear);
    sync->setSaveable(false);
    addParameter(std::move(sync));

    addParameter(makeBool(ParamUseFades, "Use fades", GuiCheckbox, false, true));

    auto openUI = makeBool(ParamOpenUI, "Open UI", GuiCheckbox, true, false);
    openUI->setSaveable(false);
    openUI->setStrict(true);
    addParameter(std::move(openUI));

    auto columns = makeDouble(ParamNumColumns, "Num Columns", GuiNone, false, 0.0, 0.0, CurveLinear);
    columns->setValue(1.0);
    addParameter(std::move(columns));
}

// Every bit of the mask must be present, not just one: with capabilities 92 (4 + 8 + 16 + 64), a
// mask of 48 (16 + 32) leaves 16 and gives false.
bool Vorbel::hasCapabilities(std::int32_t mask) { return (capabilities & mask) == mask; }

void Vorbel::postInstanceEvent(int kind, const InstanceEvent* event) {
    if (VorbelContext* context = getContext())
        context->pushEvent(kind, event);
}

// Only the counts change here; the port lists and buffers stay as they are, so call it before the
// ports are built.
void Vorbel::applyPortCounts(const PortCounts& counts) {
    sampleInCount = counts.sampleIn;
    sampleOutCount = counts.sampleOut;
    midiInCount = counts.midiIn;
    midiOutCount = counts.midiOut;
    magnitudeInCount = counts.magnitudeIn;
    magnitudeOutCount = counts.magnitudeOut;
    frequencyInCount = counts.frequencyIn;
    frequencyOutCount = counts.frequencyOut;
#if VORBEL_HAS_DISCRETE
    discreteInCount = counts.discreteIn;
    discreteOutCount = counts.discreteOut;
#endif
}

} // namespace kestro
