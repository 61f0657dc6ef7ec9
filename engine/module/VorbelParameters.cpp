// Vorbel: the parameter setters that refresh the window, attributes,
// randomising and mutating, the reaction to the standard parameters and the
// lazy removal of the standard parameters a module type has no use for.

#include "engine/module/Vorbel.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/module/ModuleWindows.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <string>

namespace kestro {

namespace {

// rand() spans 0 .. 2^31 - 1 here.
constexpr double kRandScale = 2147483647.0;

constexpr std::uint32_t kRandomizeSlot = 0;
constexpr std::uint32_t kMutateSlot = 1;

// Randomise and mutate leave the standard parameters, texts, media-pool
// shortcuts and locked parameters alone.
bool takesRandomValues(const Parameter* p) {
    return p->getId() >= 0 && p->getGuiKind() != GuiMediaPoolShortcut && p->getType() != TypeString &&
           !p->isLockedForRandom();
}

bool truthOf(const Parameter* p) {
    bool on = false;
    p->getValue(on);
    return on;
}

std::int32_t integerOf(const Parameter* p) {
    std::int32_t value = 0;
    p->getValue(value);
    return value;
}

} // namespace

// --- attributes --------------------------------------------------------------------------------

void Vorbel::setAttribute(const std::string& name, const std::string& value) { attributes[name] = value; }
std::string& Vorbel::getAttribute(const std::string& name) { return attributes[name]; }
bool Vorbel::hasAttribute(const std::string& name) { return attributes.count(name) != 0; }

std::vector<std::string> Vorbel::getAttributeNames() {
    std::vector<std::string> names;
    names.reserve(attributes.size());
    for (const auto& entry : attributes)
        names.push_back(entry.first);
    return names;
}

// --- setters ---------------------------------------------------------------------------------------

namespace {

// Sets through the parameter, then queues the id on the window, which
// refreshes the control on its next idle tick.
template <class Set>
bool setAndQueue(Parameter* parameter, GUIContainer* window, Set set) {
    if (!parameter)
        return false;
    set(*parameter);
    if (window)
        ModuleWindows::get().queueParameterUpdate(window, parameter->getId());
    return true;
}

} // namespace

bool Vorbel::setParameter(std::int32_t id, const std::string& text) {
    return setAndQueue(getParameter(id), window, [&](Parameter& p) { p.setValue(text); });
}

bool Vorbel::setParameter(Parameter* parameter, float value) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.setValue(value); });
}

bool Vorbel::setParameter(Parameter* parameter, std::int32_t value) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.setValue(value); });
}

bool Vorbel::setParameter(Parameter* parameter, const std::string& value) {
    return setAndQueue(parameter, window, [&](Parameter& p) { p.setValue(value); });
}

bool Vorbel::setParameter(Parameter* parameter, bool value) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.setValue(value); });
}

bool Vorbel::setParameter(Parameter* parameter, Parameter* other) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.copyValueFrom(other); });
}

bool Vorbel::setParameter(Parameter* parameter, double value) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.setValue(value); });
}

bool Vorbel::incrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.setIncrementedValue(steps, value); });
}

bool Vorbel::decrementParameter(Parameter* parameter, std::int32_t steps, double value) {
    return setAndQueue(parameter, window, [=](Parameter& p) { p.setDecrementedValue(steps, value); });
}

void Vorbel::setParameterEditable(Parameter* parameter, bool editable) {
    if (!parameter)
        return;
    ParameterSource::setParameterEditable(parameter, editable);
    if (GUIContainer* shown = window.load())
        ModuleWindows::get().queueParameterUpdate(shown, parameter->getId());
}

void Vorbel::choicesChanged(Parameter* parameter) {
    if (!parameter)
        return;
    ParameterSource::choicesChanged(parameter);
    // The panel rebuilds the control on the GUI thread.
    InstanceEvent event{};
    event.setUID(uid);
    event.setTexts("UI_CONTAINED_choice_reset", std::to_string(parameter->getId()));
    postInstanceEvent(ModuleCommand, &event);
}

// --- randomise and mutate ------------------------------------------------------------------------

