#pragma once

#include "engine/instance/InstanceEvent.h"
#include "engine/module/Preset.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ProbeModule.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test {

// A module with one parameter of each type and reach into the fields the
// identity, parameter, preset and command tests look at. Its hooks and the
// changes it is told about are written down.
class ParameterModule : public ProbeModule {
public:
    explicit ParameterModule(const PortCounts& counts = {}) : ProbeModule(counts) {
        level = addParameter(std::make_unique<Parameter>(this, 0, "Level", GuiSlider, true, 0.5, 0.0, 1.0, 0.01,
                                                         std::string(), 2));
        count = addParameter(std::make_unique<Parameter>(this, 1, "Count", 3, GuiSlider, true, std::string(), 0, 10));
        flag = addParameter(std::make_unique<Parameter>(this, 2, "Flag", false, GuiCheckbox, true));
        label = addParameter(std::make_unique<Parameter>(this, 3, "Label", "hello", GuiTextBox, true));
    }

    void preSave() override { hooks.push_back("preSave"); }
    void internalSave() override { hooks.push_back("internalSave"); }
    void postLoad() override {
        hooks.push_back("postLoad");
        ProbeModule::postLoad();
    }
    void internalLoad() override { hooks.push_back("internalLoad"); }
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        changes.push_back(id);
        ProbeModule::parameterChanged(id, parameter);
    }

    void setGuiState(std::int32_t state) { guiState = state; }
    void keepOpenUI() { keepOpenUIParameter = 1; }
    std::int32_t current() const { return currentPreset; }
    void setColour(float r, float g, float b, float a) {
        customColour[0] = r;
        customColour[1] = g;
        customColour[2] = b;
        customColour[3] = a;
        hasCustomColour = 1;
    }
    std::int32_t settled() const { return getSettledMode(); }

    double levelValue() const { return valueOf(level); }
    double valueOf(const Parameter* p) const {
        double v = -1.0;
        p->getValue(v);
        return v;
    }

    Parameter* level;
    Parameter* count;
    Parameter* flag;
    Parameter* label;
    std::vector<std::string> hooks;
    std::vector<std::int32_t> changes;
};

inline bool truthOf(const Parameter* p) {
    bool on = false;
    p->getValue(on);
    return on;
}

inline std::int32_t integerOf(const Parameter* p) {
    std::int32_t v = -1;
    p->getValue(v);
    return v;
}

// The events of a kind the context received, in order.
inline std::vector<InstanceEvent> eventsOf(const FakeVorbelContext& context, int kind) {
    std::vector<InstanceEvent> out;
    for (const InstanceEvent& e : context.events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

// Runs every module command posted so far, as the instance does on the GUI
// thread, and forgets them.
inline void runPostedCommands(FakeVorbelContext& context, Vorbel& module) {
    std::vector<InstanceEvent> commands = eventsOf(context, ModuleCommand);
    context.events.clear();
    context.kinds.clear();
    for (const InstanceEvent& e : commands)
        module.executeCommand(e.payload.texts.first, e.payload.texts.second);
}

} // namespace kestro::test
