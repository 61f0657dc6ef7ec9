#pragma once

#include "engine/module/DiscreteRoom.h"
#include "engine/module/ModuleShape.h"
#include "engine/module/ParameterDecl.h"
#include "engine/module/Vorbel.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The base of a module written with the module kit (see modules/README.md):
// the type, ports, capabilities, port names and OSC methods come from one
// ModuleShape; parameters are declared by named fields (declare) and read by
// one typed helper (value<T>). It adds no state or work to the pull: the
// render thread sees a plain Vorbel.
class KitModule : public Vorbel {
public:
    // GUI thread, while the ports are built: names them from the shape.
    void updateChannelNames() override;

    // The methods every module has, then the shape's.
    void getOSCMethods(std::vector<std::string>& names) override;
    bool getOSCMethodHelp(const std::string& method, std::string& help) override;
    // OSC receive thread.
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;

protected:
    // GUI thread.
    explicit KitModule(const ModuleShape& shape);

    // OSC receive thread: a message to the shape's handled method of that
    // id. Modules with handled methods override it; the default ignores it.
    virtual void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments);

    // GUI thread: builds the parameter from a decl (ParameterDecl.h) and adds it.
    template <class Decl>
    Parameter* declare(std::int32_t id, const Decl& decl) {
        return declareParameter(*this, id, decl);
    }

    // Posts an instance event that has the GUI thread run the module's
    // command name (executeCommand(name, "")): work that belongs there,
    // such as setting a text parameter. Any thread that may post events.
    void postModuleCommand(std::string_view name);
    // Writes text to the log as an error and posts it to the instance's
    // windows as the module's error message. Not the render thread.
    void postModuleError(std::string_view text);

    // Any thread: the parameter's value as T; fallback when there is no
    // parameter of that id.
    template <class T>
    T value(std::int32_t id, T fallback = T{}) {
        return parameterValue<T>(*this, id, fallback);
    }

#if VORBEL_HAS_DISCRETE
    // Render thread: appends a value event to discrete output `output`
    // within its room: a module answering every event of a full input has
    // more to send than the room holds.
    void emitValue(std::uint32_t output, std::uint32_t offset, double value) {
        emitValueWithinRoom(discreteOut[output], offset, value);
    }

    // Render thread, inside process(): merges the discrete inputs and calls
    // atMoment(offset, latest) for every moment at which an input changes,
    // once every input has had an event; latest[k] (latestDiscreteIn) is
    // input k's latest event at that moment.
    template <class AtMoment>
    void forEachInputMoment(AtMoment&& atMoment) {
        mergeDiscreteInputs();
        const std::uint32_t count = std::min(discreteInCount, DiscreteInputStep::kMaxInputs);
        const DiscreteEvent* latest = latestDiscreteIn;
        for (const DiscreteInputStep& step : discreteSteps) {
            bool complete = true;
            for (std::uint32_t k = 0; k < count; ++k) {
                if (step.eventIndex[k] >= 0)
                    latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
                complete = complete && latestDiscreteIn[k].kind != DiscreteEvent::kNoValue;
            }
            if (complete)
                atMoment(static_cast<std::uint32_t>(step.offset), latest);
        }
    }
#endif

private:
    std::span<const char* const> inputNames_;
    std::span<const char* const> outputNames_;
    std::span<const OSCParameterMethod> oscMethods_;
    std::span<const OSCHandledMethod> handledOSCMethods_;
};

} // namespace kestro