void Vorbel::randomize() {
    ParameterList all;
    getParameters(all);
    for (Parameter* p : all) {
        if (!takesRandomValues(p))
            continue;
        const double x = std::rand() / kRandScale;
        double value = 0.0;
        p->getValue(value);
        p->normalizedToValue(value, x);
        setParameter(p, value);
        fireParameterUpdate(p, true);
    }
}

void Vorbel::mutate() {
    ParameterList all;
    getParameters(all);
    for (Parameter* p : all) {
        if (!takesRandomValues(p))
            continue;
        double v = 0.0;
        p->getValue(v);
        const double r = std::rand() * 2.0 / kRandScale - 1.0;
        const double lo = p->getUserMin();
        const double hi = p->getUserMax();
        const double span = useMutateOverRange() ? hi - lo : v;
        double w = v + p->getMutationFactor() * span * r;
        if (w < lo)
            w = lo;
        if (w > hi)
            w = hi;
        setParameter(p, w);
        fireParameterUpdate(p, true);
    }
}

// Both walk every parameter into a new list and fire each change, which the
// render thread must not: a press there is marked, and the first mark
// since the GUI thread last took them posts the command that runs them.
void Vorbel::pressRandomButton(std::int32_t id, Parameter* button) {
    if (!truthOf(button))
        return;
    const bool mutating = id == ParamMutate;
    if (!TraceLog::isRenderThread()) {
        if (mutating)
            mutate();
        else
            randomize();
    } else if (randomOnRender_.mark(mutating ? kMutateSlot : kRandomizeSlot)) {
        InstanceEvent event{};
        event.setUID(uid);
        event.setTexts(kRandomCommand, "");
        postInstanceEvent(ModuleCommand, &event);
    }
    setParameter(button, false);
}

void Vorbel::takeRandomPresses() {
    const std::uint32_t pressed = randomOnRender_.take();
    if (pressed & (1u << kRandomizeSlot))
        randomize();
    if (pressed & (1u << kMutateSlot))
        mutate();
}

// --- the standard parameters -------------------------------------------------------------------------

void Vorbel::parameterChanged(std::int32_t id, Parameter* parameter) {
    if (id == ParamAllChanged) {
        if (Parameter* fades = getParameter(ParamUseFades))
            useFades = truthOf(fades) ? 1 : 0;
        return;
    }
    if (!parameter)
        return;
    switch (id) {
    case ParamOpenUI: {
        InstanceEvent event{};
        event.setUID(uid);
        postInstanceEvent(truthOf(parameter) ? OpenUI : CloseUI, &event);
        break;
    }
    case ParamUseFades:
        useFades = truthOf(parameter) ? 1 : 0;
        break;
    case ParamPresetNumber:
        recallPreset(static_cast<std::uint32_t>(integerOf(parameter)));
        break;
    case ParamMutate:
    case ParamRandomize:
        pressRandomButton(id, parameter);
        break;
    case ParamMode:
        setProcessingMode(integerOf(parameter), false);
        break;
    default:
        break;
    }
    if (parameter->isSaveable())
        postInstanceEvent(LayoutModified);
}

// --- lists -----------------------------------------------------------------------------------------------

namespace {

// Drops the standard parameters the module's capabilities exclude. Once gone
// they stay gone: the bits they depend on are fixed by the end of the
// module's constructor.
void dropExcludedStandardParameters(Vorbel& module, bool withoutWindow) {
    const auto drop = [&module](std::int32_t id) {
        if (module.getParameter(id))
            module.deleteParameter(id);
    };
    if (!module.hasCapabilities(CapProcessingMode)) {
        drop(ParamMode);
        drop(ParamUseFades);
    }
    if (!module.hasCapabilities(CapRandomize)) {
        drop(ParamRandomize);
        drop(ParamMutate);
    }
    if (!module.hasCapabilities(CapPresets))
        drop(ParamPresetNumber);
    if (withoutWindow)
        drop(ParamOpenUI);
}

} // namespace

void Vorbel::getExportedParameters(ParameterList& out) {
    dropExcludedStandardParameters(*this, guiState == 2 && !keepOpenUIParameter);
    ParameterSource::getExportedParameters(out);
}

void Vorbel::getParametersFlagB(ParameterList& out) {
    dropExcludedStandardParameters(*this, guiState == 2 && !keepOpenUIParameter);
    ParameterSource::getParametersFlagB(out);
}

} // namespace kestro
